#pragma once

// Flat entry points of the Unicode library's calendars. A calendar is named
// by its BCP 47 identifier ("gregory", "hebrew", "chinese", ...), compared
// byte for byte; month codes are "M01" to "M13", with "L" after a leap month
// ("M05L"). Chinese and Dangi years are the ISO year in which the calendar
// year begins; other calendars count years without eras.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

typedef struct {
    bool has_value;
    int32_t year;
    uint8_t month;
    uint8_t day;
} UnicodeOptionalIsoDate;

typedef struct {
    int32_t year;
    // 1-based position of the month within its year.
    uint8_t ordinal_month;
    // ASCII, unused bytes 0.
    uint8_t month_code[4];
    uint8_t zero;
    uint8_t month_code_length;
    uint8_t day_of_month;
    // 1 = Monday to 7 = Sunday.
    uint16_t day_of_week;
    uint16_t day_of_year;
    uint8_t days_in_week;
    uint8_t days_in_month;
    uint16_t days_in_year;
    uint8_t months_in_year;
    uint8_t in_leap_year;
} CalendarDateFFI;

UnicodeOptionalIsoDate unicode_calendar_date_to_iso(char const* calendar, size_t calendar_length, int32_t year, uint8_t ordinal_month, uint8_t day);
// 30 when the calendar is unknown or the month does not exist.
uint8_t unicode_calendar_days_in_month(char const* calendar, size_t calendar_length, int32_t year, uint8_t ordinal_month);
// 12 when the calendar is unknown or the year cannot be formed.
uint8_t unicode_calendar_months_in_year(char const* calendar, size_t calendar_length, int32_t year);
bool unicode_calendar_year_contains_month_code(char const* calendar, size_t calendar_length, int32_t year, char const* month_code, size_t month_code_length);
// The longest the month gets in the years around 1970; 30 when none has it.
uint8_t unicode_calendar_max_days_in_month_code(char const* calendar, size_t calendar_length, char const* month_code, size_t month_code_length);
// Only the date with exactly that month code and day.
UnicodeOptionalIsoDate unicode_calendar_month_code_date_to_iso(char const* calendar, size_t calendar_length, int32_t year, char const* month_code, size_t month_code_length, uint8_t day);
// The latest date of that month code and day within the ISO year.
UnicodeOptionalIsoDate unicode_calendar_month_day_to_iso_reference_date(char const* calendar, size_t calendar_length, char const* month_code, size_t month_code_length, int32_t iso_year, uint8_t day);
// All fields 0 but days_in_week (7) when the calendar is unknown or the ISO
// date does not exist.
CalendarDateFFI unicode_calendar_iso_date_to_calendar_date(char const* calendar, size_t calendar_length, int32_t iso_year, uint8_t iso_month, uint8_t iso_day);

#ifdef __cplusplus
}
#endif
