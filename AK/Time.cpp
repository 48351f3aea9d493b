/*
 * Converts between Duration and other time units, does its saturating arithmetic and reads the
 * monotonic clocks. Each conversion into a Duration brings the nanoseconds into 0 to 999,999,999
 * by moving whole seconds into the seconds field, and the arithmetic relies on that range. A clock
 * reading passes through from_timespec and is then wrapped as a MonotonicTime.
 */
#include <AK/Time.h>

namespace AK {

static constexpr i64 nanoseconds_per_second = Duration::nanoseconds_per_second;

Duration Duration::from_timespec(timespec const& time)
{
    i64 seconds = time.tv_sec;
    i64 nanoseconds = static_cast<i32>(static_cast<u32>(time.tv_nsec));

    i64 carry = nanoseconds / nanoseconds_per_second;
    i64 remainder = nanoseconds - carry * nanoseconds_per_second;
    // Division rounds toward zero, so a negative remainder borrows one second to reach the floor
    // form.
    if (remainder < 0) {
        carry -= 1;
        remainder += nanoseconds_per_second;
    }

    // With opposite signs, or zero seconds, the sum cannot overflow; only the other case needs the
    // checked addition.
    if ((seconds <= 0 && 0 < carry) || (carry < 0 && 0 <= seconds)) {
        seconds += carry;
    } else if (__builtin_add_overflow(seconds, carry, &seconds)) {
        // Tests the input's sign because the failed addition has already overwritten seconds.
        return time.tv_sec >= 0 ? max() : min();
    }
    return { seconds, static_cast<u32>(remainder) };
}

Duration Duration::from_milliseconds(i64 milliseconds)
{
    // The remainder keeps the sign of the input, and from_timespec normalizes it: -1500 becomes -1
    // s and -500,000,000 ns, then -2 s and 500,000,000 ns.
    return from_timespec({ .tv_sec = milliseconds / 1000, .tv_nsec = (milliseconds % 1000) * 1'000'000 });
}

Duration Duration::from_nanoseconds(i64 nanoseconds)
{
    i64 seconds = nanoseconds / nanoseconds_per_second;
    i64 remainder = nanoseconds % nanoseconds_per_second;
    if (remainder < 0) {
        seconds -= 1;
        remainder += nanoseconds_per_second;
    }
    return { seconds, static_cast<u32>(remainder) };
}

i64 Duration::to_nanoseconds() const
{
    VERIFY(m_nanoseconds < 1'000'000'000);
    i64 result;
    if (m_seconds >= 0) {
        if (__builtin_mul_overflow(m_seconds, nanoseconds_per_second, &result)
            || __builtin_add_overflow(result, static_cast<i64>(m_nanoseconds), &result))
            return std::numeric_limits<i64>::max();
        return result;
    }
    // Multiplying one second less and taking it off afterwards keeps the intermediate in range
    // near the minimum. INT64_MIN nanoseconds is stored as -9223372037 s and 145224192 ns, and
    // -9223372037 times a billion would already overflow.
    if (__builtin_mul_overflow(m_seconds + 1, nanoseconds_per_second, &result)
        || __builtin_add_overflow(result, static_cast<i64>(m_nanoseconds) - nanoseconds_per_second, &result))
        return std::numeric_limits<i64>::min();
    return result;
}

i64 Duration::to_milliseconds_rounded_up() const
{
    i64 nanoseconds = to_nanoseconds();
    i64 milliseconds = nanoseconds / 1'000'000;
    // Division has already rounded negative values up, so only a positive remainder adds one:
    // 1,500,000 ns gives 2 and -1,500,000 ns gives -1.
    if (nanoseconds % 1'000'000 > 0)
        ++milliseconds;
    return milliseconds;
}

timespec Duration::to_timespec() const
{
    VERIFY(m_nanoseconds < 1'000'000'000);
    return { .tv_sec = m_seconds, .tv_nsec = m_nanoseconds };
}

Duration Duration::operator+(Duration const& other) const
{
    VERIFY(m_nanoseconds < 1'000'000'000);
    VERIFY(other.m_nanoseconds < 1'000'000'000);

    i64 this_seconds = m_seconds;
    i64 other_seconds = other.m_seconds;
    // Two parts below a billion sum to less than two billion, which fits u32 and carries one
    // second at most.
    u32 nanoseconds = m_nanoseconds + other.m_nanoseconds;
    if (nanoseconds >= nanoseconds_per_second) {
        nanoseconds -= nanoseconds_per_second;
        // The carry goes to whichever operand can take it without overflowing, so the maximum plus
        // a negative span still gives an exact result.
        if (this_seconds != std::numeric_limits<i64>::max())
            ++this_seconds;
        else if (other_seconds != std::numeric_limits<i64>::max())
            ++other_seconds;
        else
            return max();
    }

    i64 seconds;
    // Overflow needs operands of the same sign, so one sign picks the end of the range.
    if (__builtin_add_overflow(this_seconds, other_seconds, &seconds))
        return this_seconds >= 0 ? max() : min();
    return { seconds, nanoseconds };
}

Duration Duration::operator-(Duration const& other) const
{
    VERIFY(m_nanoseconds < 1'000'000'000);
    VERIFY(other.m_nanoseconds < 1'000'000'000);

    u32 nanoseconds = m_nanoseconds;
    // The borrow goes into the subtrahend, which keeps INT64_MIN on the right
    // from overflowing before the final subtraction.
    __int128 subtrahend = other.m_seconds;
    if (nanoseconds < other.m_nanoseconds) {
        nanoseconds += nanoseconds_per_second;
        subtrahend += 1;
    }
    nanoseconds -= other.m_nanoseconds;

    __int128 seconds = static_cast<__int128>(m_seconds) - subtrahend;
    if (seconds > std::numeric_limits<i64>::max())
        return max();
    if (seconds < std::numeric_limits<i64>::min())
        return min();
    return { static_cast<i64>(seconds), nanoseconds };
}

static MonotonicTime read_clock(clockid_t clock)
{
    timespec time {};
    (void)clock_gettime(clock, &time);
    return MonotonicTime::from_offset(Duration::from_timespec(time));
}

MonotonicTime MonotonicTime::now() { return read_clock(CLOCK_MONOTONIC); }
// The coarse clock trades resolution for a cheaper read.
MonotonicTime MonotonicTime::now_coarse() { return read_clock(CLOCK_MONOTONIC_COARSE); }

}
