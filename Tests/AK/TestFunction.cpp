/*
 * Exercises the owning callable wrapper: where its captured state is stored, how arguments and
 * results pass through it, when that state is destroyed, and which uses stop the process. Storage
 * is judged by counting allocations, lifetime by the live count that Tracked objects share. That
 * count has to be back at zero when a test ends, or a later test would start from a wrong number.
 */
#include <AK/Function.h>
#include <AllocationCounting.h>
#include <ExpectFailure.h>
#include <Tracked.h>
#include <gtest/gtest.h>
#include <string>

using TestSupport::AllocationCounter;
using TestSupport::stops_verifying;
using TestSupport::Tracked;

namespace {

template<size_t capture_size>
struct Capture {
    u8 bytes[capture_size]{};
};

template<size_t capture_size>
size_t allocations_for_capture()
{
    Capture<capture_size> capture;
    // Started after the capture exists, so what it counts comes from building, calling and moving
    // the function.
    AllocationCounter counter;
    Function<size_t()> function = [capture] { return sizeof(capture); };
    EXPECT_EQ(function(), capture_size);
    Function<size_t()> moved = std::move(function);
    EXPECT_FALSE(function);
    EXPECT_EQ(moved(), capture_size);
    return counter.count();
}

}

TEST(Function, WrappersUpTo32BytesStayInline)
{
    // The wrapper is the dispatch pointer followed by the captured state.
    EXPECT_EQ(allocations_for_capture<8>(), 0u);
    // With 8-byte pointers, 8 + 24 = 32 bytes just fits inline; the next case needs 8 + 32 = 40
    // and costs one allocation, which the move doesn't repeat.
    EXPECT_EQ(allocations_for_capture<24>(), 0u);
    EXPECT_EQ(allocations_for_capture<32>(), 1u);
    EXPECT_EQ(allocations_for_capture<48>(), 1u);
}

TEST(Function, PassesArgumentsAndResults)
{
    Function<std::string(std::string&&, int)> function = [suffix = std::string("!")](std::string&& text, int count) {
        std::string result;
        for (int i = 0; i < count; ++i)
            result += text;
        return result + suffix;
    };
    EXPECT_EQ(function("ab", 2), "abab!");

    int (*null_pointer)() = nullptr;
    Function<int()> from_null_pointer = null_pointer;
    EXPECT_FALSE(from_null_pointer);
}

TEST(Function, ClearingInsideItsCallWaitsForTheOutermostCallToEnd)
{
    Function<void(int)> function;
    bool state_alive_after_clear = false;
    // Depths 0 and 1 call the function again and depth 2 clears it. Both outer calls then still
    // read tracked, so the state must outlive the assignment although the function already tests
    // as empty.
    function = [&, tracked = Tracked{1}](int depth) {
        if (depth < 2) {
            function(depth + 1);
            state_alive_after_clear = tracked.value == 1 && Tracked::live == 1;
            return;
        }
        function = nullptr;
        EXPECT_FALSE(function);
    };
    EXPECT_EQ(Tracked::live, 1);
    function(0);
    EXPECT_TRUE(state_alive_after_clear);
    EXPECT_EQ(Tracked::live, 0);

    // Cleared, it may take a new callable.
    function = [](int) {};
    function(0);
}

TEST(Function, CapturedStateDiesWithTheFunction)
{
    {
        Function<void()> small = [tracked = Tracked{1}] {};
        Function<void()> large = [tracked = Tracked{2}, capture = Capture<64>{}] {};
        EXPECT_EQ(Tracked::live, 2);
        // Tracked{1} dies with the replaced callable, leaving Tracked{2} as the one live object.
        small = std::move(large);
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Function, MisuseStops)
{
    EXPECT_TRUE(stops_verifying([] { Function<void()> empty; empty(); }, "wrapper", "AK/Function.h"));
    EXPECT_TRUE(stops_verifying([] {
        Function<void()> function;
        function = [&] { function = [] {}; };
        function();
    },
        "m_call_nesting_level == 0", "AK/Function.h"));
    EXPECT_TRUE(stops_verifying([] {
        Function<void()> function;
        function = [&] { function = Function<void()>{[] {}}; };
        function();
    },
        "m_call_nesting_level == 0 && other.m_call_nesting_level == 0", "AK/Function.h"));
    EXPECT_TRUE(stops_verifying([] {
        auto* function = new Function<void()>;
        *function = [function] { delete function; };
        (*function)();
    },
        "may_defer || !called_from_inside_function", "AK/Function.h"));
}
