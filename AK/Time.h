/*
 * Represents time spans and points on the monotonic clock with the same pair of seconds and
 * nanoseconds. A MonotonicTime wraps a Duration counted from the clock's origin, so adding a span
 * gives another point, subtracting two points gives a span, and both inherit the saturation of
 * Duration. Ordering and equality work field by field, which is correct only while the nanoseconds
 * stay below one second.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/Types.h>
#include <compare>
#include <limits>
#include <time.h>

namespace AK {

// A signed time span: whole seconds (the floor) and nanoseconds within the
// second. Arithmetic saturates at the ends of the range instead of wrapping.
class Duration {
public:
    static constexpr u32 nanoseconds_per_second = 1'000'000'000;

    constexpr Duration() = default;
    // Stores both parts as given, without normalizing; the caller must pass nanoseconds below
    // 1,000,000,000.
    constexpr Duration(i64 seconds, u32 nanoseconds)
        : m_seconds(seconds)
        , m_nanoseconds(nanoseconds)
    {
    }

    static constexpr Duration min() { return { std::numeric_limits<i64>::min(), 0 }; }
    static constexpr Duration max() { return { std::numeric_limits<i64>::max(), nanoseconds_per_second - 1 }; }
    static constexpr Duration zero() { return {}; }

    static Duration from_timespec(timespec const&);
    static Duration from_seconds(i64 seconds) { return { seconds, 0 }; }
    static Duration from_milliseconds(i64 milliseconds);
    static Duration from_nanoseconds(i64 nanoseconds);

    // The seconds are the floor, so their sign settles it: -1 ns is stored as -1 s and 999,999,999
    // ns.
    bool is_negative() const { return m_seconds < 0; }
    bool is_zero() const { return m_seconds == 0 && m_nanoseconds == 0; }

    // Returns the floor, not the truncated value: for -1.5 s this is -2 and nanoseconds_part is
    // 500,000,000.
    i64 seconds_part() const
    {
        VERIFY(m_nanoseconds < 1'000'000'000);
        return m_seconds;
    }
    u32 nanoseconds_part() const { return m_nanoseconds; }

    // Saturates at the limits of i64, which are reached at about 292 years either way.
    i64 to_nanoseconds() const;
    // Rounded up, so a poll never wakes before its deadline.
    i64 to_milliseconds_rounded_up() const;
    timespec to_timespec() const;

    Duration operator+(Duration const&) const;
    Duration operator-(Duration const&) const;
    Duration& operator+=(Duration const& other) { return *this = *this + other; }
    Duration& operator-=(Duration const& other) { return *this = *this - other; }

    constexpr bool operator==(Duration const&) const = default;
    constexpr std::strong_ordering operator<=>(Duration const& other) const
    {
        // The nanoseconds count upward even in negative spans, so they can break a tie directly:
        // -1.5 s (-2, 500,000,000) sorts before -1.2 s (-2, 800,000,000).
        if (auto order = m_seconds <=> other.m_seconds; order != 0)
            return order;
        return m_nanoseconds <=> other.m_nanoseconds;
    }

private:
    i64 m_seconds { 0 };
    u32 m_nanoseconds { 0 };
};

// A point on the kernel's monotonic clock.
class MonotonicTime {
public:
    constexpr MonotonicTime() = default;

    static MonotonicTime now();
    static MonotonicTime now_coarse();
    static MonotonicTime from_offset(Duration offset) { return MonotonicTime { offset }; }

    Duration offset_from_origin() const { return m_offset; }
    i64 nanoseconds() const { return m_offset.to_nanoseconds(); }

    MonotonicTime operator+(Duration const& duration) const { return MonotonicTime { m_offset + duration }; }
    Duration operator-(MonotonicTime const& other) const { return m_offset - other.m_offset; }

    constexpr bool operator==(MonotonicTime const&) const = default;
    constexpr std::strong_ordering operator<=>(MonotonicTime const&) const = default;

private:
    // Private, so a bare Duration becomes a point only through the named from_offset.
    explicit constexpr MonotonicTime(Duration offset)
        : m_offset(offset)
    {
    }

    Duration m_offset;
};

}

using AK::Duration;
using AK::MonotonicTime;
