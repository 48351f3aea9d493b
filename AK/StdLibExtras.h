/*
 * Brings a few std utilities into AK and adds comparison helpers and a compile-time test for
 * whether a type is in a list.
 */
#pragma once

#include <AK/Assertions.h>
#include <type_traits>
#include <utility>

namespace AK {

using std::exchange;
using std::forward;
using std::move;
using std::swap;

/* On a tie a is returned, as in max. The result refers to an argument, so it mustn't outlive a
   temporary. */
template<typename T>
constexpr T const& min(T const& a, T const& b)
{
    return b < a ? b : a;
}

template<typename T>
constexpr T const& max(T const& a, T const& b)
{
    return a < b ? b : a;
}

template<typename T>
constexpr T clamp(T const& value, T const& min, T const& max)
{
    VERIFY(max >= min);
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

template<typename T, typename... Ts>
inline constexpr bool IsOneOf = (std::is_same_v<T, Ts> || ...);

}

using AK::clamp;
using AK::exchange;
using AK::forward;
using AK::IsOneOf;
using AK::max;
using AK::min;
using AK::move;
using AK::swap;
