/*
 * Checks how an event loop stops, runs queued functions and is woken, from its own thread and from
 * others. Some tests build the loop on the test thread and drive it directly with exec() or
 * pump(). Where the loop has to be asleep first, LoopThread runs it and the test acts on it
 * through loop(). Those tests make the loop quit and then collect its code with wait_for_exit(),
 * which returns only if the wake-up worked.
 */
#include "LoopThread.h"
#include <ExpectFailure.h>
#include <LibCore/EventLoop.h>
#include <LibCore/Notifier.h>
#include <LibCore/ThreadData.h>
#include <LibCore/Timer.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::LoopThread;

static bool is_readable(int fd)
{
    // The timeout of 0 makes this a snapshot, so a test can show that nothing is waiting without
    // blocking on it.
    pollfd polled{fd, POLLIN, 0};
    return poll(&polled, 1, 0) == 1 && (polled.revents & POLLIN);
}

TEST(EventLoop, QuitBeforeExecMakesExecReturnItsCodeAtOnce)
{
    Core::EventLoop loop;
    loop.quit(5);
    EXPECT_EQ(loop.exec(), 5);
    // The quit stays in force: a second exec() gives 5 again instead of waiting for events.
    EXPECT_EQ(loop.exec(), 5);
}

TEST(EventLoop, QuitFromAQueuedFunctionLetsTheIterationFinish)
{
    Core::EventLoop loop;
    bool later_entry_ran = false;
    loop.deferred_invoke([&] { loop.quit(2); });
    // Queued behind the quit, so it runs only if the loop works through its queue before exec()
    // returns.
    loop.deferred_invoke([&] { later_entry_ran = true; });
    EXPECT_EQ(loop.exec(), 2);
    EXPECT_TRUE(later_entry_ran);
    EXPECT_EQ(loop.exec(), 2);
}

TEST(EventLoop, PumpWithoutWaitingOnAnIdleLoopProcessesNothing)
{
    Core::EventLoop loop;
    EXPECT_EQ(loop.pump(Core::EventLoop::PumpMode::DontWaitForEvents), 0u);
}

TEST(EventLoop, MisuseStopsTheProcess)
{
    EXPECT_TRUE(TestSupport::stops_verifying([] {
        Core::EventLoop first;
        Core::EventLoop second;
    },
        "!current_event_loop()", "Libraries/LibCore/EventLoop.cpp"));
    EXPECT_TRUE(TestSupport::stops_verifying([] { (void)Core::EventLoop::current(); },
        "current_event_loop()", "Libraries/LibCore/EventLoop.cpp"));
}

TEST(EventLoop, QuitFromAnotherThreadEndsALoopBlockedWithoutTimers)
{
    LoopThread thread;
    // Gives the thread time to block in its poll. A quit that came earlier would be seen without
    // any wake-up.
    std::this_thread::sleep_for(50ms);
    thread.loop().quit(7);
    EXPECT_EQ(thread.wait_for_exit(), 7);
}

TEST(EventLoop, DeferredInvokeFromTheLoopsOwnThreadLeavesTheWakePipeAlone)
{
    Core::EventLoop loop;
    int wake_fd = Core::ThreadData::the().wake_pipe->read_fd();
    int runs = 0;
    loop.deferred_invoke([&] { ++runs; });
    // A thread that is posting cannot be asleep in poll at the same time, so no wake-up is
    // written.
    EXPECT_FALSE(is_readable(wake_fd));
    EXPECT_EQ(loop.pump(), 1u);
    EXPECT_EQ(runs, 1);
}

TEST(EventLoop, DeferredInvokeFromAnotherThreadWakesTheLoopAndRunsOnIt)
{
    LoopThread thread;
    std::this_thread::sleep_for(50ms);
    std::thread::id ran_on;
    thread.loop().deferred_invoke([&] {
        // Written before the quit and read by the test only after wait_for_exit(), so the two
        // accesses do not overlap.
        ran_on = std::this_thread::get_id();
        Core::EventLoop::current().quit(0);
    });
    ASSERT_EQ(thread.wait_for_exit(), 0);
    EXPECT_EQ(ran_on, thread.thread_id());
}

TEST(EventLoop, FunctionsPostedFromSeveralThreadsRunInPostingOrder)
{
    Core::EventLoop loop;
    std::vector<int> order;
    std::mutex posting;
    std::vector<int> posted;
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i) {
        posters.emplace_back([&, i] {
            // The lock covers both steps, so posted records the order of the deferred_invoke()
            // calls, whichever thread comes first.
            std::lock_guard guard{posting};
            posted.push_back(i);
            loop.deferred_invoke([&, i] { order.push_back(i); });
        });
    }
    for (auto& poster : posters)
        poster.join();
    loop.pump();
    EXPECT_EQ(order, posted);
}

TEST(EventLoop, WakeAfterTheLoopsThreadExitedWritesNowhereElse)
{
    std::unique_ptr<Core::EventLoop> loop;
    // The loop object outlives its thread, which has ended by the time join() returns.
    std::thread([&] { loop = std::make_unique<Core::EventLoop>(); }).join();

    // Descriptors freed by the exited thread would be handed out again here.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto capture = std::make_shared<int>(0);
    loop->quit(1);
    loop->deferred_invoke([capture] {});
    EXPECT_FALSE(is_readable(fds[0]));
    EXPECT_EQ(capture.use_count(), 1) << "a function posted to an exited thread is dropped";
    loop.reset();
    close(fds[0]);
    close(fds[1]);
}

TEST(EventLoop, UnregisteringFromAnotherThreadDoesNotWaitForTheOwnersPoll)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    RefPtr<Core::Notifier> notifier;
    RefPtr<Core::Timer> timer;
    LoopThread thread([&](Core::EventLoop&) {
        notifier = make_ref_counted<Core::Notifier>(fds[0], Core::Notifier::Type::Read);
        // The timer is an hour away and the pipe stays empty, so the owner's poll has no reason of
        // its own to return during the test.
        timer = Core::Timer::create(Duration::from_seconds(3600), [] {});
        timer->start();
    });
    std::this_thread::sleep_for(50ms);

    auto unregistered = std::async(std::launch::async, [&] {
        notifier->set_enabled(false);
        timer->stop();
    });
    EXPECT_EQ(unregistered.wait_for(10s), std::future_status::ready) << "unregistration waited for the owner's poll";
    // Must come before wait(): if the unregistration were stuck behind the owner's poll, this ends
    // the poll and lets the test fail instead of hanging.
    thread.loop().quit(0);
    unregistered.wait();
    EXPECT_EQ(thread.wait_for_exit(), 0);
    close(fds[0]);
    close(fds[1]);
}
