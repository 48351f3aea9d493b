#pragma once

#include <AK/Error.h>
#include <AK/Platform.h>

namespace AK::Detail {

// The fixed report of a MUST on an error; stops the process.
NO_RETURN void must_failed(Error const&, char const* file, int line);

}

// Returns the error from the enclosing function, or yields the value.
#define TRY(...)                                                 \
    ({                                                           \
        auto&& _temporary_result = (__VA_ARGS__);                \
        if (_temporary_result.is_error()) [[unlikely]]           \
            return _temporary_result.release_error();            \
        _temporary_result.release_value();                       \
    })

// Yields the value; an error is a bug and stops the process with its report.
#define MUST(...)                                                               \
    ({                                                                          \
        auto&& _temporary_result = (__VA_ARGS__);                               \
        if (_temporary_result.is_error()) [[unlikely]]                          \
            ::AK::Detail::must_failed(_temporary_result.error(), __FILE__, __LINE__); \
        _temporary_result.release_value();                                      \
    })
