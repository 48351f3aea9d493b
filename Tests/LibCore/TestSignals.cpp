/*
 * Checks that signals raised in a process reach handlers registered with the event loop manager,
 * and that they run from the loop and not at the moment of delivery. The usual course is to create
 * a loop, register, raise, then pump once without waiting. What happened is packed into the
 * child's exit status, often as tens and units, and the parent compares one number. Where the
 * default action of a signal matters, the parent looks at the signal that ended the child.
 */
#include "LoopThread.h"
#include <ChildProcess.h>
#include <ExpectFailure.h>
#include <LibCore/EventLoop.h>
#include <LibCore/EventLoopManager.h>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using PumpMode = Core::EventLoop::PumpMode;
using TestSupport::run_in_child;

// Signal registrations bind the process to one owner thread, so every case
// runs in a child of its own; a child reports its findings as its exit status.

static Core::EventLoopManager& manager()
{
    return Core::EventLoopManager::the();
}

TEST(Signals, DeliveriesBetweenTwoWaitsAreAllHandledInOneDispatch)
{
    auto outcome = run_in_child([] {
        Core::EventLoop loop;
        int calls = 0;
        manager().register_signal(SIGUSR1, [&](int signal_number) {
            if (signal_number == SIGUSR1)
                ++calls;
        });
        // raise() returns only after the delivery to this thread, so all three have been noted
        // before the pump starts.
        for (int i = 0; i < 3; ++i)
            raise(SIGUSR1);
        loop.pump(PumpMode::DontWaitForEvents);
        int calls_in_first_dispatch = calls;
        loop.pump(PumpMode::DontWaitForEvents);
        // Three calls in the first pump and none in the second give 3 * 10 + 3 = 33. Merged
        // deliveries would give 11, and a repeated dispatch 36.
        _exit(calls_in_first_dispatch * 10 + calls);
    });
    EXPECT_EQ(outcome.exit_status, 33);
}

TEST(Signals, HandlersRunOnTheOwnersLoopWhenAnotherThreadIsSignalled)
{
    auto outcome = run_in_child([] {
        Core::EventLoop loop;
        std::thread::id handled_on;
        manager().register_signal(SIGUSR2, [&](int) {
            handled_on = std::this_thread::get_id();
            loop.quit(3);
        });
        // The pause gives the loop time to fall asleep, so the signal has to wake it. kill()
        // addresses the process, so the kernel may deliver it on either thread.
        std::thread sender([] {
            usleep(50'000);
            kill(getpid(), SIGUSR2);
        });
        // If the handler never quits the loop, SIGALRM ends the child after 20 seconds and the
        // test fails instead of hanging.
        alarm(20);
        int code = loop.exec();
        sender.join();
        _exit(handled_on == std::this_thread::get_id() ? code : 1);
    });
    EXPECT_EQ(outcome.exit_status, 3);
}

TEST(Signals, ChangesMadeByAHandlerApplyAfterTheDispatch)
{
    auto outcome = run_in_child([] {
        Core::EventLoop loop;
        int self_removing_calls = 0;
        int added_calls = 0;
        u32 self_removing_id = 0;
        // The id is known only after registration returns, so the lambda captures the variable by
        // reference and reads it when it runs.
        self_removing_id = manager().register_signal(SIGUSR1, [&](int) {
            ++self_removing_calls;
            manager().unregister_signal(self_removing_id);
            manager().register_signal(SIGUSR1, [&](int) { ++added_calls; });
        });
        raise(SIGUSR1);
        loop.pump(PumpMode::DontWaitForEvents);
        // The handler added during the dispatch must not see the signal being dispatched. It gets
        // its first call from the second raise below.
        if (self_removing_calls != 1 || added_calls != 0)
            _exit(1);
        raise(SIGUSR1);
        loop.pump(PumpMode::DontWaitForEvents);
        _exit(self_removing_calls == 1 && added_calls == 1 ? 0 : 2);
    });
    EXPECT_EQ(outcome.exit_status, 0);
}

TEST(Signals, AHandlerThatRemovedItselfLeavesTheSignalCaught)
{
    auto outcome = run_in_child([] {
        Core::EventLoop loop;
        u32 id = 0;
        id = manager().register_signal(SIGUSR1, [&](int) { manager().unregister_signal(id); });
        raise(SIGUSR1);
        loop.pump(PumpMode::DontWaitForEvents);
        // Still caught and counted: the default action would end the process.
        raise(SIGUSR1);
        loop.pump(PumpMode::DontWaitForEvents);
    });
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exit_status, 0);
}

TEST(Signals, RemovingTheOnlyHandlerRestoresThePreviousDisposition)
{
    auto outcome = run_in_child([] {
        Core::EventLoop loop;
        auto id = manager().register_signal(SIGUSR1, [](int) {});
        // No handler is left for the signal, so the next raise meets the default action of
        // SIGUSR1, which ends the process.
        manager().unregister_signal(id);
        raise(SIGUSR1);
    });
    EXPECT_EQ(outcome.signal, SIGUSR1);
}

TEST(Signals, AForkedChildCountsNothingUntilItRegistersItself)
{
    auto outcome = run_in_child([] {
        Core::EventLoop loop;
        int parent_calls = 0;
        manager().register_signal(SIGUSR1, [&](int) { ++parent_calls; });
        auto child = run_in_child([&] {
            // Caught by the inherited handler, which ignores it in a child.
            raise(SIGUSR1);
            loop.pump(PumpMode::DontWaitForEvents);
            int child_calls = 0;
            manager().register_signal(SIGUSR2, [&](int) { ++child_calls; });
            raise(SIGUSR2);
            loop.pump(PumpMode::DontWaitForEvents);
            // The expected value is 0 * 10 + 1 = 1. A SIGUSR1 counted in the forked child would
            // make it 11.
            _exit(parent_calls * 10 + child_calls);
        });
        _exit(child.exit_status);
    });
    EXPECT_EQ(outcome.exit_status, 1);
}

TEST(Signals, MisuseStopsTheProcess)
{
    // The two values sit just outside the valid range: 0 fails the first half of the condition,
    // and 65, which is NSIG on Linux, fails the second.
    for (int signal_number : {0, 65}) {
        EXPECT_TRUE(TestSupport::stops_verifying([&] {
            Core::EventLoop loop;
            manager().register_signal(signal_number, [](int) {});
        },
            "signal_number > 0 && signal_number < NSIG", "Libraries/LibCore/SignalHandlers.cpp"))
            << signal_number;
    }
    EXPECT_TRUE(TestSupport::stops_verifying([] { manager().unregister_signal(0); },
        "handler_id != 0", "Libraries/LibCore/SignalHandlers.cpp"));
    EXPECT_TRUE(TestSupport::stops_verifying([] {
        // The first registration makes this thread the owner, so the one from the second thread
        // finds another thread's wake pipe in place.
        manager().register_signal(SIGUSR1, [](int) {});
        std::thread([] { manager().register_signal(SIGUSR2, [](int) {}); }).join();
    },
        "s_signal_wake_pipe_write_fd.load(AK::memory_order_acquire) == thread_data.wake_pipe->write_fd()", "Libraries/LibCore/SignalHandlers.cpp"));
}
