#include <AK/Diagnostics.h>
#include <AK/Try.h>

namespace AK::Detail {

NEVER_INLINE void must_failed(Error const& error, char const* file, int line)
{
    Error const copied_error = error;

    write_to_stderr(stderr_is_terminal() ? "\033[31;1mUNEXPECTED ERROR\033[0m"sv : "UNEXPECTED ERROR"sv);

    DiagnosticText error_text;
    error_text.append(": "sv);
    error_text.append_error(copied_error);
    write_to_stderr(error_text.view());

    DiagnosticText place;
    place.append(" at "sv);
    place.append(StringView::from_c_string(file));
    place.append(":"sv);
    place.append_decimal(line);
    place.append("\n"sv);
    write_to_stderr(place.view());

    ak_trap();
}

}
