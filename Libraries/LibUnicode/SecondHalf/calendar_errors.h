#pragma once

// The calendar library's failures as a few codes, for a caller that wants to
// tell them apart. The calendar entries report none of them: they answer
// their defaults instead.

#include <cstdint>
#include <unicode/utypes.h>

namespace unicode {

enum class CalendarErrorCode : std::uint8_t {
    None = 0,
    UnknownCalendar = 1,
    OutOfRange = 2,
    MissingData = 3,
    OutOfMemory = 4,
    Other = 5,
};

// A status of making a calendar: an argument refused there names no
// calendar the library knows.
CalendarErrorCode calendar_creation_error_code(UErrorCode);
// A status of moving a calendar to a date or reading its fields: an
// argument refused there is a date past what the library computes.
CalendarErrorCode calendar_date_error_code(UErrorCode);

}
