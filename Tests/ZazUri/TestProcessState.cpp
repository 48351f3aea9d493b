/*
 * Exercises the process-wide queue of font requests and the slots for process identities, through
 * the C functions and their gfx::font wrappers. Values enter through two push functions, each of
 * which gives them its own flag, and leave through a drain callback or take_pending_font_requests.
 * One test pushes from several threads while it drains. Calls that must stop the process are made
 * through stops_verifying.
 */
#include <ExpectFailure.h>
#include <ZazUri/FFI/ProcessState.h>
#include <ZazUri/SecondHalf/font/process_state.h>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using gfx::font::PendingFontRequest;
using TestSupport::stops_verifying;

namespace {

using Drained = std::vector<PendingFontRequest>;

Drained drain()
{
    Drained drained;
    gfx_process_state_drain(&drained, [](void* context, uint64_t value, uint8_t flag) { static_cast<Drained*>(context)->push_back({value, flag}); });
    return drained;
}

// The queue lives as long as the process; each test starts it empty.
class ProcessStateQueue : public ::testing::Test {
protected:
    void SetUp() override { drain(); }
};

}

TEST_F(ProcessStateQueue, DrainsPushesInOrderWithTheirFlags)
{
    gfx_process_state_push(5);
    gfx_process_state_push_notification(7);
    EXPECT_EQ(drain(), (Drained{{5, GFX_PROCESS_STATE_REQUEST}, {7, GFX_PROCESS_STATE_NOTIFICATION}}));
    EXPECT_EQ(drain(), Drained{});
}

TEST_F(ProcessStateQueue, WhatTheCallbackPushesWaitsForTheNextDrain)
{
    gfx_process_state_push(11);
    Drained seen;
    gfx_process_state_drain(&seen, [](void* context, uint64_t value, uint8_t flag) {
        static_cast<Drained*>(context)->push_back({value, flag});
        // Were this value handed out in the same drain, the callback would push it again and the
        // drain would never end.
        gfx_process_state_push(value);
    });
    EXPECT_EQ(seen, (Drained{{11, GFX_PROCESS_STATE_REQUEST}}));
    EXPECT_EQ(drain(), (Drained{{11, GFX_PROCESS_STATE_REQUEST}}));
    EXPECT_EQ(drain(), Drained{});
}

TEST_F(ProcessStateQueue, TakesEveryValueThatThreadsPushWhileItDrains)
{
    constexpr int thread_count = 4;
    constexpr uint64_t values_per_thread = 2000;
    std::atomic<int> finished{0};
    std::vector<std::thread> pushers;
    for (int thread = 0; thread < thread_count; ++thread) {
        pushers.emplace_back([thread, &finished] {
            for (uint64_t i = 0; i < values_per_thread; ++i)
                gfx_process_state_push(thread * values_per_thread + i);
            ++finished;
        });
    }
    // One counter per value: thread 3 pushes 6000 to 7999, and the four ranges do not overlap.
    // at() throws on an id past the last one.
    std::vector<int> seen(thread_count * values_per_thread, 0);
    auto take = [&] {
        for (auto const& request : gfx::font::take_pending_font_requests())
            ++seen.at(request.id);
    };
    while (finished < thread_count)
        take();
    for (auto& pusher : pushers)
        pusher.join();
    // The last threads may push after the loop's final take, so only a take after the joins is
    // sure to see everything.
    take();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()));
}

TEST(ProcessStateRegistration, AnIdentityTakesOneSlotAndAFourthStops)
{
    // The slots are never cleared, so the whole story runs in a child.
    EXPECT_TRUE(stops_verifying(
        [] {
            // Addresses serve as identities here. The process's own and the first two of these
            // fill three slots, so the third finds none left.
            static constexpr char others[3] = {};
            bool const registered = gfx::font::register_process_state() && gfx::font::register_process_state()
                && gfx_register_process_state(&others[0]) == 1 && gfx_register_process_state(&others[1]) == 1
                && gfx_register_process_state(&others[0]) == 1 && gfx::font::register_process_state();
            // Leaves before the fourth registration, so that a refusal among the earlier ones is
            // not taken for the expected stop.
            if (!registered)
                _exit(3);
            gfx_register_process_state(&others[2]);
        },
        "false", "Libraries/ZazUri/ProcessState.cpp"));
}

TEST(ProcessStateRegistration, NullCallbackStops)
{
    EXPECT_TRUE(stops_verifying([] { gfx_process_state_drain(nullptr, nullptr); }, "callback", "Libraries/ZazUri/ProcessState.cpp"));
}
