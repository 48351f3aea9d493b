/*
 * Plays a bare peer that writes hand-made frames to the receiving side of a transport, both valid
 * and malformed. Tests that depend on how input is cut into reads wait until the transport has
 * emptied the socket before they send the next piece, since the kernel may otherwise join the
 * writes. Cases that log or count open descriptors run in a child process and print their
 * findings, so that the parent can compare the child's output, error text and descriptor balance.
 */
#include "TransportHelpers.h"
#include <ChildProcess.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace TransportTest;

namespace {

// Makes an anonymous file of the given size, filled with zeros. It aborts on failure because it
// also runs in child processes, where its callers need a usable descriptor.
int shared_memory_file(size_t size)
{
    int fd = ::memfd_create("payload", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) < 0)
        std::abort();
    return fd;
}

// A shared-memory frame whose file holds file_size bytes.
std::function<void(int)> shared_memory_frame(size_t file_size, u32 payload_size)
{
    // The sizes are captured by value because the returned function runs long after this call has
    // ended.
    return [=](int peer) {
        int file = shared_memory_file(file_size);
        // Type 2 with a descriptor count of 1: the file itself is the one descriptor. The receiver
        // gets its own descriptor for it, so the local one can be closed right after sending.
        send_raw(peer, frame_header(2, payload_size, 1), {file});
        ::close(file);
    };
}

struct MalformedCase {
    char const* name;
    // Writes the bad input on the bare peer end, after one good message.
    std::function<void(int peer)> send;
    // Looked up in the child's error output with a line break added, so it has to match up to the
    // end of its line while other output may surround it.
    std::string expected_log;
    // The kernel joins bytes without descriptors to the next write in one
    // read; a read that fails as a whole loses the good message too.
    bool good_message_read_alone{false};
};

class TransportSocketMalformedInput : public ::testing::TestWithParam<MalformedCase> { };

// The receiver hands over the good message that came first, logs the
// rejection and reports the peer as gone; its writing side still carries the
// answer, and nothing it received stays open.
TEST_P(TransportSocketMalformedInput, IsRefusedAndEndsTheConnection)
{
    auto const& test_case = GetParam();
    auto outcome = TestSupport::run_in_child([&] {
        // Counted before the pair exists and again after it is destroyed, so a received descriptor
        // that nobody closed shows up as a difference.
        auto const descriptors_before = open_descriptor_count();
        {
            TransportPair pair;
            if (send_raw(pair.peer, inline_frame({1, 2, 3})) != 0)
                std::abort();
            if (test_case.good_message_read_alone && !pair.wait_until_read())
                std::abort();
            test_case.send(pair.peer);
            std::vector<Received> messages;
            // Without a message count this drains until the transport reports the peer as gone,
            // though the bare end is still open: the refusal alone must end the connection.
            bool const closed = drain_until(*pair.transport, messages);
            bool const first_intact = !messages.empty() && messages[0].bytes == std::vector<u8>{1, 2, 3};
            // Sent after the refusal to show that just the reading side has ended.
            transfer(*pair.transport, {4, 5, 6});
            auto const answer = read_frame(pair.peer);
            bool const answered = answer && answer->payload == std::vector<u8>{4, 5, 6};
            std::printf("closed=%d delivered=%zu intact=%d answered=%d\n", closed, messages.size(), first_intact, answered);
        }
        std::printf("descriptors left open=%zu\n", open_descriptor_count() - descriptors_before);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_output, "closed=1 delivered=1 intact=1 answered=1\ndescriptors left open=0\n");
    EXPECT_NE(outcome.standard_error.find(test_case.expected_log + "\n"), std::string::npos) << outcome.standard_error;
}

// The limit cases sit one above their limit: 65537 inline bytes, 129 descriptors in an attachments
// frame, 16001 with an inline message. Shared-memory messages may have 16001, one more, since the
// payload file counts too. 134217729 is 128 MiB plus one byte. The largest 32-bit size comes with
// a one-byte file, and the expected log shows that the limit is checked before the file's size.
// Where a header alone is sent, it must be refused without waiting for the rest.
INSTANTIATE_TEST_SUITE_P(Receiver, TransportSocketMalformedInput,
    ::testing::Values(
        MalformedCase{"UnknownType", [](int peer) { send_raw(peer, frame_header(3, 0, 0)); },
            "TransportSocket: Unknown message header type 3"},
        MalformedCase{"InlinePayloadAboveLimit", [](int peer) { send_raw(peer, frame_header(0, 65537, 0)); },
            "TransportSocket: Rejecting message with payload_size 65537 exceeding limit 65536"},
        MalformedCase{"AttachmentsFrameWithPayload", [](int peer) { send_raw(peer, frame_header(1, 1, 0)); },
            "TransportSocket: Rejecting malformed attachments frame"},
        MalformedCase{"AttachmentsFrameAboveOneSendmsg", [](int peer) { send_raw(peer, frame_header(1, 0, 129)); },
            "TransportSocket: Rejecting malformed attachments frame"},
        MalformedCase{"InlineDescriptorsAboveLimit", [](int peer) { send_raw(peer, frame_header(0, 0, 16001)); },
            "TransportSocket: Rejecting message with fd_count 16001 exceeding limit 16000"},
        MalformedCase{"SharedMemoryDescriptorsAboveLimit", [](int peer) { send_raw(peer, frame_header(2, 70000, 16002)); },
            "TransportSocket: Rejecting message with fd_count 16002 exceeding limit 16001"},
        MalformedCase{"SharedMemoryWithoutDescriptor", [](int peer) { send_raw(peer, frame_header(2, 70000, 0)); },
            "TransportSocket: Rejecting shared memory message without a descriptor"},
        MalformedCase{"SharedMemoryShorterThanPayload", shared_memory_frame(100, 101),
            "TransportSocket: Failed to copy payload_size 101 from shared memory: Shared memory is smaller than the payload size"},
        // A peer must not make the IO thread allocate gigabytes: payloads
        // beyond what a receiver buffers are refused before anything is read.
        MalformedCase{"SharedMemoryPayloadAboveBufferLimit", shared_memory_frame(134217729, 134217729),
            "TransportSocket: Rejecting message with payload_size 134217729 exceeding limit 134217728"},
        MalformedCase{"SharedMemoryPayloadOfLargestSize", shared_memory_frame(1, 4294967295),
            "TransportSocket: Rejecting message with payload_size 4294967295 exceeding limit 134217728"},
        // More descriptors than the receiver's control buffer holds are cut
        // off by the kernel; the lost ones would shift every later message's
        // descriptors.
        MalformedCase{"TruncatedDescriptors", [](int peer) {
                          // The header itself is valid, so the cut-off descriptors are the sole
                          // reason for refusal. One sendmsg on Linux can carry 200 descriptors,
                          // and repeating standard input is enough because each copy arrives as a
                          // new descriptor.
                          std::vector<int> fds(200, STDIN_FILENO);
                          send_raw(peer, frame_header(1, 0, 128), fds); },
            "TransportSocket::read_as_much_as_possible_without_blocking: Received file descriptors were cut short", true}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TransportSocketReceive, TooManyUnclaimedDescriptorsEndTheConnection)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The soft limit can be raised only as far as the hard one, and the received descriptors all
    // have to be open at once for the transport's own limit to be reached first.
    if (limit.rlim_max < 17000)
        GTEST_SKIP() << "needs room for 16256 received descriptors";
    auto outcome = TestSupport::run_in_child([&] {
        // Raised in the child, so the test process keeps its own limit.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        TransportPair pair;
        std::vector<int> batch(128, STDIN_FILENO);
        // Attachment frames claim nothing; 127 of them hold 16256.
        for (int i = 0; i < 127; ++i) {
            // The limit is 16129. After 126 batches 126 * 128 = 16128 descriptors are waiting,
            // which still fits; the 127th batch makes 16256 and crosses it.
            if (send_raw(pair.peer, frame_header(1, 0, 128), batch) != 0)
                break;
        }
        std::vector<Received> messages;
        std::printf("closed=%d\n", drain_until(*pair.transport, messages));
    });
    EXPECT_EQ(outcome.standard_output, "closed=1\n");
    EXPECT_NE(outcome.standard_error.find("TransportSocket: Unprocessed FDs would exceed 16129, disconnecting peer\n"), std::string::npos) << outcome.standard_error;
}

TEST(TransportSocketReceive, HeaderSplitAcrossReadsIsReassembled)
{
    TransportPair pair;
    auto frame = inline_frame({9, 8, 7, 6});
    ASSERT_EQ(send_raw(pair.peer, std::vector<u8>(frame.begin(), frame.begin() + 5)), 0);
    // Makes sure the first 5 of the 12 header bytes are read alone. Without this wait both parts
    // could arrive in one read and nothing would need reassembly.
    ASSERT_TRUE(pair.wait_until_read());
    ASSERT_EQ(send_raw(pair.peer, std::vector<u8>(frame.begin() + 5, frame.end())), 0);

    std::vector<Received> messages;
    EXPECT_FALSE(drain_until(*pair.transport, messages, 1));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes, (std::vector<u8>{9, 8, 7, 6}));
}

// Descriptors queue in arrival order; each message frame claims its count
// from the front, whether they came ahead in attachment frames, with the
// frame itself, or only after its bytes.
TEST(TransportSocketReceive, DescriptorsAreClaimedInArrivalOrder)
{
    TransportPair pair;
    std::vector<int> files;
    for (u32 i = 0; i < 131; ++i)
        files.push_back(numbered_file(i));

    // Files 0 to 127 go ahead in an attachments frame, 128 and 129 travel with the first message,
    // which claims 130, and file 130 is held back for the second.
    ASSERT_EQ(send_raw(pair.peer, frame_header(1, 0, 128), std::vector<int>(files.begin(), files.begin() + 128)), 0);
    ASSERT_TRUE(pair.wait_until_read());
    ASSERT_EQ(send_raw(pair.peer, inline_frame({1}, 130), {files[128], files[129]}), 0);
    // This frame's descriptor follows its bytes.
    ASSERT_EQ(send_raw(pair.peer, inline_frame({2}, 1)), 0);
    // Once the second frame's bytes have been read, a single delivered message shows that the
    // frame is held until its descriptor comes, not that it is still in the socket.
    ASSERT_TRUE(pair.wait_until_read());
    std::vector<Received> messages;
    EXPECT_FALSE(drain_until(*pair.transport, messages, 1));
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(send_raw(pair.peer, frame_header(1, 0, 1), {files[130]}), 0);
    EXPECT_FALSE(drain_until(*pair.transport, messages, 2));

    ASSERT_EQ(messages.size(), 2u);
    ASSERT_EQ(messages[0].fds.size(), 130u);
    // The received descriptors have other numbers than those sent, so the files are told apart by
    // the number stored in them.
    for (u32 i = 0; i < 130; ++i)
        EXPECT_EQ(number_of_file(messages[0].fds[i].fd()), i);
    EXPECT_EQ(messages[1].bytes, std::vector<u8>{2});
    ASSERT_EQ(messages[1].fds.size(), 1u);
    EXPECT_EQ(number_of_file(messages[1].fds[0].fd()), 130u);
    for (int fd : files)
        ::close(fd);
}

TEST(TransportSocketReceive, SharedMemoryPayloadIsCopiedOut)
{
    TransportPair pair;
    auto payload = pattern(100000, 5);
    // Ten bytes more than the payload: a larger file is accepted, and the size in the header
    // decides how much is copied.
    int file = shared_memory_file(payload.size() + 10);
    ASSERT_EQ(::pwrite(file, payload.data(), payload.size(), 0), static_cast<ssize_t>(payload.size()));
    int extra = numbered_file(77);
    // The count of 2 includes the payload file, which goes last, after the message's own
    // descriptor.
    ASSERT_EQ(send_raw(pair.peer, frame_header(2, static_cast<u32>(payload.size()), 2), {extra, file}), 0);
    ::close(file);
    ::close(extra);

    std::vector<Received> messages;
    EXPECT_FALSE(drain_until(*pair.transport, messages, 1));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes, payload);
    // The shared-memory file is not one of the message's descriptors.
    ASSERT_EQ(messages[0].fds.size(), 1u);
    EXPECT_EQ(number_of_file(messages[0].fds[0].fd()), 77u);
}

TEST(TransportSocketReceive, CleanCloseDeliversEverythingFirst)
{
    TransportPair pair;
    for (u8 i = 0; i < 3; ++i)
        ASSERT_EQ(send_raw(pair.peer, inline_frame({i})), 0);
    pair.close_peer();

    std::vector<Received> messages;
    // True reports the end of the connection, yet the three messages queued before it must still
    // be handed over.
    EXPECT_TRUE(drain_until(*pair.transport, messages));
    ASSERT_EQ(messages.size(), 3u);
    for (u8 i = 0; i < 3; ++i)
        EXPECT_EQ(messages[i].bytes, std::vector<u8>{i});
    // Once gone, always gone.
    EXPECT_TRUE(pair.transport->drain_received_messages([](auto&&) { FAIL(); }));
}

TEST(TransportSocketReceive, ResetByThePeerEndsSilently)
{
    auto outcome = TestSupport::run_in_child([] {
        TransportPair pair;
        transfer(*pair.transport, {'u', 'n', 'r', 'e', 'a', 'd'});
        // Waits until the message lies unread at the peer. Closing earlier could find nothing
        // unread and give an ordinary end of stream instead of a reset.
        if (!wait_for([&] {
                int unread = 0;
                ::ioctl(pair.peer, FIONREAD, &unread);
                return unread > 0;
            }))
            std::abort();
        // Closing with unread bytes resets the connection.
        pair.close_peer();
        std::vector<Received> messages;
        std::printf("closed=%d\n", drain_until(*pair.transport, messages));
    });
    EXPECT_EQ(outcome.standard_output, "closed=1\n");
    // A reset counts as a normal way for a peer to leave, so nothing is logged.
    EXPECT_EQ(outcome.standard_error, "");
}

}
