/*
 * Does integer arithmetic that records overflow, so that a chain of operations can be tested once
 * at its end. The flag is only ever added to by the operators, and callers ask has_overflow()
 * before value().
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/Types.h>
#include <type_traits>

namespace AK {

// An integer that remembers whether any operation on it overflowed. Reading
// the value of an overflowed one is a broken invariant.
template<typename T>
requires(std::is_integral_v<T>) class Checked {
public:
    constexpr Checked() = default;
    // Implicit, so plain integers can stand as operands of the operators below.
    constexpr Checked(T value)
        : m_value(value)
    {
    }

    constexpr bool has_overflow() const { return m_overflow; }

    constexpr T value() const
    {
        VERIFY(!m_overflow);
        return m_value;
    }

    constexpr T value_unchecked() const { return m_value; }

    constexpr Checked& operator+=(Checked const& other)
    {
        // The non-short-circuit | makes the addition run even if other has already overflowed. For
        // an 8-bit unsigned T, 250 + 10 stores the wrapped 4 and sets the flag, and a later += 1
        // stores 5 with the flag still set.
        m_overflow |= other.m_overflow | __builtin_add_overflow(m_value, other.m_value, &m_value);
        return *this;
    }

    constexpr Checked& operator-=(Checked const& other)
    {
        m_overflow |= other.m_overflow | __builtin_sub_overflow(m_value, other.m_value, &m_value);
        return *this;
    }

    constexpr Checked& operator*=(Checked const& other)
    {
        m_overflow |= other.m_overflow | __builtin_mul_overflow(m_value, other.m_value, &m_value);
        return *this;
    }

    friend constexpr Checked operator+(Checked a, Checked const& b) { return a += b; }
    friend constexpr Checked operator-(Checked a, Checked const& b) { return a -= b; }
    friend constexpr Checked operator*(Checked a, Checked const& b) { return a *= b; }

    template<typename U, typename V>
    static constexpr bool addition_would_overflow(U a, V b)
    {
        // The exact result is tested against T, not against U or V: with an 8-bit unsigned T, 200
        // + 100 overflows.
        T result;
        return __builtin_add_overflow(a, b, &result);
    }

    template<typename U, typename V>
    static constexpr bool multiplication_would_overflow(U a, V b)
    {
        T result;
        return __builtin_mul_overflow(a, b, &result);
    }

private:
    T m_value{};
    bool m_overflow{false};
};

}

using AK::Checked;
