#pragma once

#include <AK/SecondHalf/Panic.h>
#include <cstddef>
#include <span>

namespace ak {

// The view of a pointer and a length received at a flat entry point: length
// 0 is empty whatever the pointer, a null pointer with a length is a panic.
template<typename T>
std::span<T> slice_from_raw(T* data, std::size_t length)
{
    if (length == 0)
        return {};
    if (!data)
        panic("a non-empty slice from a null pointer");
    return {data, length};
}

}
