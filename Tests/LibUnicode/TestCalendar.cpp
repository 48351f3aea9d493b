/*
 * Checks the calendar entry points against known dates, month lengths and refusals. Identifiers
 * and month codes go in as pointer and length, and a refusal comes back as a date without a value,
 * a fallback number or a nearly empty record. The helpers iso and code_of turn the returned
 * records into values gtest can compare. A sweep takes each listed calendar through each day from
 * 1900 to 2100 and back, and further tests look below the entry points at the lunar month table
 * and the mapping of ICU errors.
 */
#include "CalendarIdentifiers.h"
#include <ChildProcess.h>
#include <LibUnicode/FFI/Calendar.h>
#include <LibUnicode/SecondHalf/calendar.h>
#include <LibUnicode/SecondHalf/calendar_errors.h>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unicode/gregocal.h>

namespace {

// A refused date becomes nullopt, so refusals and dates compare in the same way. Month and day are
// widened to int to match the expected tuples and to print as numbers.
std::optional<std::tuple<int, int, int>> iso(UnicodeOptionalIsoDate date)
{
    if (!date.has_value)
        return {};
    return std::make_tuple(date.year, int{date.month}, int{date.day});
}

// The code has its own length field, so the bytes are not read up to a terminating zero.
std::string code_of(CalendarDateFFI const& record)
{
    return {reinterpret_cast<char const*>(record.month_code), record.month_code_length};
}

}

TEST(Calendar, MonthAndYearLengths)
{
    struct Case {
        std::string_view calendar;
        std::int32_t year;
        std::uint8_t month;
        std::uint8_t days;
    };
    // Months are ordinals, not codes. Hebrew 5784 is a leap year, so its month 6 is the inserted
    // one with 30 days and month 7 has 29. A month outside the year, an unknown identifier and an
    // empty one all answer 30, and identifiers are case-sensitive: Gregory is unknown.
    Case const month_cases[] = {
        {"gregory", 2024, 1, 31},
        {"gregory", 2024, 2, 29},
        {"gregory", 2023, 2, 28},
        {"gregory", 2024, 13, 30},
        {"gregory", 2024, 0, 30},
        {"Gregory", 2024, 1, 30},
        {"", 2024, 1, 30},
        {"hebrew", 5784, 6, 30},
        {"hebrew", 5784, 7, 29},
        {"coptic", 1740, 13, 5},
        {"chinese", 2023, 3, 29},
        {"chinese", 2023, 14, 30},
        {"chinese", 2024, 13, 30},
    };
    for (auto const& c : month_cases)
        EXPECT_EQ(unicode_calendar_days_in_month(c.calendar.data(), c.calendar.size(), c.year, c.month), c.days) << c.calendar << " " << c.year << "-" << int{c.month};

    struct YearCase {
        std::string_view calendar;
        std::int32_t year;
        std::uint8_t months;
    };
    // Leap years of the lunisolar calendars have 13 months. An unknown calendar and a year far out
    // of range answer 12.
    YearCase const year_cases[] = {
        {"hebrew", 5784, 13},
        {"hebrew", 5785, 12},
        {"chinese", 2023, 13},
        {"chinese", 2024, 12},
        {"dangi", 2023, 13},
        {"coptic", 1740, 13},
        {"gregory", 2024, 12},
        {"unknown", 2024, 12},
        {"gregory", 2'000'000'000, 12},
    };
    for (auto const& c : year_cases)
        EXPECT_EQ(unicode_calendar_months_in_year(c.calendar.data(), c.calendar.size(), c.year), c.months) << c.calendar << " " << c.year;
}

TEST(Calendar, MonthCodes)
{
    struct Case {
        std::string_view calendar;
        std::int32_t year;
        std::string_view code;
        bool contained;
    };
    // A code is a capital M, two digits and an L for a leap month. It names the month and not its
    // place in the year, so M05L exists in Hebrew 5784 but not in 5785. Malformed codes count as
    // not contained.
    Case const cases[] = {
        {"hebrew", 5784, "M05L", true},
        {"hebrew", 5785, "M05L", false},
        {"hebrew", 5785, "M06", true},
        {"hebrew", 5785, "M13", false},
        {"chinese", 2023, "M02L", true},
        {"chinese", 2024, "M02L", false},
        {"chinese", 2024, "M12", true},
        {"gregory", 2024, "M12", true},
        {"gregory", 2024, "M13", false},
        {"gregory", 2024, "M01L", false},
        {"coptic", 1740, "M13", true},
        {"gregory", 2024, "M1", false},
        {"gregory", 2024, "m01", false},
        {"gregory", 2024, "M01X", false},
        {"gregory", 2024, "M00", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(unicode_calendar_year_contains_month_code(c.calendar.data(), c.calendar.size(), c.year, c.code.data(), c.code.size()), c.contained) << c.calendar << " " << c.year << " " << c.code;

    struct MaximumCase {
        std::string_view calendar;
        std::string_view code;
        std::uint8_t days;
    };
    // The maximum is taken over years and not for one of them: Coptic M13 gives 6 here, though it
    // has 5 days in 1740. Codes that the calendar lacks or that are malformed answer 30.
    MaximumCase const maximum_cases[] = {
        {"gregory", "M02", 29},
        {"gregory", "M04", 30},
        {"hebrew", "M05L", 30},
        {"coptic", "M13", 6},
        {"chinese", "M01", 30},
        {"gregory", "M13", 30},
        {"gregory", "bad", 30},
    };
    for (auto const& c : maximum_cases)
        EXPECT_EQ(unicode_calendar_max_days_in_month_code(c.calendar.data(), c.calendar.size(), c.code.data(), c.code.size()), c.days) << c.calendar << " " << c.code;
}

TEST(Calendar, ChineseMonthsAfterALeapMonthShiftByOne)
{
    auto* calendar = unicode::Calendar::for_identifier("chinese");
    ASSERT_NE(calendar, nullptr);
    // The Chinese year starts in January or February, so the middle of June lies well inside the
    // one that began in the given ISO year.
    auto const year = calendar->year_of_iso_mid_june(2023);
    ASSERT_TRUE(year.has_value());
    auto const months = calendar->lunar_year_months(*year);
    ASSERT_TRUE(months.has_value());
    ASSERT_EQ(months->size(), 13u);
    // The index is the ordinal less one. The leap month takes ordinal 3, so M03 moves to ordinal
    // 4, and from there on code and ordinal differ by one.
    EXPECT_EQ((*months)[1].code, (unicode::MonthCode{2, false}));
    EXPECT_EQ((*months)[2].code, (unicode::MonthCode{2, true}));
    EXPECT_EQ((*months)[3].code, (unicode::MonthCode{3, false}));

    // 2023's leap second month began on 22 March, its third month on 20 April.
    EXPECT_EQ(iso(unicode_calendar_date_to_iso("chinese", 7, 2023, 3, 1)), std::make_tuple(2023, 3, 22));
    // The code must reach the same day as ordinal 3 above.
    EXPECT_EQ(iso(unicode_calendar_month_code_date_to_iso("chinese", 7, 2023, "M02L", 4, 1)), std::make_tuple(2023, 3, 22));
    EXPECT_EQ(iso(unicode_calendar_date_to_iso("chinese", 7, 2023, 4, 1)), std::make_tuple(2023, 4, 20));
    // In a year without that leap month the code is refused; it does not fall back to the plain
    // M02.
    EXPECT_EQ(iso(unicode_calendar_month_code_date_to_iso("chinese", 7, 2024, "M02L", 4, 1)), std::nullopt);
}

TEST(Calendar, DatesFromCodesAndReferenceDates)
{
    // A day the month does not have is refused, not moved to the nearest valid one; the same holds
    // for day 0 and for 31 April below.
    EXPECT_EQ(iso(unicode_calendar_month_code_date_to_iso("gregory", 7, 2023, "M02", 3, 29)), std::nullopt);
    EXPECT_EQ(iso(unicode_calendar_month_code_date_to_iso("gregory", 7, 2024, "M02", 3, 29)), std::make_tuple(2024, 2, 29));
    EXPECT_EQ(iso(unicode_calendar_month_code_date_to_iso("gregory", 7, 2024, "M02", 3, 0)), std::nullopt);
    EXPECT_EQ(iso(unicode_calendar_date_to_iso("gregory", 7, 2024, 4, 31)), std::nullopt);
    EXPECT_EQ(iso(unicode_calendar_date_to_iso("hebrew", 6, 5784, 6, 1)), std::make_tuple(2024, 2, 10));
    // Ordinal 6 and M05L are the same month of this leap year, so both calls give 10 February
    // 2024.
    EXPECT_EQ(iso(unicode_calendar_month_code_date_to_iso("hebrew", 6, 5784, "M05L", 4, 1)), std::make_tuple(2024, 2, 10));

    EXPECT_EQ(iso(unicode_calendar_month_day_to_iso_reference_date("gregory", 7, "M02", 3, 1972, 29)), std::make_tuple(1972, 2, 29));
    // 1971 has no 29 February, and the call does not turn to another year to find one.
    EXPECT_EQ(iso(unicode_calendar_month_day_to_iso_reference_date("gregory", 7, "M02", 3, 1971, 29)), std::nullopt);
    // Tishrei 1 of 5733 fell on 9 September 1972.
    EXPECT_EQ(iso(unicode_calendar_month_day_to_iso_reference_date("hebrew", 6, "M01", 3, 1972, 1)), std::make_tuple(1972, 9, 9));
    EXPECT_EQ(iso(unicode_calendar_month_day_to_iso_reference_date("gregory", 7, "M13", 3, 1972, 1)), std::nullopt);
}

TEST(Calendar, DatesPastTheRangeOfDaysAreRefused)
{
    // Days run from -999999-01-01 to 999999-12-31; the last day is Coptic
    // 999695 M10 27. A date beyond either end has no ISO date of its own.
    struct Case {
        std::string_view calendar;
        std::int32_t year;
        std::uint8_t month;
        std::string_view code;
        std::uint8_t day;
        // Each case is asked once by ordinal and once by code, and both ways must give this same
        // answer.
        std::optional<std::tuple<int, int, int>> expected;
    };
    Case const cases[] = {
        {"coptic", 999695, 10, "M10", 27, std::make_tuple(999999, 12, 31)},
        {"coptic", 999695, 10, "M10", 28, std::nullopt},
        {"coptic", 999695, 13, "M13", 6, std::nullopt},
        {"gregory", 999999, 12, "M12", 31, std::make_tuple(999999, 12, 31)},
        {"gregory", 1000000, 1, "M01", 1, std::nullopt},
        {"gregory", -999999, 1, "M01", 1, std::make_tuple(-999999, 1, 1)},
        {"gregory", -1000000, 12, "M12", 31, std::nullopt},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(iso(unicode_calendar_date_to_iso(c.calendar.data(), c.calendar.size(), c.year, c.month, c.day)), c.expected) << c.calendar << " " << c.year << "-" << int{c.month} << "-" << int{c.day};
        EXPECT_EQ(iso(unicode_calendar_month_code_date_to_iso(c.calendar.data(), c.calendar.size(), c.year, c.code.data(), c.code.size(), c.day)), c.expected) << c.calendar << " " << c.year << " " << c.code << " " << int{c.day};
    }
    // The last day falls on 27 of M10, so M13 would lie wholly past the range and the year does
    // not contain it.
    EXPECT_FALSE(unicode_calendar_year_contains_month_code("coptic", 6, 999695, "M13", 3));
}

TEST(Calendar, IsoDateToCalendarDate)
{
    auto const record = unicode_calendar_iso_date_to_calendar_date("iso8601", 7, 2024, 1, 1);
    EXPECT_EQ(record.year, 2024);
    EXPECT_EQ(record.ordinal_month, 1);
    EXPECT_EQ(code_of(record), "M01");
    EXPECT_EQ(record.zero, 0);
    EXPECT_EQ(record.day_of_month, 1);
    // 1 January 2024 was a Monday, so weeks count from Monday as 1.
    EXPECT_EQ(record.day_of_week, 1);
    EXPECT_EQ(record.day_of_year, 1);
    EXPECT_EQ(record.days_in_week, 7);
    EXPECT_EQ(record.days_in_month, 31);
    EXPECT_EQ(record.days_in_year, 366);
    EXPECT_EQ(record.months_in_year, 12);
    EXPECT_EQ(record.in_leap_year, 1);

    // The reverse of the Hebrew case above: 10 February 2024 must come back as day 1 of M05L,
    // ordinal 6.
    auto const adar_one = unicode_calendar_iso_date_to_calendar_date("hebrew", 6, 2024, 2, 10);
    EXPECT_EQ(adar_one.year, 5784);
    EXPECT_EQ(adar_one.ordinal_month, 6);
    EXPECT_EQ(code_of(adar_one), "M05L");
    EXPECT_EQ(adar_one.months_in_year, 13);
    EXPECT_EQ(adar_one.in_leap_year, 1);

    // Invalid ISO dates give a record with year 0 and an empty month code, so callers can see the
    // refusal, but the week still has 7 days.
    for (auto const& [year, month, day] : {std::tuple{2023, 2, 29}, std::tuple{2024, 13, 1}, std::tuple{2024, 0, 1}, std::tuple{2024, 1, 0}}) {
        auto const refused = unicode_calendar_iso_date_to_calendar_date("gregory", 7, year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day));
        EXPECT_EQ(refused.year, 0);
        EXPECT_EQ(refused.month_code_length, 0);
        EXPECT_EQ(refused.days_in_week, 7);
    }
    // Far years are clamped, never refused or overflowed.
    auto const far = unicode_calendar_iso_date_to_calendar_date("gregory", 7, 2'000'000'000, 1, 1);
    EXPECT_EQ(far.days_in_week, 7);
    // Only a lower bound is checked: the year two billion must end up near the end of the range.
    EXPECT_GT(far.year, 999'000);
}

TEST(Calendar, IsoToCalendarAndBackForEveryDayOf1900To2100)
{
    // A rata die is a plain day number, so adding one gives the next day without any calendar
    // arithmetic in the loop.
    auto const first = unicode::rata_die_from_iso(1900, 1, 1);
    auto const last = unicode::rata_die_from_iso(2100, 12, 31);
    for (auto const calendar : calendar_identifiers) {
        // The failure message below holds only dates and codes; this trace adds the calendar they
        // belong to.
        SCOPED_TRACE(calendar);
        int failures = 0;
        // Each calendar stops after five failures, since a broken one could otherwise report all
        // 73414 days.
        for (auto rata_die = first; rata_die <= last && failures < 5; ++rata_die) {
            auto const date = unicode::iso_from_rata_die(rata_die);
            auto const record = unicode_calendar_iso_date_to_calendar_date(calendar.data(), calendar.size(), date.year, date.month, date.day);
            auto const expected = std::make_tuple(int{date.year}, int{date.month}, int{date.day});
            auto const code = code_of(record);
            auto const by_ordinal = iso(unicode_calendar_date_to_iso(calendar.data(), calendar.size(), record.year, record.ordinal_month, record.day_of_month));
            auto const by_code = iso(unicode_calendar_month_code_date_to_iso(calendar.data(), calendar.size(), record.year, code.data(), code.size(), record.day_of_month));
            // A round trip alone could hide wrong lengths, so the day, month and day of the year
            // must also fit within the lengths in the same record.
            bool const consistent = record.day_of_month <= record.days_in_month && record.ordinal_month <= record.months_in_year && record.day_of_year <= record.days_in_year;
            if (by_ordinal != expected || by_code != expected || !consistent) {
                ++failures;
                ADD_FAILURE() << date.year << "-" << int{date.month} << "-" << int{date.day} << " -> " << record.year << " " << int{record.ordinal_month} << " " << code << " " << int{record.day_of_month};
            }
        }
    }
}

TEST(Calendar, ErrorsOfTheCalendarLibraryMapOntoCodes)
{
    using unicode::CalendarErrorCode;
    struct Case {
        UErrorCode status;
        CalendarErrorCode creation;
        CalendarErrorCode date;
    };
    // The same ICU status means different things by stage: an illegal argument is an unknown
    // calendar while one is created, but an out-of-range value for a date. Warnings count as
    // success in ICU and map to None.
    Case const cases[] = {
        {U_ZERO_ERROR, CalendarErrorCode::None, CalendarErrorCode::None},
        {U_USING_DEFAULT_WARNING, CalendarErrorCode::None, CalendarErrorCode::None},
        {U_ILLEGAL_ARGUMENT_ERROR, CalendarErrorCode::UnknownCalendar, CalendarErrorCode::OutOfRange},
        {U_MISSING_RESOURCE_ERROR, CalendarErrorCode::MissingData, CalendarErrorCode::MissingData},
        {U_MEMORY_ALLOCATION_ERROR, CalendarErrorCode::OutOfMemory, CalendarErrorCode::OutOfMemory},
        {U_INTERNAL_PROGRAM_ERROR, CalendarErrorCode::Other, CalendarErrorCode::Other},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(unicode::calendar_creation_error_code(c.status), c.creation) << u_errorName(c.status);
        EXPECT_EQ(unicode::calendar_date_error_code(c.status), c.date) << u_errorName(c.status);
    }

    // The library's own refusal of a day far past its range, which a
    // lenient calendar would clamp.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(status);
    // ICU calls do nothing once the status holds an error, so a failed construction would
    // otherwise be taken for the refusal tested below.
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    calendar.setLenient(false);
    calendar.setTime(1e300, status);
    EXPECT_EQ(unicode::calendar_date_error_code(status), CalendarErrorCode::OutOfRange) << u_errorName(status);
}

TEST(Calendar, NullTextWithALengthIsRefused)
{
    // The abort would end the test program, so the call runs in a child process and is judged by
    // its signal and error output.
    auto const outcome = TestSupport::run_in_child([] { unicode_calendar_days_in_month(nullptr, 7, 2024, 1); });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.standard_error.find("a non-empty slice from a null pointer"), std::string::npos) << outcome.standard_error;
    // A null pointer with length 0 is just an empty identifier and gets the fallback of 30.
    EXPECT_EQ(unicode_calendar_days_in_month(nullptr, 0, 2024, 1), 30);
}
