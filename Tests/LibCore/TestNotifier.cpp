/*
 * Checks how poll results become notifier activations, using pipes that the tests first put into a
 * known state. A notifier with a valid descriptor is registered as soon as it is made, so the loop
 * has to exist before it. One pump() without waiting then calls on_activation for the ready ones.
 * Further tests cover closed and negative descriptors and the order of activation once notifiers
 * have been removed or added again.
 */
#include <ChildProcess.h>
#include <LibCore/EventLoop.h>
#include <LibCore/Notifier.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using PumpMode = Core::EventLoop::PumpMode;
using Type = Core::Notifier::Type;

namespace {

// Both ends of a pipe, closed on destruction unless already closed.
struct Pipe {
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe()
    {
        close_end(0);
        close_end(1);
    }
    void close_end(int end)
    {
        if (fds[end] >= 0)
            close(fds[end]);
        // Marks the end as closed, so the destructor skips what a test has closed itself.
        fds[end] = -1;
    }
    int read_end() const { return fds[0]; }
    int write_end() const { return fds[1]; }

    int fds[2]{-1, -1};
};

enum class PipeState {
    Idle,
    HasData,
    WriterClosed,
    ReaderClosed,
    FullAndReaderClosed,
};

struct ReadinessCase {
    char const* description;
    PipeState state;
    // Chooses the end independently of the type, so a type can also be tried on the end it does
    // not fit.
    bool watch_write_end;
    Type type;
    bool activates;
};

}

TEST(Notifier, ActivatesWhenThePolledReadinessMatchesItsType)
{
    // On Linux, poll reports a hang-up on a read end without writers and an error on a write end
    // without readers, whether asked for or not. A hang-up is expected to activate Read, Write and
    // HangUp but not Error; an error is expected to activate Read, Write and Error, so that
    // waiting code learns of the failure.
    ReadinessCase const cases[] = {
        {"idle pipe, read end", PipeState::Idle, false, Type::Read, false},
        {"data waiting, read end", PipeState::HasData, false, Type::Read, true},
        {"data waiting, read end watched for writing", PipeState::HasData, false, Type::Write, false},
        {"room to write, write end", PipeState::Idle, true, Type::Write, true},
        {"writer hung up, read end watched for reading", PipeState::WriterClosed, false, Type::Read, true},
        {"writer hung up, read end watched for writing", PipeState::WriterClosed, false, Type::Write, true},
        {"writer hung up, read end watched for hang-up", PipeState::WriterClosed, false, Type::HangUp, true},
        {"writer hung up, read end watched for errors", PipeState::WriterClosed, false, Type::Error, false},
        {"reader gone, write end watched for reading", PipeState::ReaderClosed, true, Type::Read, true},
        {"reader gone, write end watched for errors", PipeState::ReaderClosed, true, Type::Error, true},
        {"reader gone from a full pipe, write end watched for writing", PipeState::FullAndReaderClosed, true, Type::Write, true},
    };
    Core::EventLoop loop;
    for (auto const& test_case : cases) {
        Pipe pipe;
        if (test_case.state == PipeState::HasData) {
            ASSERT_EQ(write(pipe.write_end(), "x", 1), 1);
        }
        if (test_case.state == PipeState::WriterClosed)
            pipe.close_end(1);
        if (test_case.state == PipeState::FullAndReaderClosed) {
            // Full, so poll reports the error alone, without room to write.
            ASSERT_EQ(fcntl(pipe.write_end(), F_SETFL, O_NONBLOCK), 0);
            char block[4096]{};
            // Being non-blocking, the write fails once the pipe is full, which ends the loop. This
            // must happen while the read end is still open, because writing to a pipe without
            // readers raises SIGPIPE.
            while (write(pipe.write_end(), block, sizeof(block)) > 0) { }
        }
        if (test_case.state == PipeState::ReaderClosed || test_case.state == PipeState::FullAndReaderClosed)
            pipe.close_end(0);

        // Declared after the pipe, so it is released before the pipe closes the watched
        // descriptor.
        auto notifier = make_ref_counted<Core::Notifier>(test_case.watch_write_end ? pipe.write_end() : pipe.read_end(), test_case.type);
        int activations = 0;
        notifier->on_activation = [&] { ++activations; };
        loop.pump(PumpMode::DontWaitForEvents);
        EXPECT_EQ(activations, test_case.activates ? 1 : 0) << test_case.description;
    }
}

TEST(Notifier, NotifierOnAClosedDescriptorIsReportedAsAnError)
{
    // The child's standard error is collected for the checks below, and its exit status carries
    // the number of activations.
    auto outcome = TestSupport::run_in_child([] {
        Core::EventLoop loop;
        int fds[2];
        if (pipe(fds) != 0)
            _exit(2);
        auto notifier = make_ref_counted<Core::Notifier>(fds[0], Type::Error);
        int activations = 0;
        notifier->on_activation = [&] {
            ++activations;
            // Disabling from inside the callback must hold for the second pump, or the same
            // descriptor would be reported again and the count would be 2.
            notifier->set_enabled(false);
        };
        // Closed while still registered: poll then flags the descriptor as invalid, and this has
        // to reach a notifier of type Error.
        close(fds[0]);
        loop.pump(PumpMode::DontWaitForEvents);
        loop.pump(PumpMode::DontWaitForEvents);
        _exit(activations);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.standard_error.find(" watches descriptor "), std::string::npos) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find(", which is not open"), std::string::npos) << outcome.standard_error;
}

TEST(Notifier, NotifierForANegativeDescriptorStaysDisabled)
{
    Core::EventLoop loop;
    auto notifier = make_ref_counted<Core::Notifier>(-1, Type::Read);
    EXPECT_FALSE(notifier->is_enabled());
    // poll ignores negative descriptors, so such a notifier could never activate; enabling it
    // therefore has no effect.
    notifier->set_enabled(true);
    EXPECT_FALSE(notifier->is_enabled());
}

TEST(Notifier, RemovalAndReregistrationReorderThePollList)
{
    struct OrderCase {
        char const* description;
        int disabled;
        bool enabled_again;
        std::string expected_order;
    };
    // The list starts as a, b, c. Removing a moves c into its slot and gives c, b; enabling a
    // again appends it and gives c, b, a. Removing c, the last, moves nothing.
    OrderCase const cases[] = {
        {"first removed: the last takes its place", 0, false, "cb"},
        {"last removed", 2, false, "ab"},
        {"first re-registered: it goes to the end", 0, true, "cba"},
    };
    Core::EventLoop loop;
    for (auto const& test_case : cases) {
        Pipe pipes[3];
        std::string order;
        // Declared last, so the notifiers are released before the string they write to and the
        // pipes they watch.
        std::vector<NonnullRefPtr<Core::Notifier>> notifiers;
        for (int i = 0; i < 3; ++i) {
            // All three pipes have data, so one pump activates each enabled notifier and order
            // spells out the list from front to back.
            ASSERT_EQ(write(pipes[i].write_end(), "x", 1), 1);
            auto& notifier = *notifiers.emplace_back(make_ref_counted<Core::Notifier>(pipes[i].read_end(), Type::Read));
            // The index is copied because the callback runs after this loop has ended; 0, 1 and 2
            // become a, b and c.
            notifier.on_activation = [&order, i] { order += static_cast<char>('a' + i); };
        }
        notifiers[test_case.disabled]->set_enabled(false);
        if (test_case.enabled_again)
            notifiers[test_case.disabled]->set_enabled(true);
        loop.pump(PumpMode::DontWaitForEvents);
        EXPECT_EQ(order, test_case.expected_order) << test_case.description;
    }
}
