/*
 * Sorts ICU's UErrorCode values into the few CalendarErrorCode values. Both public functions share
 * error_code and differ only in what a refused argument means: an unknown calendar while one is
 * being made, a date out of range afterwards.
 */
#include <LibUnicode/SecondHalf/calendar_errors.h>

namespace unicode {

namespace {

    // Warnings, such as a fallback to the root locale's data, are success.
    CalendarErrorCode error_code(UErrorCode status, CalendarErrorCode refused_argument)
    {
        if (U_SUCCESS(status))
            return CalendarErrorCode::None;
        switch (status) {
        case U_ILLEGAL_ARGUMENT_ERROR:
        case U_UNSUPPORTED_ERROR:
            return refused_argument;
        case U_MISSING_RESOURCE_ERROR:
        case U_FILE_ACCESS_ERROR:
        case U_INVALID_FORMAT_ERROR:
        case U_RESOURCE_TYPE_MISMATCH:
            return CalendarErrorCode::MissingData;
        case U_MEMORY_ALLOCATION_ERROR:
            return CalendarErrorCode::OutOfMemory;
        // A failure not listed above ends up here, so a status never goes unmapped.
        default:
            return CalendarErrorCode::Other;
        }
    }

}

CalendarErrorCode calendar_creation_error_code(UErrorCode status)
{
    return error_code(status, CalendarErrorCode::UnknownCalendar);
}

CalendarErrorCode calendar_date_error_code(UErrorCode status)
{
    return error_code(status, CalendarErrorCode::OutOfRange);
}

}
