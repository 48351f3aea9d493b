/*
 * Decodes one calendar, year, month, day and month code from the input and stops the run when the
 * calendar entries contradict each other. Reader hands out the bytes in a fixed order, so the
 * sequence of takes is the input format. The date is converted to ISO twice, by ordinal month and
 * by month code, and each success is converted back. Every record read back goes through
 * check_record, which puts the record's own values to further entries.
 */
#include "CalendarIdentifiers.h"
#include <AK/Assertions.h>
#include <LibUnicode/FFI/Calendar.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The calendar entries on arbitrary years, months, days and month codes:
// none may crash or overflow, and a date that one entry forms must read back
// the same through the others.
//
// Input: a calendar selector byte (past the known calendars, the next bytes
// name one), four bytes of year (little-endian), a month byte, a day byte, a
// code length byte (0 to 7) and the code's bytes.

namespace {

// Never reads past the end: a short input is filled up with zero bytes and shortened texts, so
// every input runs all the checks.
struct Reader {
    uint8_t const* data;
    size_t size;

    uint8_t take()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }

    std::string_view take_text(size_t length)
    {
        // Clamped first, so the pointer and the remaining size move by the same amount. The text
        // borrows the input's memory.
        length = length < size ? length : size;
        std::string_view const text{reinterpret_cast<char const*>(data), length};
        data += length;
        size -= length;
        return text;
    }
};

void check_record(std::string_view calendar, CalendarDateFFI const& record)
{
    VERIFY(record.days_in_week == 7 && record.zero == 0);
    // A record without a month code is accepted as holding no date, and only the two fields above
    // are checked. Everything below assumes a real date.
    if (record.month_code_length == 0)
        return;
    VERIFY(record.month_code_length == 3 || record.month_code_length == 4);
    VERIFY(record.day_of_week >= 1 && record.day_of_week <= 7);
    VERIFY(record.day_of_month >= 1 && record.day_of_month <= record.days_in_month);
    VERIFY(record.ordinal_month >= 1 && record.ordinal_month <= record.months_in_year);
    VERIFY(record.day_of_year >= 1 && record.day_of_year <= record.days_in_year);
    // Year and ordinal month come from the record itself, so the conversion and the month length
    // entry must agree on the same month.
    VERIFY(unicode_calendar_days_in_month(calendar.data(), calendar.size(), record.year, record.ordinal_month) == record.days_in_month);
    auto const code = reinterpret_cast<char const*>(record.month_code);
    VERIFY(unicode_calendar_year_contains_month_code(calendar.data(), calendar.size(), record.year, code, record.month_code_length));
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    Reader reader{data, size};
    auto const selector = reader.take();
    // Past the table, the selector also gives the length of the name, 0 to 19 bytes: 45 would take
    // five.
    std::string_view calendar = selector < std::size(calendar_identifiers) ? calendar_identifiers[selector] : reader.take_text(selector % 20);
    int32_t year = 0;
    // The shift is done unsigned, because a high byte of 0x80 or more would not fit a signed
    // value. FF FF FF FF gives -1.
    for (int i = 0; i < 4; ++i)
        year = static_cast<int32_t>(static_cast<uint32_t>(year) | static_cast<uint32_t>(reader.take()) << (8 * i));
    auto const month = reader.take();
    auto const day = reader.take();
    // The inner take runs first, so the length byte is consumed before the code's bytes.
    auto const code = reader.take_text(reader.take() % 8);

    (void)unicode_calendar_months_in_year(calendar.data(), calendar.size(), year);
    (void)unicode_calendar_max_days_in_month_code(calendar.data(), calendar.size(), code.data(), code.size());
    (void)unicode_calendar_year_contains_month_code(calendar.data(), calendar.size(), year, code.data(), code.size());
    (void)unicode_calendar_month_day_to_iso_reference_date(calendar.data(), calendar.size(), code.data(), code.size(), year, day);
    auto const days = unicode_calendar_days_in_month(calendar.data(), calendar.size(), year, month);
    // Holds for any month byte, including 0 and 255, and for unknown calendar names.
    VERIFY(days >= 1);

    auto const by_ordinal = unicode_calendar_date_to_iso(calendar.data(), calendar.size(), year, month, day);
    if (by_ordinal.has_value) {
        auto const record = unicode_calendar_iso_date_to_calendar_date(calendar.data(), calendar.size(), by_ordinal.year, by_ordinal.month, by_ordinal.day);
        check_record(calendar, record);
        // An accepted date must come back unchanged, so an entry may refuse an out-of-range day
        // but not clamp it to a valid one.
        VERIFY(record.year == year && record.ordinal_month == month && record.day_of_month == day);
    }
    auto const by_code = unicode_calendar_month_code_date_to_iso(calendar.data(), calendar.size(), year, code.data(), code.size(), day);
    if (by_code.has_value) {
        auto const record = unicode_calendar_iso_date_to_calendar_date(calendar.data(), calendar.size(), by_code.year, by_code.month, by_code.day);
        check_record(calendar, record);
        // Only the month code is compared with the input here; year and day are held to the ranges
        // in check_record.
        VERIFY(std::string_view(reinterpret_cast<char const*>(record.month_code), record.month_code_length) == code);
    }
    // The same numbers are now read as an ISO date and may not form one, such as month 0, which is
    // where the early return in check_record matters.
    check_record(calendar, unicode_calendar_iso_date_to_calendar_date(calendar.data(), calendar.size(), year, month, day));
    return 0;
}
