#pragma once

#include <AK/StdLibExtras.h>
#include <AK/Types.h>
#include <cstring>
#include <new>
#include <type_traits>

namespace AK {

// Moves and copies runs of elements into raw storage. Plain elements travel
// as bytes; others are constructed one by one.
template<typename T>
class TypedTransfer {
public:
    // Relocates count elements: each destination slot is constructed from its
    // source, which is destroyed right after. The runs may overlap.
    static void move(T* destination, T* source, size_t count)
    {
        if (count == 0 || destination == source)
            return;
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(destination), source, count * sizeof(T));
        } else if (destination < source) {
            for (size_t i = 0; i < count; ++i)
                relocate(destination + i, source + i);
        } else {
            for (size_t i = count; i > 0; --i)
                relocate(destination + i - 1, source + i - 1);
        }
    }

    // Copy-constructs count elements into raw, non-overlapping storage.
    static void copy(T* destination, T const* source, size_t count)
    {
        if (count == 0)
            return;
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(static_cast<void*>(destination), source, count * sizeof(T));
        } else {
            for (size_t i = 0; i < count; ++i)
                new (destination + i) T(source[i]);
        }
    }

private:
    static void relocate(T* destination, T* source)
    {
        new (destination) T(AK::move(*source));
        source->~T();
    }
};

}

using AK::TypedTransfer;
