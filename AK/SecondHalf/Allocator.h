/*
 * Adapts a pair of C allocation functions to the standard allocator interface and builds the
 * vector and string types on it. Containers never see a null block, since allocate() either
 * returns storage or panics.
 */
#pragma once

// The second half's memory comes from the first half's allocator. An
// allocation that fails is a panic.

#include <AK/FFI/Memory.h>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace ak {

[[noreturn]] void panic_allocation_failed(std::size_t size);

template<typename T>
struct Allocator {
    using value_type = T;

    Allocator() = default;
    template<typename U>
    Allocator(Allocator<U> const&)
    {
    }

    T* allocate(std::size_t count)
    {
        // Guards the multiplication below: with a 64-bit size_t and 8-byte elements, a count of
        // 2^61 would wrap to 0 bytes.
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            panic_allocation_failed(std::numeric_limits<std::size_t>::max());
        void* block = ak_ffi_alloc(count * sizeof(T), alignof(T));
        if (!block)
            panic_allocation_failed(count * sizeof(T));
        return static_cast<T*>(block);
    }

    // Passes the same alignment as allocate() did; the count is not needed.
    void deallocate(T* block, std::size_t) { ak_ffi_dealloc(block, alignof(T)); }

    // With no state, any instance can free another's block, so containers may hand over buffers
    // when moved.
    template<typename U>
    bool operator==(Allocator<U> const&) const
    {
        return true;
    }
};

template<typename T>
using Vector = std::vector<T, Allocator<T>>;

using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;

}
