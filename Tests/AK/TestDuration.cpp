/*
 * Checks duration arithmetic, conversion and comparison at the edges of the 64-bit range. A value
 * is a signed count of seconds plus nanoseconds from 0 to 999'999'999 that count forward, so minus
 * 1.5 seconds is { -2, 500'000'000 }. Results out of range are expected to saturate, while
 * nanoseconds out of range stop the process as soon as such a value is added or subtracted.
 */
#include <AK/Time.h>
#include <ChildProcess.h>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>

static constexpr i64 I64_MAX = std::numeric_limits<i64>::max();
static constexpr i64 I64_MIN = std::numeric_limits<i64>::min();

// Compares the stored parts, so a result with the right total but the wrong split fails.
static void expect_duration(Duration actual, i64 seconds, u32 nanoseconds)
{
    EXPECT_EQ(actual.seconds_part(), seconds);
    EXPECT_EQ(actual.nanoseconds_part(), nanoseconds);
}

TEST(Duration, ArithmeticIsExactAndSaturates)
{
    struct Case {
        Duration left;
        char operation;
        Duration right;
        Duration expected;
    };
    // Saturation is judged on the exact result: 0 - I64_MIN is one second too large and becomes
    // the maximum, but -1 - I64_MIN is exactly I64_MAX and must come out unchanged. Likewise, a
    // carry from the nanoseconds alone can push I64_MAX seconds over the edge.
    Case const cases[] = {
        { { 0, 700'000'000 }, '+', { 0, 600'000'000 }, { 1, 300'000'000 } },
        { { I64_MAX, 500'000'000 }, '+', { 0, 600'000'000 }, Duration::max() },
        { { I64_MAX, 0 }, '+', { 1, 0 }, Duration::max() },
        { { 0, 600'000'000 }, '+', { I64_MAX, 500'000'000 }, Duration::max() },
        { { I64_MIN, 0 }, '+', { -1, 0 }, Duration::min() },
        { { I64_MIN, 0 }, '-', { 1, 0 }, Duration::min() },
        { { 0, 0 }, '-', { I64_MIN, 0 }, Duration::max() },
        { { 1, 0 }, '-', { 0, 1 }, { 0, 999'999'999 } },
        { { 0, 0 }, '-', { 0, 1 }, { -1, 999'999'999 } },
        { { -1, 0 }, '-', { I64_MIN, 0 }, { I64_MAX, 0 } },
        { { I64_MAX, 0 }, '-', { -1, 0 }, Duration::max() },
    };
    for (auto const& test : cases) {
        Duration result = test.operation == '+' ? test.left + test.right : test.left - test.right;
        EXPECT_EQ(result, test.expected) << test.left.seconds_part() << " " << test.operation << " " << test.right.seconds_part();
    }
}

TEST(Duration, FromTimespecNormalises)
{
    expect_duration(Duration::from_timespec({ 5, -1 }), 4, 999'999'999);
    // Minus 1.5 seconds needs two borrowed seconds: -2 + 0.5.
    expect_duration(Duration::from_timespec({ 0, -1'500'000'000 }), -2, 500'000'000);
    EXPECT_EQ(Duration::from_timespec({ I64_MAX, 1'000'000'000 }), Duration::max());
    EXPECT_EQ(Duration::from_timespec({ I64_MIN, -1'000'000'000 }), Duration::min());
    expect_duration(Duration::from_timespec({ -3, 1'500'000'000 }), -2, 500'000'000);
    // Only the low 32 bits of the nanoseconds count, as a signed value.
    expect_duration(Duration::from_timespec({ 0, 0x1'0000'0005 }), 0, 5);
}

TEST(Duration, ToNanosecondsSaturatesAtBothEnds)
{
    EXPECT_EQ(Duration(-1, 0).to_nanoseconds(), -1'000'000'000);
    EXPECT_EQ(Duration(-2, 500'000'000).to_nanoseconds(), -1'500'000'000);
    // This is exactly I64_MIN, although the seconds alone, times 1'000'000'000, already lie below
    // it; multiplying before adding the nanoseconds would overflow. The next value is one
    // nanosecond lower and saturates.
    EXPECT_EQ(Duration(-9'223'372'037, 145'224'192).to_nanoseconds(), I64_MIN);
    EXPECT_EQ(Duration(-9'223'372'037, 145'224'191).to_nanoseconds(), I64_MIN);
    EXPECT_EQ(Duration::max().to_nanoseconds(), I64_MAX);
    EXPECT_EQ(Duration(1, 5).to_nanoseconds(), 1'000'000'005);
}

TEST(Duration, ComparesSecondsThenNanoseconds)
{
    EXPECT_LT(Duration(1, 5), Duration(2, 0));
    EXPECT_LT(Duration(1, 5), Duration(1, 6));
    // This is minus one nanosecond: the sign comes from the seconds.
    EXPECT_TRUE(Duration(-1, 999'999'999).is_negative());
    EXPECT_FALSE(Duration(0, 0).is_negative());
}

TEST(Duration, BrokenNanosecondsStopTheProcess)
{
    // Building the broken value is accepted; the addition is what checks it. The two operands have
    // separate checks, and each needs its own child because the first failure ends the process.
    auto left = TestSupport::run_in_child([] { (void)(Duration(0, 1'000'000'000) + Duration(0, 0)); });
    EXPECT_EQ(left.signal, SIGILL);
    EXPECT_NE(left.standard_error.find("VERIFICATION FAILED: m_nanoseconds < 1'000'000'000 at AK/Time.cpp:"), std::string::npos) << left.standard_error;

    auto right = TestSupport::run_in_child([] { (void)(Duration(0, 0) - Duration(0, 1'000'000'000)); });
    EXPECT_EQ(right.signal, SIGILL);
    EXPECT_NE(right.standard_error.find("VERIFICATION FAILED: other.m_nanoseconds < 1'000'000'000 at AK/Time.cpp:"), std::string::npos) << right.standard_error;
}

TEST(MonotonicTime, ClocksMoveForward)
{
    auto first = MonotonicTime::now();
    auto second = MonotonicTime::now();
    // Two readings may be equal on a clock that has not ticked in between.
    EXPECT_LE(first, second);
    EXPECT_FALSE((second - first).is_negative());
    EXPECT_GT(MonotonicTime::now_coarse().nanoseconds(), 0);
}
