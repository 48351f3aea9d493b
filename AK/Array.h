/*
 * Wraps a C array so that it can be copied, compared and iterated as one value. Both index
 * operators go through at(), which ends the process on an index past the last element, while
 * data(), begin(), end() and span() hand out the storage with no check of their own.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/Span.h>
#include <AK/Types.h>

namespace AK {

// A fixed number of elements stored inline, with checked access.
template<typename T, size_t Size>
struct Array {
    static_assert(Size > 0);

    using ValueType = T;

    static constexpr size_t size() { return Size; }

    constexpr T* data() { return m_elements; }
    constexpr T const* data() const { return m_elements; }

    constexpr T* begin() { return m_elements; }
    constexpr T* end() { return m_elements + Size; }
    constexpr T const* begin() const { return m_elements; }
    constexpr T const* end() const { return m_elements + Size; }

    constexpr Span<T> span() { return {m_elements, Size}; }
    constexpr Span<T const> span() const { return {m_elements, Size}; }

    constexpr T const& at(size_t index) const
    {
        VERIFY(index < size());
        return m_elements[index];
    }

    constexpr T& at(size_t index)
    {
        VERIFY(index < size());
        return m_elements[index];
    }

    constexpr T const& operator[](size_t index) const { return at(index); }
    constexpr T& operator[](size_t index) { return at(index); }

    constexpr void fill(T const& value)
    {
        for (auto& element : m_elements)
            element = value;
    }

    constexpr bool operator==(Array const&) const = default;

    // Public so that the array stays an aggregate: Array<int, 3> { 1, 2, 3 }.
    T m_elements[Size];
};

// Takes the type from the first element and the size from the count: for Array { 1, 2, 3 } the
// pack holds two, plus one gives Array<int, 3>.
template<typename T, typename... Ts>
Array(T, Ts...) -> Array<T, sizeof...(Ts) + 1>;

}

using AK::Array;
