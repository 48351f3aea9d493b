/*
 * Converts between calendar dates and a day count (rata die), using ICU for the calendars' own
 * arithmetic. A Calendar holds an ICU calendar set to a current day, and keeps month tables of a
 * few recently used years. Setting a date looks up its month in such a table, and the getters find
 * the current day in one through position. Building a table moves the ICU calendar from month to
 * month, so year_months puts the known day back afterwards.
 */
#include <LibUnicode/SecondHalf/calendar.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace unicode {

namespace {

    // The day count every conversion is clamped to, about a million years each
    // way, where every calendar computes safely.
    constexpr std::int64_t earliest_rata_die = -365242499;
    // Day 1 is 1 January of ISO year 1, so the two bounds are 1 January -999999 and 31 December
    // 999999.
    constexpr std::int64_t latest_rata_die = 365242134;
    // The calendar years handed to ICU stay in the same range.
    constexpr std::int32_t year_bound = 1100000;

    // The day count of 1970-01-01, where ICU's milliseconds start; subtract it on the way to ICU
    // and add it on the way back.
    constexpr std::int64_t rata_die_of_unix_epoch = 719163;
    // ICU's lunar months drift apart from its solar terms some tens of thousands
    // of years away (years of six months); the lunisolar calendars keep to ISO
    // years -20000 to 20000.
    constexpr std::int64_t earliest_lunisolar_rata_die = -7305215;
    constexpr std::int64_t latest_lunisolar_rata_die = 7304850;
    constexpr double milliseconds_per_day = 86400000.0;

    struct CalendarName {
        std::string_view identifier;
        CalendarId id;
        // ICU's name for it.
        char const* icu_type;
    };

    // Two identifiers may share an id, as islamic-civil and islamicc do, and then share one cached
    // calendar. gregory and iso8601 use the same ICU type but have ids, and so calendars, of their
    // own.
    constexpr CalendarName s_calendar_names[] = {
        {"buddhist", CalendarId::Buddhist, "buddhist"},
        {"chinese", CalendarId::Chinese, "chinese"},
        {"coptic", CalendarId::Coptic, "coptic"},
        {"dangi", CalendarId::Dangi, "dangi"},
        {"ethiopic", CalendarId::Ethiopic, "ethiopic"},
        {"ethioaa", CalendarId::EthiopicAmeteAlem, "ethiopic-amete-alem"},
        {"gregory", CalendarId::Gregorian, "gregorian"},
        {"hebrew", CalendarId::Hebrew, "hebrew"},
        {"indian", CalendarId::Indian, "indian"},
        {"islamic", CalendarId::Islamic, "islamic"},
        {"islamic-civil", CalendarId::IslamicCivil, "islamic-civil"},
        {"islamicc", CalendarId::IslamicCivil, "islamic-civil"},
        {"islamic-tbla", CalendarId::IslamicTabular, "islamic-tbla"},
        {"islamic-umalqura", CalendarId::IslamicUmmAlQura, "islamic-umalqura"},
        // ICU 72 makes its ISO calendar a Gregorian one; the dates are the same.
        {"iso8601", CalendarId::Iso8601, "gregorian"},
        {"japanese", CalendarId::Japanese, "japanese"},
        {"persian", CalendarId::Persian, "persian"},
        {"roc", CalendarId::Roc, "roc"},
    };

    // Sizes the cache in for_identifier, which is indexed by id, so no id may have a value above
    // Roc.
    constexpr std::size_t calendar_count = static_cast<std::size_t>(CalendarId::Roc) + 1;

    // Returns null when ICU fails. The calendar runs on GMT, so a day is exactly one step of
    // milliseconds_per_day, and createInstance takes ownership of the cloned time zone.
    std::unique_ptr<icu::Calendar> make_icu_calendar(CalendarName const& name)
    {
        std::string locale = "und@calendar=";
        locale += name.icu_type;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> calendar{icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale{locale.c_str()}, status)};
        // ICU can answer an unknown calendar type with another calendar, so the type it reports is
        // compared with the one asked for.
        if (U_FAILURE(status) || !calendar || std::string_view{calendar->getType()} != name.icu_type)
            return nullptr;
        // Proleptic: no switch to the Julian calendar before 1582.
        if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(calendar.get())) {
            // ICU's Buddhist, Japanese and Taiwan calendars derive from GregorianCalendar, so the
            // cast catches them too.
            gregorian->setGregorianChange(-std::numeric_limits<double>::max(), status);
            if (U_FAILURE(status))
                return nullptr;
        }
        // Lenient fields roll over instead of failing, which is why set_icu_date reads its date
        // back.
        calendar->setLenient(true);
        return calendar;
    }

    // Rounds towards negative infinity, where C++ division rounds towards zero: -1 by 400 gives
    // -1, not 0. Years and days before the epoch need this to land in the right era.
    std::int64_t floor_divide(std::int64_t a, std::int64_t b)
    {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
    }

}

std::int64_t rata_die_from_iso(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // Days from 1970-01-01 of the proleptic Gregorian calendar, counting
    // years from March so that the leap day ends a year.
    year -= month <= 2;
    // An era is 400 years, or 146097 days, after which the leap year pattern repeats.
    std::int64_t const era = floor_divide(year, 400);
    std::int64_t const year_of_era = year - era * 400;
    std::int64_t const shifted_month = month > 2 ? month - 3 : month + 9;
    // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
    // for May.
    std::int64_t const day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
    std::int64_t const day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 719468 is the distance from 0000-03-01 to 1970-01-01. For 1970-01-01, era 4 gives 584388 and
    // day_of_era is 135080; they add up to 719468, so the result is 719163.
    return era * 146097 + day_of_era - 719468 + rata_die_of_unix_epoch;
}

// Reverses rata_die_from_iso after clamping, so a day outside the range gives the date at its
// nearer end.
IsoDate iso_from_rata_die(std::int64_t rata_die)
{
    std::int64_t const days = std::clamp(rata_die, earliest_rata_die, latest_rata_die) - rata_die_of_unix_epoch + 719468;
    std::int64_t const era = floor_divide(days, 146097);
    std::int64_t const day_of_era = days - era * 146097;
    // Takes out the leap days before dividing by 365. On the era's last day, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
    std::int64_t const year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::int64_t const day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::int64_t const shifted_month = (5 * day_of_year + 2) / 153;
    std::int64_t const day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    std::int64_t const month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // January and February end a March-based year, so they belong to the next calendar year.
    std::int64_t const year = year_of_era + era * 400 + (month <= 2);
    return {static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

bool is_valid_iso_date(std::int32_t year, std::uint8_t month, std::uint8_t day)
{
    if (month < 1 || month > 12 || day < 1)
        return false;
    // The month's length is the distance between two firsts, so leap years need no case here. The
    // year is widened before 1 is added, so the largest int32_t does not overflow.
    auto const next_month_start = month == 12 ? rata_die_from_iso(std::int64_t{year} + 1, 1, 1) : rata_die_from_iso(year, month + 1, 1);
    return day <= next_month_start - rata_die_from_iso(year, month, 1);
}

std::optional<MonthCode> MonthCode::parse(std::string_view text)
{
    if (text.size() != 3 && text.size() != 4)
        return {};
    if (text[0] != 'M' || text[1] < '0' || text[1] > '9' || text[2] < '0' || text[2] > '9')
        return {};
    if (text.size() == 4 && text[3] != 'L')
        return {};
    // "M05L" gives number 5 with leap set. "M00" passes here too, but set_icu_date refuses number
    // 0.
    return MonthCode{static_cast<std::uint8_t>((text[1] - '0') * 10 + (text[2] - '0')), text.size() == 4};
}

std::array<char, 4> MonthCode::text() const
{
    // An ordinary month ends in a null character, so its text has three characters before the
    // terminator.
    return {'M', static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), leap ? 'L' : '\0'};
}

Calendar* Calendar::for_identifier(std::string_view identifier)
{
    // The cache owns the calendars, and callers on one thread that ask for the same calendar share
    // its current date. The pointer must not be deleted or used after the thread ends.
    thread_local std::array<std::unique_ptr<Calendar>, calendar_count> s_calendars;
    auto const* name = std::find_if(std::begin(s_calendar_names), std::end(s_calendar_names), [&](auto const& entry) { return entry.identifier == identifier; });
    if (name == std::end(s_calendar_names))
        return nullptr;
    auto& calendar = s_calendars[static_cast<std::size_t>(name->id)];
    if (!calendar) {
        // A failure is not kept, so the next call tries again.
        auto icu_calendar = make_icu_calendar(*name);
        if (!icu_calendar)
            return nullptr;
        calendar.reset(new Calendar(name->id, std::move(icu_calendar)));
    }
    return calendar.get();
}

Calendar::Calendar(CalendarId id, std::unique_ptr<icu::Calendar> calendar)
    : m_id(id)
    , m_calendar(std::move(calendar))
{
}

Calendar::~Calendar() = default;

bool Calendar::set_rata_die(std::int64_t rata_die)
{
    auto const clamped = std::clamp(rata_die, earliest_rata_die, latest_rata_die);
    // A lunisolar calendar refuses a day beyond its narrower range and keeps its current date; the
    // others move to the clamped day and return true.
    if (is_lunisolar() && (clamped < earliest_lunisolar_rata_die || clamped > latest_lunisolar_rata_die))
        return false;
    return set_any_rata_die(clamped);
}

// The months of the years at the ends of the clamped range run past it, where
// ICU still computes safely.
bool Calendar::set_any_rata_die(std::int64_t rata_die)
{
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(static_cast<double>(rata_die - rata_die_of_unix_epoch) * milliseconds_per_day, status);
    // Remembering the day lets position and rata_die skip ICU; after a failure the day is unknown.
    m_known_rata_die = U_SUCCESS(status) ? std::optional{rata_die} : std::nullopt;
    return U_SUCCESS(status);
}

bool Calendar::set_date(std::int32_t year, MonthCode code, std::uint8_t day)
{
    // The date is checked against the month table, so a leap month the year lacks, or day 30 of a
    // month of 29 days, returns false.
    auto const* months = year_months(year);
    if (!months)
        return false;
    auto const month = std::find_if(months->begin(), months->end(), [&](Month const& entry) { return entry.code == code; });
    if (month == months->end() || day < 1 || day > month->length)
        return false;
    // Clamping a day past the range would land on another date, which would
    // then stand for this one.
    auto const rata_die = month->start + day - 1;
    if (rata_die < earliest_rata_die || rata_die > latest_rata_die)
        return false;
    return set_rata_die(rata_die);
}

// Sets ICU's own fields rather than using a month table; walk_year needs this to find where a year
// starts.
bool Calendar::set_icu_date(std::int32_t year, MonthCode code, std::uint8_t day)
{
    if (year < -year_bound || year > year_bound || code.number == 0)
        return false;
    std::int32_t month_index = code.number - 1;
    if (m_id == CalendarId::Hebrew) {
        // Adar I, the leap month, sits between Shevat (M05) and Adar (M06)
        // in ICU's count of months.
        if (code.leap && code.number != 5)
            return false;
        month_index = code.leap || code.number >= 6 ? code.number : code.number - 1;
    } else if (code.leap && !is_lunisolar()) {
        return false;
    }
    // The remembered day no longer fits once the fields change, and old fields must be cleared or
    // they could compete with the new ones.
    m_known_rata_die.reset();
    m_calendar->clear();
    m_calendar->set(UCAL_EXTENDED_YEAR, year);
    m_calendar->set(UCAL_MONTH, month_index);
    if (is_lunisolar())
        m_calendar->set(UCAL_IS_LEAP_MONTH, code.leap ? 1 : 0);
    m_calendar->set(UCAL_DATE, day);
    // A date that does not exist has rolled over to another and no longer compares equal. ICU's
    // calendar stays on that other date when this returns false.
    return icu_year() == year && icu_month_code() == code && icu_day() == day;
}

std::optional<std::int32_t> Calendar::field(int field)
{
    UErrorCode status = U_ZERO_ERROR;
    auto const value = m_calendar->get(static_cast<UCalendarDateFields>(field), status);
    if (U_FAILURE(status))
        return {};
    return value;
}

std::optional<std::int32_t> Calendar::icu_year()
{
    return field(UCAL_EXTENDED_YEAR);
}

std::optional<MonthCode> Calendar::icu_month_code()
{
    auto const month = field(UCAL_MONTH);
    // Index 12 is valid because some calendars have thirteen months.
    if (!month.has_value() || *month < 0 || *month > 12)
        return {};
    if (m_id == CalendarId::Hebrew) {
        if (*month == 5)
            return MonthCode{5, true};
        // Undoes the Hebrew shift: index 4 is M05, while index 6 is already M06.
        return MonthCode{static_cast<std::uint8_t>(*month < 5 ? *month + 1 : *month), false};
    }
    MonthCode code{static_cast<std::uint8_t>(*month + 1), false};
    // A leap month has the same index as the month it repeats, so only this flag tells them apart.
    if (is_lunisolar()) {
        auto const leap = field(UCAL_IS_LEAP_MONTH);
        if (!leap.has_value())
            return {};
        code.leap = *leap != 0;
    }
    return code;
}

std::optional<std::uint8_t> Calendar::icu_day()
{
    auto const value = field(UCAL_DATE);
    if (!value.has_value() || *value < 1 || *value > 255)
        return {};
    return static_cast<std::uint8_t>(*value);
}

// For a lunisolar calendar the current day must be the first of its month, since the length is
// judged from the day 29 days later.
std::optional<std::uint8_t> Calendar::icu_month_length()
{
    if (is_lunisolar()) {
        // ICU's own answer costs a copy of the calendar and is off in some
        // years; a lunar month has 29 or 30 days.
        auto const start = rata_die();
        if (!start.has_value() || !set_any_rata_die(*start + 29))
            return {};
        auto const day_30 = icu_day();
        if (!day_30.has_value() || !set_any_rata_die(*start))
            return {};
        // If that day is the first of a month, the month had 29 days; otherwise it is day 30. The
        // calendar is already back on the start.
        return *day_30 == 1 ? 29 : 30;
    }
    UErrorCode status = U_ZERO_ERROR;
    auto const value = m_calendar->getActualMaximum(UCAL_DATE, status);
    if (U_FAILURE(status) || value < 1 || value > 255)
        return {};
    return static_cast<std::uint8_t>(value);
}

std::optional<Calendar::Position> Calendar::position()
{
    // The day must be known before year_months runs, because only a known day is restored after
    // the walk.
    if (!m_known_rata_die.has_value())
        m_known_rata_die = rata_die();
    if (!m_known_rata_die.has_value())
        return {};
    auto const today = *m_known_rata_die;
    // A year covers its first start up to, but not including, the end of its last month. With
    // months starting at 100 (29 days) and 129 (30 days), day 129 falls in the second.
    auto const find_in = [&](std::int32_t year, std::vector<Month> const& months) -> std::optional<Position> {
        if (today < months.front().start || today >= months.back().start + months.back().length)
            return {};
        auto const month = std::find_if(months.begin(), months.end(), [&](Month const& entry) { return today < entry.start + entry.length; });
        return Position{year, months, static_cast<std::size_t>(month - months.begin()), today};
    };
    // A kept year that holds today answers without asking ICU.
    for (auto const& kept : m_years) {
        if (!kept.has_value())
            continue;
        if (auto found = find_in(kept->first, kept->second); found.has_value())
            return found;
    }
    auto const year = icu_year();
    if (!year.has_value())
        return {};
    auto const* months = year_months(*year);
    if (!months)
        return {};
    return find_in(*year, *months);
}

std::optional<std::int32_t> Calendar::year()
{
    auto const current = position();
    if (!current.has_value())
        return {};
    return current->year;
}

std::optional<MonthCode> Calendar::month_code()
{
    auto const current = position();
    if (!current.has_value())
        return {};
    return current->months[current->month].code;
}

std::optional<std::uint8_t> Calendar::day()
{
    auto const current = position();
    if (!current.has_value())
        return {};
    // The month's first day counts as 1, hence the added one.
    return static_cast<std::uint8_t>(current->today - current->months[current->month].start + 1);
}

std::optional<std::int64_t> Calendar::rata_die()
{
    if (m_known_rata_die.has_value())
        return m_known_rata_die;
    UErrorCode status = U_ZERO_ERROR;
    auto const milliseconds = m_calendar->getTime(status);
    if (U_FAILURE(status))
        return {};
    // Rounding down keeps times before 1970 on their own day: -1 millisecond belongs to 31
    // December 1969, not to 1 January 1970.
    auto const days = std::floor(milliseconds / milliseconds_per_day);
    // The negated comparisons also reject NaN, which would otherwise reach the integer cast. A day
    // out of range gives no value rather than a clamped one.
    if (!(days >= static_cast<double>(earliest_rata_die - rata_die_of_unix_epoch)) || !(days <= static_cast<double>(latest_rata_die - rata_die_of_unix_epoch)))
        return {};
    return static_cast<std::int64_t>(days) + rata_die_of_unix_epoch;
}

std::optional<std::uint16_t> Calendar::day_of_year()
{
    auto const current = position();
    if (!current.has_value())
        return {};
    return static_cast<std::uint16_t>(current->today - current->months.front().start + 1);
}

std::optional<std::uint8_t> Calendar::days_in_month()
{
    auto const current = position();
    if (!current.has_value())
        return {};
    return current->months[current->month].length;
}

std::optional<std::uint16_t> Calendar::days_in_year()
{
    auto const current = position();
    if (!current.has_value())
        return {};
    auto const& last = current->months.back();
    // The end of the last month minus the start of the first, so leap days and leap months are
    // counted without a case of their own.
    return static_cast<std::uint16_t>(last.start + last.length - current->months.front().start);
}

std::optional<std::uint8_t> Calendar::months_in_year()
{
    auto const current = position();
    if (!current.has_value())
        return {};
    return static_cast<std::uint8_t>(current->months.size());
}

std::optional<std::uint8_t> Calendar::ordinal_month()
{
    auto const current = position();
    if (!current.has_value())
        return {};
    // Unlike the month code's number, this counts leap months: in a Hebrew leap year M06 is the
    // seventh month.
    return static_cast<std::uint8_t>(current->month + 1);
}

std::optional<bool> Calendar::in_leap_year()
{
    auto const current = position();
    if (!current.has_value())
        return {};
    // Lunisolar years add a month, the others a day or so.
    if (is_lunisolar() || m_id == CalendarId::Hebrew)
        return current->months.size() == 13;
    // The year is leap if it is longer than the calendar's shortest year, as a Gregorian year of
    // 366 days is against 365. Counting months would not do, since Coptic years have thirteen in
    // any case.
    auto const& last = current->months.back();
    return last.start + last.length - current->months.front().start > m_calendar->getLeastMaximum(UCAL_DAY_OF_YEAR);
}

std::vector<Calendar::Month> const* Calendar::year_months(std::int32_t year)
{
    // The returned pointer leads into a slot of m_years and holds good until later misses come
    // round to that slot.
    for (auto const& kept : m_years) {
        if (kept.has_value() && kept->first == year)
            return &kept->second;
    }
    // The months are asked for about the current date, which stays.
    auto const saved = m_known_rata_die;
    auto months = walk_year(year);
    if (saved.has_value())
        set_rata_die(*saved);
    if (!months.has_value())
        return nullptr;
    // Slots are reused in turn, so the year stored longest ago gives way. A failed walk is not
    // stored.
    auto& slot = m_years[m_next_year_slot];
    m_next_year_slot = (m_next_year_slot + 1) % m_years.size();
    slot = std::make_pair(year, std::move(*months));
    return &slot->second;
}

// Builds a year's table from the first day of M01: it reads the month's code and length, jumps to
// the day after the month, and stops once ICU reports another year. It leaves the calendar on a
// different day, which year_months undoes.
std::optional<std::vector<Calendar::Month>> Calendar::walk_year(std::int32_t year)
{
    if (!set_icu_date(year, MonthCode{1, false}, 1))
        return {};
    auto start = rata_die();
    std::vector<Month> months;
    // No year has more than thirteen months; a walk that has not left the year by then ends in no
    // value.
    while (start.has_value() && months.size() < 13) {
        if (!set_any_rata_die(*start))
            return {};
        auto const code = icu_month_code();
        auto const length = icu_month_length();
        if (!code.has_value() || !length.has_value())
            return {};
        months.push_back({*code, *length, *start});
        // This uses the unclamped setter because the last month may end beyond the range, where a
        // clamped day would still lie in the old year.
        if (!set_any_rata_die(*start + *length))
            return {};
        // A lunisolar year of fewer than twelve months is refused, as ICU's months are then out of
        // step.
        if (icu_year() != year)
            return !is_lunisolar() || months.size() >= 12 ? std::optional{std::move(months)} : std::nullopt;
        start = *start + *length;
    }
    return {};
}

// Moves the calendar to 15 June and leaves it there, so callers must set the date they want
// afterwards.
std::optional<std::int32_t> Calendar::year_of_iso_mid_june(std::int32_t iso_year)
{
    // Clamping would answer with the year of another day.
    auto const mid_june = rata_die_from_iso(iso_year, 6, 15);
    if (mid_june < earliest_rata_die || mid_june > latest_rata_die || !set_rata_die(mid_june))
        return {};
    return year();
}

std::optional<std::int32_t> Calendar::year_beginning_in_iso_year(std::int32_t iso_year)
{
    auto const mid_june_year = year_of_iso_mid_june(iso_year);
    if (!mid_june_year.has_value())
        return {};
    // 15 June lies in the year that began that January or February; in the
    // far past and future, where the lunar and solar years have drifted
    // apart, a neighbour may be the one.
    for (std::int64_t const candidate : {std::int64_t{*mid_june_year}, std::int64_t{*mid_june_year} - 1, std::int64_t{*mid_june_year} + 1}) {
        if (candidate < -year_bound || candidate > year_bound)
            continue;
        auto const year = static_cast<std::int32_t>(candidate);
        // A year whose table cannot be built has no value here and so never matches.
        if (iso_year_of_year_start(year) == iso_year)
            return year;
    }
    return {};
}

std::optional<std::int32_t> Calendar::iso_year_of_year_start(std::int32_t year)
{
    auto const* months = year_months(year);
    if (!months)
        return {};
    return iso_from_rata_die(months->front().start).year;
}

// The year is the calendar's own, not an ISO year. The months are copied, so the result does not
// depend on the slots of m_years.
std::optional<std::vector<LunarMonth>> Calendar::lunar_year_months(std::int32_t year)
{
    if (!is_lunisolar())
        return {};
    auto const* months = year_months(year);
    if (!months)
        return {};
    std::vector<LunarMonth> lunar_months;
    for (auto const& month : *months)
        lunar_months.push_back({month.code, month.length, month.start});
    return lunar_months;
}

bool Calendar::date_from_ordinal_month(std::int32_t year, std::uint8_t ordinal_month, std::uint8_t day)
{
    // For a lunisolar calendar the year given is the ISO year in which the calendar year begins;
    // for the others it is the calendar's own year.
    auto const calendar_year = is_lunisolar() ? year_beginning_in_iso_year(year) : std::optional{year};
    if (!calendar_year.has_value())
        return false;
    // Ordinal months count the months of the year in order: a leap month
    // shifts the ones after it.
    auto const* months = year_months(*calendar_year);
    if (!months || ordinal_month == 0 || ordinal_month > months->size())
        return false;
    // If M02L follows M02, ordinal month 4 is M03. set_date then checks the day against that
    // month's length.
    auto const code = (*months)[ordinal_month - 1].code;
    return set_date(*calendar_year, code, day);
}

}
