#pragma once

#include <AK/Assertions.h>
#include <AK/Format.h>
#include <AK/Platform.h>

// Returns the error from the enclosing function, or yields the value.
#define TRY(...)                                       \
    ({                                                 \
        auto&& _temporary_result = (__VA_ARGS__);      \
        if (_temporary_result.is_error()) [[unlikely]] \
            return _temporary_result.release_error();  \
        _temporary_result.release_value();             \
    })

// Yields the value; an error is a bug and stops the process with its report.
#define MUST(...)                                                                     \
    ({                                                                                \
        auto&& _temporary_result = (__VA_ARGS__);                                     \
        if (_temporary_result.is_error()) [[unlikely]]                                \
            ::AK::Detail::must_failed(_temporary_result.error(), __FILE__, __LINE__); \
        _temporary_result.release_value();                                            \
    })

namespace AK::Detail {

// False when this thread is already reporting a MUST failure: formatting the
// report itself failed, and only the trap is left to do.
bool begin_must_failure_report();
StringView must_failure_headline();

// The report of a MUST on an error: three formatted writes to standard error,
// then a backtrace and a trap. Works for any error type with a formatter.
template<typename E>
NO_RETURN NEVER_INLINE void must_failed(E const& error, char const* file, int line)
{
    E const copied_error = error;
    if (begin_must_failure_report()) {
        warn(must_failure_headline());
        warn(": {}", copied_error);
        warnln(" at {}:{}", file, line);
    }
    ak_trap();
}

}
