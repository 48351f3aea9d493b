#include "../LibCore/LoopThread.h"
#include "TransportHelpers.h"
#include <ChildProcess.h>
#include <atomic>
#include <gtest/gtest.h>
#include <regex>

using namespace TransportTest;
using IOThreadState = IPC::TransportSocket::IOThreadState;

namespace {

// The thread names itself once it runs.
pid_t the_io_thread()
{
    std::vector<pid_t> threads;
    wait_for([&] {
        threads = threads_named("IPC IO");
        return threads.size() == 1;
    });
    return threads.size() == 1 ? threads[0] : -1;
}

// An idle transport costs no wake-ups: its thread sleeps in a poll without a
// timeout, and after traffic it goes back to that sleep on its own.
TEST(TransportIOThread, IdleThreadSleepsInPollWithoutTimeout)
{
    TransportPair pair;
    pid_t const thread = the_io_thread();
    ASSERT_GT(thread, 0);
    auto untimed_poll = [&] { return blocked_in_poll(thread, PollTimeout::None); };
    ASSERT_TRUE(wait_for(untimed_poll));
    long const switches = voluntary_context_switches(thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(voluntary_context_switches(thread), switches);
    EXPECT_TRUE(untimed_poll());

    ASSERT_EQ(send_raw(pair.peer, inline_frame({1})), 0);
    std::vector<Received> messages;
    EXPECT_FALSE(drain_until(*pair.transport, messages, 1));
    EXPECT_TRUE(wait_for(untimed_poll));
}

TEST(TransportIOThread, ReadHookSetAfterMessagesArrivedFiresOnce)
{
    std::atomic<int> hook_calls{0};
    std::atomic<size_t> drained{0};
    OwnPtr<TransportPair> pair;
    TestSupport::LoopThread loop_thread([&](Core::EventLoop&) {
        pair = make<TransportPair>();
        for (u8 i = 0; i < 2; ++i) {
            if (send_raw(pair->peer, inline_frame({i})) != 0)
                std::abort();
        }
        if (!pair->wait_until_read())
            std::abort();
        pair->transport->set_up_read_hook([&] {
            ++hook_calls;
            pair->transport->drain_received_messages([&](auto&&) { ++drained; });
        });
    });
    EXPECT_TRUE(wait_for([&] { return drained == 2; }));
    // Both rings of the pipe, the IO thread's and the late hook's, are taken
    // by one wake-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(hook_calls, 1);

    loop_thread.loop().deferred_invoke([&] {
        pair = nullptr;
        Core::EventLoop::current().quit(0);
    });
    EXPECT_EQ(loop_thread.wait_for_exit(), 0);
}

TEST(TransportIOThread, ReadHookLearnsThatThePeerHasGone)
{
    std::atomic<bool> peer_gone{false};
    std::atomic<size_t> drained{0};
    OwnPtr<TransportPair> pair;
    TestSupport::LoopThread loop_thread([&](Core::EventLoop&) {
        pair = make<TransportPair>();
        pair->transport->set_up_read_hook([&] {
            if (pair->transport->drain_received_messages([&](auto&&) { ++drained; }))
                peer_gone = true;
        });
    });
    ASSERT_EQ(send_raw(pair->peer, inline_frame({7})), 0);
    EXPECT_TRUE(wait_for([&] { return drained == 1; }));
    pair->close_peer();
    EXPECT_TRUE(wait_for([&] { return peer_gone.load(); }));
    // The thread hands the end over before it stops.
    EXPECT_TRUE(wait_for([&] { return pair->transport->io_thread_state() == IOThreadState::Stopped; }));

    loop_thread.loop().deferred_invoke([&] {
        pair = nullptr;
        Core::EventLoop::current().quit(0);
    });
    EXPECT_EQ(loop_thread.wait_for_exit(), 0);
}

// A peer that shuts down only its sending side still reads. Its last message
// comes with the end of its input, the answer still reaches it, and the
// socket, readable at its end from now on, does not keep the IO thread awake.
TEST(TransportIOThread, HalfClosedPeerStillGetsItsAnswer)
{
    auto const descriptors_before = open_descriptor_count();
    {
        TransportPair pair;
        ASSERT_EQ(send_raw(pair.peer, inline_frame({1})), 0);
        ASSERT_EQ(::shutdown(pair.peer, SHUT_WR), 0);
        std::vector<Received> messages;
        ASSERT_TRUE(drain_until(*pair.transport, messages));
        ASSERT_EQ(messages.size(), 1u);

        transfer(*pair.transport, {2});
        auto const answer = read_frame(pair.peer);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->payload, std::vector<u8>{2});
        pid_t const thread = the_io_thread();
        EXPECT_TRUE(wait_for([&] { return blocked_in_poll(thread, PollTimeout::None); }));
        EXPECT_EQ(pair.transport->io_thread_state(), IOThreadState::Running);

        pair.transport->close();
        EXPECT_TRUE(sees_end_of_stream(pair.peer));
    }
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

// What can no longer be written is reported with its count when the
// transport closes, and its descriptors are closed.
TEST(TransportIOThread, MessagesToAPeerThatHasGoneAreReportedWhenDropped)
{
    auto outcome = TestSupport::run_in_child([] {
        auto const descriptors_before = open_descriptor_count();
        {
            TransportPair pair;
            pair.close_peer();
            std::vector<Received> messages;
            if (!drain_until(*pair.transport, messages))
                std::abort();
            Vector<IPC::Attachment> attachments;
            attachments.append(IPC::Attachment::from_fd(numbered_file(1)));
            transfer(*pair.transport, {1}, move(attachments));
            transfer(*pair.transport, pattern(70000));
            transfer(*pair.transport, {3});
            pair.transport->close();
        }
        std::printf("descriptors left open=%zu\n", open_descriptor_count() - descriptors_before);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_output, "descriptors left open=0\n");
    EXPECT_TRUE(std::regex_match(outcome.standard_error, std::regex{"TransportSocket \\(0x[0-9a-f]+\\): Dropped 3 message\\(s\\) that could not be sent\n"})) << outcome.standard_error;
}

// A message that waits for an IO thread that has already stopped still goes
// out when the owner closes, as far as the socket takes it.
TEST(TransportIOThread, CloseWritesWhatTheSocketStillTakes)
{
    TransportPair pair;
    pair.transport->stop_io_thread(IOThreadState::Stopped);
    transfer(*pair.transport, {5});
    pair.transport->close();
    auto const frame = read_frame(pair.peer);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload, std::vector<u8>{5});
    EXPECT_TRUE(sees_end_of_stream(pair.peer));
}

// Told to send what is pending and stop, the IO thread writes the queue out
// as the peer reads, then stops; nothing is lost.
TEST(TransportIOThread, PendingFramesAreWrittenBeforeStopping)
{
    TransportPair pair;
    constexpr int count = 40;
    for (int i = 0; i < count; ++i)
        transfer(*pair.transport, pattern(50000, static_cast<u8>(i)));
    std::thread stopper([&] { pair.transport->stop_io_thread(IOThreadState::SendPendingMessagesAndStop); });

    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        std::vector<u8> frame(12 + 50000);
        ASSERT_TRUE(read_exactly(pair.peer, frame.data(), frame.size(), fds));
        ASSERT_EQ(frame, inline_frame(pattern(50000, static_cast<u8>(i))));
    }
    stopper.join();
    EXPECT_EQ(pair.transport->io_thread_state(), IOThreadState::Stopped);

    // Stopping again, and closing, find the thread already joined.
    pair.transport->stop_io_thread(IOThreadState::SendPendingMessagesAndStop);
    EXPECT_EQ(pair.transport->io_thread_state(), IOThreadState::Stopped);
    pair.transport->close();
    u8 byte;
    EXPECT_EQ(::recv(pair.peer, &byte, 1, 0), 0);
}

// After close nothing is written; frames sent then stay queued and go with
// the transport.
TEST(TransportIOThread, SendingAfterCloseWritesNothing)
{
    TransportPair pair;
    pair.transport->close();
    int file = numbered_file(1);
    Vector<IPC::Attachment> attachments;
    attachments.append(IPC::Attachment::from_fd(file));
    transfer(*pair.transport, {'l', 'a', 't', 'e'}, move(attachments));
    pair.transport = nullptr;
    u8 byte;
    EXPECT_EQ(::recv(pair.peer, &byte, 1, 0), 0);
    EXPECT_EQ(::fcntl(file, F_GETFD), -1);
}

}
