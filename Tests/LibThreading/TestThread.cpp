/*
 * Drives a thread object through its life cycle: naming, starting, joining, detaching and being
 * destroyed. Tests that check printed text, a fatal signal or the memory of the whole process run
 * their body in a child process, and the parent then compares the outcome. Where a test needs a
 * certain interleaving, it holds the thread in a loop with an atomic flag or polls the thread's
 * state before the next call.
 */
#include <AK/StringBuilder.h>
#include <ChildProcess.h>
#include <LibThreading/Thread.h>
#include <atomic>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using TestSupport::run_in_child;
using Threading::Thread;
using Threading::ThreadState;

static std::string formatted(Thread const& thread)
{
    // The view points into the builder's memory, so the text is copied out before the builder
    // goes.
    StringBuilder builder;
    builder.append_formatted("{}", thread);
    auto view = builder.string_view();
    return {view.characters_without_null_termination(), view.length()};
}

// Polls once a millisecond without a time limit, so wait only for a state the thread is bound to
// reach.
static void wait_for_state(Thread const& thread, ThreadState state)
{
    while (thread.state() != state)
        ::usleep(1000);
}

TEST(Thread, NamesAreCutTo15Bytes)
{
    struct Case {
        char const* name;
        char const* system_name;
    };
    // Linux keeps 16 bytes for a thread's name, the terminating null included: the 20 letters a to
    // t come back as the 15 from a to o, while name() still gives all 20. The empty name counts
    // too, since a new Linux thread starts out with its creator's name.
    for (auto [name, system_name] : {Case{"Video Decoder", "Video Decoder"}, Case{"abcdefghijklmnopqrst", "abcdefghijklmno"}, Case{"", ""}}) {
        std::string seen;
        auto thread = MUST(Thread::try_create([&seen] {
            char buffer[64] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
            seen = buffer;
            return intptr_t{0};
        },
            StringView::from_c_string(name)));
        thread->start();
        // The thread writes to seen through a reference, so it may be read only after the join.
        MUST(thread->join());
        EXPECT_EQ(seen, system_name);
        EXPECT_EQ(thread->name(), StringView::from_c_string(name));
    }
}

TEST(Thread, JoinReturnsTheResultAndDroppingIsQuiet)
{
    auto outcome = run_in_child([] {
        auto thread = MUST(Thread::try_create([] { return intptr_t{-42}; }, "IPC IO"sv));
        if (thread->is_started())
            std::printf("started early ");
        thread->start();
        if (!thread->needs_to_be_joined())
            std::printf("not joinable ");
        auto const result = MUST(thread->join());
        std::printf("%ld %s ", static_cast<long>(result), thread->state() == ThreadState::Joined ? "Joined" : "other");
        std::printf("%s", formatted(*thread) == "Thread \"IPC IO\"(" + std::to_string(static_cast<u64>(thread->tid())) + ")" ? "formatted" : "misformatted");
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_output, "-42 Joined formatted");
    // A joined thread is destroyed without a message, unlike the one in
    // DetachAfterExitLeavesTheJoinToTheDestructor.
    EXPECT_EQ(outcome.standard_error, "");
}

TEST(Thread, DetachWhileRunningLetsItEndUnowned)
{
    auto outcome = run_in_child([] {
        std::atomic<bool> release{false};
        auto thread = MUST(Thread::try_create([&release] {
            // Keeps the thread running until the state after detach() has been printed; a thread
            // that ended sooner could be found in another state.
            while (!release)
                ::usleep(1000);
            return intptr_t{0};
        },
            "worker"sv));
        thread->start();
        thread->detach();
        std::printf("%s", thread->state() == ThreadState::Detached && !thread->needs_to_be_joined() ? "Detached" : "other");
        release = true;
        // Nothing can join the thread any more, yet it reads release from this stack frame, so the
        // frame must stay until the thread has ended.
        wait_for_state(*thread, ThreadState::DetachedExited);
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_output, "Detached");
    EXPECT_EQ(outcome.standard_error, "");
}

TEST(Thread, DetachAfterExitLeavesTheJoinToTheDestructor)
{
    auto outcome = run_in_child([] {
        auto thread = MUST(Thread::try_create([] { return intptr_t{0}; }, "quick"sv));
        thread->start();
        // Without this wait detach() could come first and find the thread still running, which is
        // the case of the test above.
        wait_for_state(*thread, ThreadState::Exited);
        thread->detach();
        std::printf("%s", thread->state() == ThreadState::Exited ? "still Exited" : "moved");
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_output, "still Exited");
    // Detaching left the state at Exited, so dropping the handle logs this message, but the child
    // still ends normally with status 0.
    EXPECT_NE(outcome.standard_error.find("Destroying Thread \"quick\"("), std::string::npos) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find(") while it is still running undetached!"), std::string::npos) << outcome.standard_error;
}

TEST(Thread, IllegalMovesStopTheProcess)
{
    struct Case {
        char const* description;
        // A plain function pointer, so the bodies below cannot capture anything.
        void (*body)();
        char const* message;
    };
    Case const cases[] = {
        {"detach before start", [] {
             auto thread = MUST(Thread::try_create([] { return intptr_t{0}; }, "idle"sv));
             thread->detach();
         },
            "in state Startable, which is neither Started nor Exited"},
        {"start after join", [] {
             auto thread = MUST(Thread::try_create([] { return intptr_t{0}; }, "twice"sv));
             thread->start();
             // A joined thread still counts as started, which is why the second start trips the
             // !is_started() check.
             MUST(thread->join());
             (void)thread->try_start();
         },
            "VERIFICATION FAILED: !is_started() at Libraries/LibThreading/Thread.cpp:"},
    };
    for (auto const& [description, body, message] : cases) {
        auto outcome = run_in_child(body);
        // The failed check ends the child by a signal, so the signal is compared here and not an
        // exit status.
        EXPECT_EQ(outcome.signal, SIGILL) << description;
        EXPECT_NE(outcome.standard_error.find(message), std::string::npos) << description << ": " << outcome.standard_error;
    }
    // The first case logs a second message, which holds an address that varies, so only the text
    // before it is compared. The detach case must stay first in the table.
    auto detach = run_in_child(cases[0].body);
    EXPECT_NE(detach.standard_error.find("Thread logic bug: trying to detach 0x"), std::string::npos) << detach.standard_error;
}

static size_t virtual_memory_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The prefix is 7 characters long; std::stoul skips the blanks after it and stops before
        // the unit, so "VmSize:   123456 kB" gives 123456. Without such a line the result is 0.
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoul(line.substr(7));
    }
    return 0;
}

// Static because the threads poll it after their handles are gone and nobody joins them.
static std::atomic<bool> s_release_orphans{false};

// A thread whose owner let go while it ran is destroyed on itself. Joining
// itself would fail and keep its stack mapped for good; 100 such threads
// would then hold some 800 MiB of stacks.
TEST(Thread, ThreadDestroyedOnItselfReleasesItsStack)
{
    auto outcome = run_in_child([] {
        size_t const before = virtual_memory_kib();
        for (int i = 0; i < 100; ++i) {
            auto thread = MUST(Thread::try_create([] {
                while (!s_release_orphans)
                    ::usleep(1000);
                return intptr_t{0};
            },
                "orphan"sv));
            thread->start();
        }
        // Set only after the loop, so all 100 threads exist at once and each handle is dropped
        // while its thread still runs.
        s_release_orphans = true;
        // The threads end and are reclaimed in their own time, which a busy
        // machine stretches; leaked stacks never go away.
        bool released = false;
        // 200 tries 50 ms apart allow about 10 seconds. The limit of 200 MiB is a quarter of what
        // 100 leaked stacks of 8 MiB would hold, so a few threads that are slow to end do not fail
        // the test.
        for (int attempt = 0; attempt < 200 && !released; ++attempt) {
            ::usleep(50000);
            released = virtual_memory_kib() - before < 200 * 1024;
        }
        std::printf("%s", released ? "released" : "leaked");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_output, "released");
    EXPECT_NE(outcome.standard_error.find("Destroying Thread \"orphan\"("), std::string::npos);
}
