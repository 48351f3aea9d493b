/*
 * Drives Core::Timer through a real event loop, with callbacks that count or record their firings.
 * Most tests use a zero interval and a pump that does not wait, so that one pump is one loop
 * iteration and the result does not hang on the speed of the machine. Where order within an
 * iteration matters, a deferred call is queued before the pump and so runs ahead of the timer's
 * delivery. The last test expects failed verifications and runs its code apart from the test
 * process.
 */
#include <ExpectFailure.h>
#include <LibCore/EventLoop.h>
#include <LibCore/Timer.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using PumpMode = Core::EventLoop::PumpMode;

TEST(Timer, RepeatingTimerBlockedPastSeveralPeriodsFiresOnceThenAFullIntervalLater)
{
    Core::EventLoop loop;
    std::vector<MonotonicTime> firings;
    // The first firing comes from the pump below and the second from exec(), which returns because
    // the callback quits the loop then.
    auto timer = Core::Timer::create(Duration::from_milliseconds(100), [&] {
        firings.push_back(MonotonicTime::now());
        if (firings.size() == 2)
            loop.quit(0);
    });
    timer->start();
    // Deadlines at 100, 200 and 300 ms pass while nothing runs the loop, so three periods are
    // overdue when the pump starts.
    std::this_thread::sleep_for(350ms);

    auto const late_wait_started = MonotonicTime::now();
    loop.pump();
    EXPECT_EQ(firings.size(), 1u) << "missed periods are not made up";
    loop.exec();
    ASSERT_EQ(firings.size(), 2u);
    // The next deadline counts from the late wait, which began after
    // late_wait_started; a loaded machine only makes the gap longer.
    EXPECT_GE((firings[1] - late_wait_started).to_nanoseconds(), Duration::from_milliseconds(100).to_nanoseconds());
}

TEST(Timer, ZeroIntervalTimerFiresOncePerIteration)
{
    Core::EventLoop loop;
    int firings = 0;
    auto timer = Core::Timer::create(Duration::zero(), [&] { ++firings; });
    timer->start();
    for (int iteration = 1; iteration <= 5; ++iteration) {
        // A zero interval is due again at once, yet the timer must wait for the next pump;
        // otherwise a single pump could go on firing it without end.
        loop.pump(PumpMode::DontWaitForEvents);
        EXPECT_EQ(firings, iteration);
    }
}

TEST(Timer, EqualDeadlinesFireInSchedulingOrder)
{
    Core::EventLoop loop;
    std::string order;
    auto first = Core::Timer::create(Duration::zero(), [&] { order += 'a'; });
    auto second = Core::Timer::create(Duration::zero(), [&] { order += 'b'; });
    first->start();
    second->start();
    for (int iteration = 0; iteration < 4; ++iteration)
        loop.pump(PumpMode::DontWaitForEvents);
    // Each iteration contributes one "ab". Both timers are scheduled anew after firing, and that
    // must not swap them.
    EXPECT_EQ(order, "abababab");
}

TEST(Timer, StopAndStartInOneIterationDropsTheStaleDelivery)
{
    Core::EventLoop loop;
    int firings = 0;
    auto timer = Core::Timer::create(Duration::zero(), [&] { ++firings; });
    timer->start();
    // Queued ahead of the timer's delivery in the same iteration.
    loop.deferred_invoke([&] {
        timer->stop();
        timer->start();
    });
    // The timer is due, but its delivery belongs to the start that the deferred call has
    // cancelled. The restarted timer has to wait for the second pump, so the count goes 0, then 1.
    loop.pump(PumpMode::DontWaitForEvents);
    EXPECT_EQ(firings, 0);
    loop.pump(PumpMode::DontWaitForEvents);
    EXPECT_EQ(firings, 1);
}

TEST(Timer, DeliveryToADestroyedTimerIsSkipped)
{
    Core::EventLoop loop;
    int firings = 0;
    // A nullable pointer, so that the deferred call can drop the only reference before the timer's
    // delivery is reached.
    RefPtr<Core::Timer> timer = Core::Timer::create(Duration::zero(), [&] { ++firings; });
    timer->start();
    loop.deferred_invoke([&] { timer = nullptr; });
    // The deferred call and the timer's delivery both count as processed, although the second
    // finds its receiver gone.
    EXPECT_EQ(loop.pump(PumpMode::DontWaitForEvents), 2u);
    EXPECT_EQ(firings, 0);
}

TEST(Timer, StartAndStopAreIdempotent)
{
    Core::EventLoop loop;
    int firings = 0;
    auto timer = Core::Timer::create(Duration::zero(), [&] { ++firings; });
    timer->start();
    // Starting an active timer must not schedule it twice: the pump below still counts one firing.
    timer->start();
    loop.pump(PumpMode::DontWaitForEvents);
    EXPECT_EQ(firings, 1);
    timer->stop();
    timer->stop();
    EXPECT_FALSE(timer->is_active());
    loop.pump(PumpMode::DontWaitForEvents);
    EXPECT_EQ(firings, 1);
}

TEST(Timer, SingleShotTimerStopsAfterItsFirstFiring)
{
    Core::EventLoop loop;
    int firings = 0;
    auto timer = Core::Timer::create(Duration::zero(), [&] { ++firings; });
    // Set before start(). The first of the three pumps fires the timer, and it becomes inactive
    // without a call to stop().
    timer->set_single_shot(true);
    timer->start();
    for (int iteration = 0; iteration < 3; ++iteration)
        loop.pump(PumpMode::DontWaitForEvents);
    EXPECT_EQ(firings, 1);
    EXPECT_FALSE(timer->is_active());
}

TEST(Timer, NewIntervalTakesEffectAfterTheNextFiring)
{
    Core::EventLoop loop;
    int firings = 0;
    auto timer = Core::Timer::create(Duration::zero(), [&] { ++firings; });
    timer->start();
    // The timer is already scheduled with its zero interval, so the first pump still fires it.
    // Only the rescheduling after that uses the hour, which leaves the second pump nothing to
    // fire.
    timer->set_interval(Duration::from_seconds(3600));
    loop.pump(PumpMode::DontWaitForEvents);
    loop.pump(PumpMode::DontWaitForEvents);
    EXPECT_EQ(firings, 1);
    EXPECT_TRUE(timer->is_active());
}

TEST(Timer, MisuseStopsTheProcess)
{
    auto outcome = TestSupport::run_in_child([] {
        Core::EventLoop loop;
        auto timer = Core::Timer::create(Duration::from_seconds(1), [] {});
        // Unlike start(), which tolerates a repeated call, start_timer() stops the process when
        // the receiver already has a timer, hence the child.
        timer->start_timer(Duration::from_seconds(1));
        timer->start_timer(Duration::from_seconds(1));
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_NE(outcome.standard_error.find("Timer 0x"), std::string::npos) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find(" already has a timer!\n"), std::string::npos) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: false at Libraries/LibCore/EventReceiver.cpp:"), std::string::npos) << outcome.standard_error;

    EXPECT_TRUE(TestSupport::stops_verifying([] {
        Core::EventLoop loop;
        Core::Timer::create(Duration::from_milliseconds(-1), [] {})->start();
    },
        "!interval.is_negative()", "Libraries/LibCore/EventLoopTimer.cpp"));
}
