#pragma once

// Dates of the calendars the Unicode library offers, over ICU's calendars.
// Days are counted as Rata Die (day 1 is 1 January of ISO year 1).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unicode/uversion.h>
#include <vector>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace unicode {

struct IsoDate {
    std::int32_t year{0};
    std::uint8_t month{0};
    std::uint8_t day{0};

    bool operator==(IsoDate const&) const = default;
};

// ISO dates may lie anywhere a 32-bit year reaches; the count is 64-bit.
std::int64_t rata_die_from_iso(std::int64_t year, std::int64_t month, std::int64_t day);
IsoDate iso_from_rata_die(std::int64_t rata_die);
bool is_valid_iso_date(std::int32_t year, std::uint8_t month, std::uint8_t day);

// The letter M, two digits, and L for a leap month.
struct MonthCode {
    std::uint8_t number{0};
    bool leap{false};

    static std::optional<MonthCode> parse(std::string_view);
    // At most four ASCII bytes.
    std::array<char, 4> text() const;
    std::uint8_t text_length() const { return leap ? 4 : 3; }

    bool operator==(MonthCode const&) const = default;
};

// A month of a year: its code, length and first day.
struct LunarMonth {
    MonthCode code;
    std::uint8_t length{0};
    // The day count of its first day.
    std::int64_t start{0};
};

enum class CalendarId : std::uint8_t {
    Buddhist,
    Chinese,
    Coptic,
    Dangi,
    Ethiopic,
    EthiopicAmeteAlem,
    Gregorian,
    Hebrew,
    Indian,
    Islamic,
    IslamicCivil,
    IslamicTabular,
    IslamicUmmAlQura,
    Iso8601,
    Japanese,
    Persian,
    Roc,
};

// One of the calendars, positioned on one date at a time. Years are ICU's
// extended years, which count on across eras. Dates are read from the list
// of months of their year, which ICU is asked for once.
class Calendar {
public:
    // The thread's calendar for a BCP 47 identifier, null for any other text.
    static Calendar* for_identifier(std::string_view);

    ~Calendar();
    Calendar(Calendar const&) = delete;
    Calendar& operator=(Calendar const&) = delete;

    CalendarId id() const { return m_id; }
    bool is_lunisolar() const { return m_id == CalendarId::Chinese || m_id == CalendarId::Dangi; }

    // Moves to the day, clamped to the range every calendar can take.
    bool set_rata_die(std::int64_t);
    // Moves to the date and answers whether it exists: ICU reads a day or
    // month past the end as one in the next month or year, which then
    // carries another code or day. A date outside the range every calendar
    // can take is refused, not clamped.
    bool set_date(std::int32_t year, MonthCode, std::uint8_t day);

    // The current date's fields; nothing when ICU cannot compute them.
    std::optional<std::int32_t> year();
    std::optional<MonthCode> month_code();
    std::optional<std::uint8_t> day();
    std::optional<std::uint16_t> day_of_year();
    std::optional<std::uint8_t> days_in_month();
    std::optional<std::uint16_t> days_in_year();
    std::optional<std::int64_t> rata_die();
    std::optional<bool> in_leap_year();
    std::optional<std::uint8_t> months_in_year();
    // The 1-based position of the current month in its year.
    std::optional<std::uint8_t> ordinal_month();

    // The months of a Chinese or Dangi year, in order; the calendar stays on
    // its date.
    std::optional<std::vector<LunarMonth>> lunar_year_months(std::int32_t year);
    // The rest move the calendar to other dates.
    // The calendar year of 15 June of an ISO year.
    std::optional<std::int32_t> year_of_iso_mid_june(std::int32_t iso_year);
    // The Chinese or Dangi year that begins in an ISO year, found from
    // 15 June of that year.
    std::optional<std::int32_t> year_beginning_in_iso_year(std::int32_t iso_year);
    // The ISO year in which a calendar year begins.
    std::optional<std::int32_t> iso_year_of_year_start(std::int32_t year);
    // Moves to the date of an ordinal month: Chinese and Dangi take the ISO
    // year in which the calendar year begins.
    bool date_from_ordinal_month(std::int32_t year, std::uint8_t ordinal_month, std::uint8_t day);

private:
    using Month = LunarMonth;

    struct Position {
        std::int32_t year{0};
        std::vector<Month> const& months;
        std::size_t month{0};
        std::int64_t today{0};
    };

    Calendar(CalendarId, std::unique_ptr<icu::Calendar>);

    // The months of a year, from the last few years asked for or from ICU;
    // valid until the next year is asked for.
    std::vector<Month> const* year_months(std::int32_t year);
    std::optional<std::vector<Month>> walk_year(std::int32_t year);
    // Where the current date lies in its year's months.
    std::optional<Position> position();

    bool set_any_rata_die(std::int64_t);
    bool set_icu_date(std::int32_t year, MonthCode, std::uint8_t day);
    std::optional<std::int32_t> field(int);
    std::optional<std::int32_t> icu_year();
    std::optional<MonthCode> icu_month_code();
    std::optional<std::uint8_t> icu_day();
    std::optional<std::uint8_t> icu_month_length();

    CalendarId m_id;
    std::unique_ptr<icu::Calendar> m_calendar;
    // ICU works out every date anew, a lunar month at the cost of tens of
    // microseconds: the months of the last few years asked for are kept.
    std::array<std::optional<std::pair<std::int32_t, std::vector<Month>>>, 4> m_years;
    std::size_t m_next_year_slot{0};
    // The current date's day count, once known.
    std::optional<std::int64_t> m_known_rata_die;
};

}
