#pragma once

// Arrays that cross a flat entry point arrive as a pointer and a length. A
// null pointer stands for the empty array; with a non-zero length it is the
// caller's fault, and reading it would be.

#include <AK/SecondHalf/Panic.h>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ak {

template<typename T>
std::span<T> slice_from_raw_parts(T* data, std::size_t length, char const* file = __builtin_FILE(), std::uint32_t line = __builtin_LINE(), std::uint32_t column = AK_PANIC_CALLER_COLUMN)
{
    if (!data && length != 0)
        panic("a non-empty slice from a null pointer", file, line, column);
    return {data, length};
}

}
