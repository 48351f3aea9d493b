#pragma once

#include <AK/Assertions.h>
#include <AK/Checked.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>

// Turns the pointer-and-length arguments of a flat entry point into views.
// A length of 0 is empty text whatever the pointer; a null pointer with a
// length is a caller error, and so is a range that wraps around.
namespace AK::FFI {

inline StringView text_from_ffi(char const* data, size_t length)
{
    VERIFY(data != nullptr || length == 0);
    if (length == 0)
        return {};
    return {data, length};
}

inline Span<u16 const> units_from_ffi(u16 const* data, size_t length)
{
    VERIFY(data != nullptr || length == 0);
    if (length == 0)
        return {};
    Checked<FlatPtr> end = reinterpret_cast<FlatPtr>(data);
    end += Checked<FlatPtr>(length) * sizeof(u16);
    VERIFY(!end.has_overflow());
    return {data, length};
}

inline ReadonlyBytes bytes_from_ffi(u8 const* data, size_t length)
{
    auto text = text_from_ffi(reinterpret_cast<char const*>(data), length);
    return {text.bytes(), text.length()};
}

}
