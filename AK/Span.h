/*
 * Views a run of elements through a pointer and a count, so the memory must outlive the view and
 * the spans sliced from it. Indexing and slicing VERIFY their bounds, while trim shortens
 * silently. copy_trimmed_to joins trim and copy_to, so the size check in copy_to can't fail there.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/Checked.h>
#include <AK/Types.h>
#include <cstring>
#include <type_traits>

namespace AK {

// A pointer and an element count; owns nothing.
template<typename T>
class Span {
public:
    using ValueType = T;

    constexpr Span() = default;
    constexpr Span(T* values, size_t size)
        : m_values(values)
        , m_size(size)
    {
    }
    template<size_t N>
    constexpr Span(T (&values)[N])
        : m_values(values)
        , m_size(N)
    {
    }
    // Lets a Span<u8> pass where a Span<u8 const> is wanted; the reverse doesn't compile.
    template<typename U>
    requires(std::is_same_v<std::remove_const_t<T>, U>&& std::is_const_v<T>) constexpr Span(Span<U> other)
        : m_values(other.data())
        , m_size(other.size())
    {
    }

    constexpr T* data() const { return m_values; }
    constexpr size_t size() const { return m_size; }
    constexpr bool is_empty() const { return m_size == 0; }
    constexpr T* begin() const { return m_values; }
    constexpr T* end() const { return m_values + m_size; }

    T& at(size_t index) const
    {
        VERIFY(index < this->m_size);
        return m_values[index];
    }

    T& operator[](size_t index) const
    {
        VERIFY(index < this->m_size);
        return m_values[index];
    }

    Span slice(size_t start, size_t length) const
    {
        // A wrapped-around end would pass the bound check below.
        VERIFY(!Checked<size_t>::addition_would_overflow(start, length));
        // With 8 elements, slice(6, 2) ends at 8 and passes, slice(6, 3) fails, and slice(8, 0) is
        // an empty span.
        VERIFY(start + length <= size());
        return {m_values + start, length};
    }
    Span slice(size_t start) const
    {
        VERIFY(start <= size());
        return {m_values + start, m_size - start};
    }
    // Has no bound to violate: trim(10) on 4 elements gives all 4.
    Span trim(size_t length) const { return {m_values, length < m_size ? length : m_size}; }

    // Copies every element into the start of other; returns the count.
    size_t copy_to(Span<std::remove_const_t<T>> other) const
    {
        VERIFY(other.size() >= size());
        if constexpr (std::is_trivially_copyable_v<T>) {
            // An empty span may have a null pointer, which memmove doesn't accept even for a size
            // of 0. Unlike memcpy, it allows the two ranges to overlap.
            if (m_size > 0)
                std::memmove(other.data(), m_values, m_size * sizeof(T));
        } else {
            for (size_t i = 0; i < m_size; ++i)
                other.data()[i] = m_values[i];
        }
        return m_size;
    }

    // Copies as many elements as fit; returns the count.
    size_t copy_trimmed_to(Span<std::remove_const_t<T>> other) const
    {
        return trim(other.size()).copy_to(other);
    }

    bool operator==(Span const& other) const
    {
        // Compares elements, not pointers: two empty spans are equal wherever they point.
        if (m_size != other.m_size)
            return false;
        for (size_t i = 0; i < m_size; ++i) {
            if (!(m_values[i] == other.m_values[i]))
                return false;
        }
        return true;
    }

private:
    T* m_values{nullptr};
    size_t m_size{0};
};

using Bytes = Span<u8>;
using ReadonlyBytes = Span<u8 const>;

}

using AK::Bytes;
using AK::ReadonlyBytes;
using AK::Span;
