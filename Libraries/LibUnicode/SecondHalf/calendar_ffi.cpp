/*
 * Answers the C entries for calendars, which take an identifier and plain numbers. An entry looks
 * up the thread's calendar, moves it to a date, reads the result and falls back to a default on
 * failure: no date, 30 days, 12 months, false, or a blank record with a 7-day week. That calendar
 * is shared by the thread's calls and holds one position, so an entry sets its own date first and
 * reads what it needs before moving on. For Chinese and Dangi, years cross this border as the ISO
 * year in which the calendar year begins.
 */
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <LibUnicode/FFI/Calendar.h>
#include <LibUnicode/SecondHalf/calendar.h>
#include <algorithm>

namespace {

using unicode::Calendar;
using unicode::IsoDate;
using unicode::MonthCode;

constexpr std::uint8_t default_days_in_month = 30;
constexpr std::uint8_t default_months_in_year = 12;
// 1970-07-01, inside the years whose months decide a month code's longest
// length.
constexpr std::int64_t reference_rata_die = 719344;

// The view points into the caller's bytes and must not outlive them. The defaulted file and line
// are those of the line that calls text_of, and are handed on to the slice check.
std::string_view text_of(char const* data, std::size_t length, char const* file = __builtin_FILE(), std::uint32_t line = __builtin_LINE())
{
    auto const bytes = ak::slice_from_raw_parts(data, length, file, line);
    return {bytes.data(), bytes.size()};
}

Calendar* calendar_of(char const* identifier, std::size_t length)
{
    return Calendar::for_identifier(text_of(identifier, length));
}

std::optional<MonthCode> month_code_of(char const* code, std::size_t length)
{
    return MonthCode::parse(text_of(code, length));
}

UnicodeOptionalIsoDate no_date() { return {false, 0, 0, 0}; }

// Reads wherever the calendar stands now, so the caller has to have moved it successfully
// beforehand.
UnicodeOptionalIsoDate iso_date_of(Calendar& calendar)
{
    auto const rata_die = calendar.rata_die();
    if (!rata_die.has_value())
        return no_date();
    auto const iso = unicode::iso_from_rata_die(*rata_die);
    return {true, iso.year, iso.month, iso.day};
}

// Chinese and Dangi years arrive as the ISO year in which they begin.
std::optional<std::int32_t> calendar_year_of(Calendar& calendar, std::int32_t year)
{
    // This search moves the calendar, so the year has to be worked out before the wanted date is
    // set.
    if (calendar.is_lunisolar())
        return calendar.year_beginning_in_iso_year(year);
    return year;
}

// Leaves the calendar on that day. A day beyond the supported range is clamped, which gives the
// year at the edge of the range rather than nothing.
std::optional<std::int32_t> year_at(Calendar& calendar, std::int64_t rata_die)
{
    if (!calendar.set_rata_die(rata_die))
        return {};
    return calendar.year();
}

// For Chinese and Dangi only. The entry at index 0 is ordinal month 1, and a leap month has an
// entry of its own.
std::optional<std::vector<unicode::LunarMonth>> months_of_year_beginning_in(Calendar& calendar, std::int32_t iso_year)
{
    auto const calendar_year = calendar.year_beginning_in_iso_year(iso_year);
    if (!calendar_year.has_value())
        return {};
    return calendar.lunar_year_months(*calendar_year);
}

// Also the starting point of a successful record, which is why the week length is set here and
// nowhere else.
CalendarDateFFI failed_record()
{
    CalendarDateFFI record{};
    record.days_in_week = 7;
    return record;
}

std::optional<CalendarDateFFI> record_of(Calendar& calendar, std::int64_t rata_die)
{
    if (!calendar.set_rata_die(rata_die))
        return {};
    // Read every field while the calendar still stands on the requested day: the lunisolar branch
    // below moves it away.
    auto const year = calendar.year();
    auto const code = calendar.month_code();
    auto const day = calendar.day();
    auto const day_of_year = calendar.day_of_year();
    auto const days_in_month = calendar.days_in_month();
    auto const days_in_year = calendar.days_in_year();
    // Read back instead of reusing the argument, because set_rata_die may have clamped it; the
    // weekday then agrees with the other fields.
    auto const today = calendar.rata_die();
    if (!year.has_value() || !code.has_value() || !day.has_value() || !day_of_year.has_value() || !days_in_month.has_value() || !days_in_year.has_value() || !today.has_value())
        return {};

    CalendarDateFFI record = failed_record();
    auto const code_text = code->text();
    std::copy(code_text.begin(), code_text.end(), record.month_code);
    // All four bytes are copied above, but only this many belong to the code: 3 for M05, 4 for
    // M05L.
    record.month_code_length = code->text_length();
    record.day_of_month = *day;
    // Day 1 is a Monday, so Monday is 1 and Sunday is 7. The added 7 keeps the remainder positive
    // for days before that: day 0 gives (-1 + 7) % 7 + 1 = 7, and day 719344 gives 2 + 1 = 3, a
    // Wednesday.
    record.day_of_week = static_cast<std::uint16_t>(((*today - 1) % 7 + 7) % 7 + 1);
    record.day_of_year = *day_of_year;
    record.days_in_month = *days_in_month;
    record.days_in_year = *days_in_year;

    if (calendar.is_lunisolar()) {
        auto const months = calendar.lunar_year_months(*year);
        // Moves the calendar off the requested day, so nothing may be read from it after this as a
        // field of that day.
        auto const related_iso_year = calendar.iso_year_of_year_start(*year);
        if (!months.has_value() || !related_iso_year.has_value())
            return {};
        // The ordinal comes from the place in the list, not from the number in the code: in a year
        // that runs M01, M02, M02L, M03, the code M03 is at index 3 and so is ordinal month 4.
        auto const position = std::find_if(months->begin(), months->end(), [&](auto const& month) { return month.code == *code; });
        if (position == months->end())
            return {};
        record.year = *related_iso_year;
        record.ordinal_month = static_cast<std::uint8_t>(position - months->begin() + 1);
        record.months_in_year = static_cast<std::uint8_t>(months->size());
        // A leap year here is one with a leap month, 13 months instead of 12.
        record.in_leap_year = months->size() == 13;
        return record;
    }

    auto const ordinal_month = calendar.ordinal_month();
    auto const months_in_year = calendar.months_in_year();
    auto const in_leap_year = calendar.in_leap_year();
    if (!ordinal_month.has_value() || !months_in_year.has_value() || !in_leap_year.has_value())
        return {};
    record.year = *year;
    record.ordinal_month = *ordinal_month;
    record.months_in_year = *months_in_year;
    record.in_leap_year = *in_leap_year;
    return record;
}

}

extern "C" UnicodeOptionalIsoDate unicode_calendar_date_to_iso(char const* identifier, size_t identifier_length, int32_t year, uint8_t ordinal_month, uint8_t day)
{
    return ak::guard_entry_point([&] {
        auto* calendar = calendar_of(identifier, identifier_length);
        // The year needs no conversion first, since date_from_ordinal_month itself takes the ISO
        // year for Chinese and Dangi.
        if (!calendar || !calendar->date_from_ordinal_month(year, ordinal_month, day))
            return no_date();
        return iso_date_of(*calendar);
    });
}

extern "C" uint8_t unicode_calendar_days_in_month(char const* identifier, size_t identifier_length, int32_t year, uint8_t ordinal_month)
{
    return ak::guard_entry_point([&] {
        auto* calendar = calendar_of(identifier, identifier_length);
        if (!calendar)
            return default_days_in_month;
        if (calendar->is_lunisolar()) {
            auto const months = months_of_year_beginning_in(*calendar, year);
            // Ordinals count from 1, so 0 would index before the list; 13 in a year of 12 months
            // also gets the default.
            if (!months.has_value() || ordinal_month == 0 || ordinal_month > months->size())
                return default_days_in_month;
            return (*months)[ordinal_month - 1].length;
        }
        // Day 1 serves only to stand in the month whose length is read next.
        if (!calendar->date_from_ordinal_month(year, ordinal_month, 1))
            return default_days_in_month;
        return calendar->days_in_month().value_or(default_days_in_month);
    });
}

extern "C" uint8_t unicode_calendar_months_in_year(char const* identifier, size_t identifier_length, int32_t year)
{
    return ak::guard_entry_point([&] {
        auto* calendar = calendar_of(identifier, identifier_length);
        if (!calendar)
            return default_months_in_year;
        if (calendar->is_lunisolar()) {
            // The list's size is the answer: 12, or 13 with a leap month.
            auto const months = months_of_year_beginning_in(*calendar, year);
            return months.has_value() ? static_cast<std::uint8_t>(months->size()) : default_months_in_year;
        }
        if (!calendar->date_from_ordinal_month(year, 1, 1))
            return default_months_in_year;
        return calendar->months_in_year().value_or(default_months_in_year);
    });
}

extern "C" bool unicode_calendar_year_contains_month_code(char const* identifier, size_t identifier_length, int32_t year, char const* month_code, size_t month_code_length)
{
    return ak::guard_entry_point([&] {
        auto* calendar = calendar_of(identifier, identifier_length);
        auto const code = month_code_of(month_code, month_code_length);
        if (!calendar || !code.has_value())
            return false;
        if (calendar->is_lunisolar()) {
            auto const months = months_of_year_beginning_in(*calendar, year);
            // Both number and leap flag must match, so M04 does not stand for M04L.
            return months.has_value() && std::any_of(months->begin(), months->end(), [&](auto const& month) { return month.code == *code; });
        }
        // With day 1 the answer turns on the month: set_date refuses a code that the year lacks,
        // and also a year outside the supported range.
        return calendar->set_date(year, *code, 1);
    });
}

extern "C" uint8_t unicode_calendar_max_days_in_month_code(char const* identifier, size_t identifier_length, char const* month_code, size_t month_code_length)
{
    return ak::guard_entry_point([&] {
        auto* calendar = calendar_of(identifier, identifier_length);
        auto const code = month_code_of(month_code, month_code_length);
        if (!calendar || !code.has_value() || !calendar->set_rata_die(reference_rata_die))
            return default_days_in_month;
        // This is already the calendar's own year, also for Chinese and Dangi, so set_date below
        // takes it without conversion.
        auto const reference_year = calendar->year();
        if (!reference_year.has_value())
            return default_days_in_month;
        std::optional<std::uint8_t> longest;
        // Tries five years and keeps the longest month. For Gregorian these are 1968 to 1972, so
        // M02 meets the leap year 1968 and yields 29.
        for (std::int32_t year = *reference_year - 2; year <= *reference_year + 2; ++year) {
            if (!calendar->set_date(year, *code, 1))
                continue;
            if (auto const length = calendar->days_in_month(); length.has_value())
                longest = std::max(longest.value_or(0), *length);
        }
        // Still empty when none of the five years has the code, as can happen with a rare leap
        // month; the answer is then 30.
        return longest.value_or(default_days_in_month);
    });
}

extern "C" UnicodeOptionalIsoDate unicode_calendar_month_code_date_to_iso(char const* identifier, size_t identifier_length, int32_t year, char const* month_code, size_t month_code_length, uint8_t day)
{
    return ak::guard_entry_point([&] {
        auto* calendar = calendar_of(identifier, identifier_length);
        auto const code = month_code_of(month_code, month_code_length);
        if (!calendar || !code.has_value())
            return no_date();
        auto const calendar_year = calendar_year_of(*calendar, year);
        // A day past the month's end is refused here rather than carried into the next month.
        if (!calendar_year.has_value() || !calendar->set_date(*calendar_year, *code, day))
            return no_date();
        return iso_date_of(*calendar);
    });
}

extern "C" UnicodeOptionalIsoDate unicode_calendar_month_day_to_iso_reference_date(char const* identifier, size_t identifier_length, char const* month_code, size_t month_code_length, int32_t iso_year, uint8_t day)
{
    return ak::guard_entry_point([&] {
        auto* calendar = calendar_of(identifier, identifier_length);
        auto const code = month_code_of(month_code, month_code_length);
        if (!calendar || !code.has_value())
            return no_date();
        // The calendar years in force on the first and last day of the ISO year bound the search
        // below.
        auto const first_year = year_at(*calendar, unicode::rata_die_from_iso(iso_year, 1, 1));
        auto const last_year = year_at(*calendar, unicode::rata_die_from_iso(iso_year, 12, 31));
        if (!first_year.has_value() || !last_year.has_value())
            return no_date();
        std::optional<IsoDate> latest;
        // An ISO year holds parts of at most three years of any calendar.
        std::int64_t const end_year = std::min<std::int64_t>(*last_year, std::int64_t{*first_year} + 2);
        for (std::int64_t year = *first_year; year <= end_year; ++year) {
            if (!calendar->set_date(static_cast<std::int32_t>(year), *code, day))
                continue;
            auto const found = iso_date_of(*calendar);
            // The first and last calendar years may reach outside the ISO year, so a date found in
            // them can belong to a neighbouring one.
            if (!found.has_value || found.year != iso_year)
                continue;
            // A short calendar year can place the same month and day twice in one ISO year, for
            // example in early January and late December; the later date wins. The years are equal
            // here, so month and day decide.
            if (!latest.has_value() || std::make_pair(found.month, found.day) > std::make_pair(latest->month, latest->day))
                latest = IsoDate{found.year, found.month, found.day};
        }
        if (!latest.has_value())
            return no_date();
        return UnicodeOptionalIsoDate{true, latest->year, latest->month, latest->day};
    });
}

extern "C" CalendarDateFFI unicode_calendar_iso_date_to_calendar_date(char const* identifier, size_t identifier_length, int32_t iso_year, uint8_t iso_month, uint8_t iso_day)
{
    return ak::guard_entry_point([&] {
        auto* calendar = calendar_of(identifier, identifier_length);
        // The ISO date is checked before the conversion to a day count, so an impossible date such
        // as 30 February gets the failed record.
        if (!calendar || !unicode::is_valid_iso_date(iso_year, iso_month, iso_day))
            return failed_record();
        return record_of(*calendar, unicode::rata_die_from_iso(iso_year, iso_month, iso_day)).value_or(failed_record());
    });
}
