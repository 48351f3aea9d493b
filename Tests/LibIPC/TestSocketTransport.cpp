/*
 * Runs SocketTransport over real socket pairs and checks what crosses them in both directions.
 * Most tests set a transport against a bare peer descriptor, so that frames can be read byte by
 * byte, sent in pieces or malformed, or left unread; the last two join two transports. Posted
 * messages queue for a writer thread, while a reader thread turns incoming frames into messages
 * that receive hands out until the stream ends. Numbered files show which descriptor arrived
 * where, and counts of open descriptors show that none was left behind.
 */
#include "ConnectionHelpers.h"
#include "FrameExpectations.h"
#include "MessageHelpers.h"
#include "TransportHelpers.h"
#include <LibIPC/Wire/SocketTransport.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace TransportTest;
using wire::IoError;
using wire::OwnedFd;
using wire::SocketTransport;

namespace {

// A socket transport and the bare, blocking other end of its socket pair.
struct WirePair {
    explicit WirePair(int send_buffer_size = 0)
    {
        int fds[2];
        MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
        // Small buffers on the path from transport to peer make the writer block soon when the
        // peer does not read; 0 keeps the system's defaults.
        if (send_buffer_size > 0) {
            ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &send_buffer_size, sizeof(send_buffer_size));
            ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &send_buffer_size, sizeof(send_buffer_size));
        }
        // The transport owns fds[0] from here on, which leaves only fds[1] for the pair to close.
        auto created = SocketTransport::create(OwnedFd{fds[0]});
        EXPECT_FALSE(created.is_error());
        transport = created.release_value();
        peer = fds[1];
    }
    ~WirePair()
    {
        // Released before the peer is closed, so that the transport normally ends by its own
        // shutdown and not by a hang-up.
        transport = nullptr;
        close_peer();
    }
    void close_peer()
    {
        // The -1 left behind lets a test close the peer early: the destructor's second call then
        // does nothing, where a repeated close could hit a descriptor that has since reused the
        // number.
        if (peer >= 0)
            ::close(std::exchange(peer, -1));
    }

    std::shared_ptr<SocketTransport> transport;
    int peer{-1};
};

ak::Vector<wire::Byte> bytes_of(std::vector<u8> const& bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::vector<u8> vector_of(ak::Vector<wire::Byte> const& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// File i holds the number i, so a receiver can check both which descriptors came and in what
// order.
ak::Vector<OwnedFd> numbered_files(u32 count)
{
    ak::Vector<OwnedFd> fds;
    for (u32 i = 0; i < count; ++i)
        fds.emplace_back(numbered_file(i));
    return fds;
}

// A failed ASSERT returns from this function only, so the calling test carries on after it.
void post(SocketTransport& transport, std::vector<u8> const& bytes, ak::Vector<OwnedFd> fds = {})
{
    // Success means that the message was queued; the writer may send it later.
    auto posted = transport.post_message(bytes_of(bytes), std::move(fds));
    ASSERT_FALSE(posted.is_error());
}

// Receives until the transport has stopped reading.
std::vector<wire::MessageRecord> receive_all(SocketTransport& transport)
{
    std::vector<wire::MessageRecord> messages;
    // receive waits while the stream is open, so a test must close the peer or send a malformed
    // frame before it calls this.
    while (auto message = transport.receive())
        messages.push_back(std::move(*message));
    return messages;
}

// Sends with the raw peer, then closes the descriptors it passed.
int send_and_close(int peer, std::vector<u8> const& bytes, std::vector<int> const& fds = {})
{
    // Files in flight stay open in the kernel, so our copies can be closed right after the send.
    // They are closed on failure too, which keeps the descriptor counts exact.
    int const result = send_raw(peer, bytes, fds);
    for (int fd : fds)
        ::close(fd);
    return result;
}

// A post fails with this error once the transport has closed, be it through the peer, a malformed
// frame or shutdown_after_drain.
bool is_not_connected(IoError const& error)
{
    return error == IoError::system(ENOTCONN);
}

// Room for a test that needs many descriptors at once, where the hard limit
// allows it.
bool allow_open_files(rlim_t wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < wanted)
        return false;
    // Raises only the soft limit, which needs no privilege up to the hard one, and never lowers a
    // larger value. The change lasts for the rest of the process.
    limit.rlim_cur = std::max(limit.rlim_cur, wanted);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

class SocketTransportFrames : public ::testing::TestWithParam<FramingCase> { };

// A posted message read back on the bare peer: its headers, inline bytes or
// shared-memory file, and every descriptor in the message's order.
TEST_P(SocketTransportFrames, MessageGoesOutAsItsFrames)
{
    auto const& test_case = GetParam();
    WirePair pair;
    auto const payload = pattern(test_case.payload_size, 5);
    post(*pair.transport, payload, numbered_files(test_case.fd_count));

    expect_message_frames(pair.peer, payload, test_case);

    // Nothing else was written.
    pair.transport->shutdown();
    // With the stream ended, recv gives 0 if the frames above were all there was; a stray byte
    // would give 1.
    u8 extra;
    EXPECT_EQ(::recv(pair.peer, &extra, 1, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Framing, SocketTransportFrames, ::testing::ValuesIn(framing_cases()), framing_case_name);

// Frames from a raw peer, cut at awkward places, come out as whole messages
// with their descriptors; a message waits for descriptors that arrive with
// later bytes.
TEST(SocketTransport, ReadsFramesIntoMessages)
{
    // A frame starts with a 12-byte header that frame_header builds from a type (0 inline, 1
    // descriptors only, 2 shared memory), a payload size and a descriptor count.
    WirePair pair;
    auto const small = pattern(40, 1);
    auto const large = pattern(100000, 2);

    // Cut inside the header.
    auto first = inline_frame(small, 2);
    // Both descriptors come with the first five header bytes, so the reader must hold them before
    // it knows which message they belong to.
    ASSERT_EQ(send_and_close(pair.peer, {first.begin(), first.begin() + 5}, {numbered_file(0), numbered_file(1)}), 0);
    ASSERT_EQ(send_and_close(pair.peer, {first.begin() + 5, first.end()}), 0);

    // The payload in shared memory, after one of the message's descriptors.
    int const payload_file = ::memfd_create("payload", MFD_CLOEXEC);
    ASSERT_EQ(::pwrite(payload_file, large.data(), large.size(), 0), static_cast<ssize_t>(large.size()));
    // The count of 2 includes the payload file, which comes last; the message is left with one
    // descriptor, file 2.
    ASSERT_EQ(send_and_close(pair.peer, frame_header(2, large.size(), 2), {numbered_file(2), payload_file}), 0);

    // 130 descriptors: 128 ahead, 2 with the message.
    std::vector<int> ahead;
    for (u32 i = 0; i < 128; ++i)
        ahead.push_back(numbered_file(i));
    // An attachments frame holds at most 128 descriptors. The message's own frame brings the other
    // two, yet its header states all 130.
    ASSERT_EQ(send_and_close(pair.peer, frame_header(1, 0, 128), ahead), 0);
    ASSERT_EQ(send_and_close(pair.peer, inline_frame(small, 130), {numbered_file(128), numbered_file(129)}), 0);

    // Two descriptors announced, one sent: the second comes with the next
    // frame's bytes.
    ASSERT_EQ(send_and_close(pair.peer, inline_frame(small, 2), {numbered_file(7)}), 0);
    ASSERT_EQ(send_and_close(pair.peer, frame_header(1, 0, 1), {numbered_file(8)}), 0);
    pair.close_peer();

    auto messages = receive_all(*pair.transport);
    // Six frames make four messages, because the two attachments frames only bring descriptors.
    ASSERT_EQ(messages.size(), 4u);
    struct Expected {
        std::vector<u8> const& bytes;
        std::vector<u32> files;
    };
    std::vector<u32> hundred_thirty(130);
    for (u32 i = 0; i < 130; ++i)
        hundred_thirty[i] = i;
    Expected const expected[] = {{small, {0, 1}}, {large, {2}}, {small, hundred_thirty}, {small, {7, 8}}};
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(vector_of(messages[i].bytes), expected[i].bytes) << "message " << i;
        // Ends the test on a mismatch, before the loop could index past the expected files.
        ASSERT_EQ(messages[i].fds.size(), expected[i].files.size()) << "message " << i;
        for (size_t j = 0; j < messages[i].fds.size(); ++j)
            EXPECT_EQ(number_of_file(messages[i].fds[j].get()), expected[i].files[j]) << "message " << i;
    }
}

struct MalformedCase {
    char const* name;
    std::vector<u8> frame;
    // Sent along with the frame; their files are made of these sizes.
    std::vector<off_t> file_sizes;
    // The words that follow "Refusing a malformed " in the reader's report.
    char const* problem;
};

class SocketTransportMalformedFrames : public ::testing::TestWithParam<MalformedCase> { };

// The reader reports the frame, hands over what it decoded before it, and
// ends: receive drains, then yields nothing, and no descriptor is left open.
TEST_P(SocketTransportMalformedFrames, EndsTheReaderWithItsProblem)
{
    auto const& test_case = GetParam();
    // Counted before the capture and the pair exist, so the comparison at the end covers them as
    // well.
    size_t const descriptors_before = open_descriptor_count();
    {
        // Installed before the transport starts its reader, so that no output is missed.
        ConnectionTest::StandardErrorCapture standard_error;
        WirePair pair;
        auto const good = pattern(30, 9);
        ASSERT_EQ(send_and_close(pair.peer, inline_frame(good)), 0);
        std::vector<int> fds;
        for (off_t size : test_case.file_sizes) {
            fds.push_back(::memfd_create("attached", MFD_CLOEXEC));
            // Sets the length without writing, so even the file of 134217729 bytes takes up hardly
            // any memory.
            ASSERT_EQ(::ftruncate(fds.back(), size), 0);
        }
        ASSERT_EQ(send_and_close(pair.peer, test_case.frame, fds), 0);

        auto messages = receive_all(*pair.transport);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(vector_of(messages[0].bytes), good);
        EXPECT_FALSE(pair.transport->is_open());
        auto posted = pair.transport->post_message({}, {});
        ASSERT_TRUE(posted.is_error());
        EXPECT_TRUE(is_not_connected(posted.error()));
        // Compares the whole output, so a second report about the same stream would fail as well.
        EXPECT_EQ(standard_error.text(), "TransportSocket: Refusing a malformed "s + test_case.problem + "\n");
    }
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

// Sizes and counts lie just past their limits: 129 descriptors against 128, 65537 inline bytes
// against 65536, 16001 descriptors against 16000. The shared-memory case needs 16002, since one of
// them is the payload file. In the last case the 8-byte file is the message's own descriptor, and
// the payload file after it has 99 bytes where 100 are announced.
INSTANTIATE_TEST_SUITE_P(Refusals, SocketTransportMalformedFrames,
    ::testing::Values(
        MalformedCase{"AttachmentsFrameOf129", frame_header(1, 0, 129), {}, "attachments frame"},
        MalformedCase{"AttachmentsFrameWithBytes", frame_header(1, 4, 0), {}, "attachments frame"},
        MalformedCase{"FrameType3", frame_header(3, 0, 0), {}, "frame type"},
        MalformedCase{"InlinePayloadOf65537", frame_header(0, 65537, 0), {}, "message size"},
        MalformedCase{"InlineWith16001Descriptors", frame_header(0, 0, 16001), {}, "message size"},
        MalformedCase{"SharedMemoryWithoutDescriptor", frame_header(2, 10, 0), {}, "message size"},
        MalformedCase{"SharedMemoryWith16002Descriptors", frame_header(2, 10, 16002), {}, "message size"},
        MalformedCase{"SharedMemoryAboveTheUnprocessedLimit", frame_header(2, 134217729, 1), {134217729}, "message size"},
        MalformedCase{"SharedMemoryFileShorterThanItsPayload", frame_header(2, 100, 2), {8, 99}, "shared memory payload"}),
    [](auto const& info) { return std::string(info.param.name); });

// The largest payload a shared-memory frame may announce still arrives.
TEST(SocketTransport, ReadsASharedMemoryPayloadOfTheUnprocessedLimit)
{
    WirePair pair;
    // 128 MiB, one byte less than the size refused above.
    constexpr u32 size = 134217728;
    int const file = ::memfd_create("payload", MFD_CLOEXEC);
    ASSERT_EQ(::ftruncate(file, size), 0);
    // Only the last three bytes are written and the rest reads as zeros, so finding them at the
    // end shows that the payload arrived at full length.
    ASSERT_EQ(::pwrite(file, "end", 3, size - 3), 3);
    ASSERT_EQ(send_and_close(pair.peer, frame_header(2, size, 1), {file}), 0);

    auto message = pair.transport->receive();
    ASSERT_TRUE(message.has_value());
    ASSERT_EQ(message->bytes.size(), size);
    EXPECT_EQ(std::string(message->bytes.end() - 3, message->bytes.end()), "end");
}

// pending_message_count counts the message the writer holds: a peer that
// does not read keeps the writer in its send.
TEST(SocketTransport, PendingMessagesIncludeTheOneBeingWritten)
{
    // Buffers this far below the payload's 65536 bytes keep the writer from finishing until the
    // peer reads.
    WirePair pair(4096);
    auto const payload = pattern(65536);
    post(*pair.transport, payload);
    EXPECT_EQ(pair.transport->pending_message_count(), 1u);
    // Linux keeps 15 characters of a thread's name, hence the cut.
    auto const writers = threads_named("IPC writer (soc");
    ASSERT_EQ(writers.size(), 1u);
    // Blocked in sendmsg, with the queue empty.
    ASSERT_TRUE(wait_for([&] {
        // The file begins with the number of the system call the thread is blocked in, and 46 is
        // sendmsg on x86-64. The space after it keeps 460 and the like from matching.
        return read_text_file("/proc/self/task/" + std::to_string(writers[0]) + "/syscall").rfind("46 ", 0) == 0;
    }));
    EXPECT_EQ(pair.transport->pending_message_count(), 1u);
    // This one stays in the queue behind the blocked message, so the two together count as 2.
    post(*pair.transport, payload);
    EXPECT_EQ(pair.transport->pending_message_count(), 2u);

    std::vector<int> fds;
    // 65536 bytes still go inline, so each message is a 12-byte header and its payload, 131096
    // bytes for both.
    std::vector<u8> received(2 * (12 + payload.size()));
    ASSERT_TRUE(read_exactly(pair.peer, received.data(), received.size(), fds));
    // The peer can have the last byte before the writer lowers its count, so this polls.
    EXPECT_TRUE(wait_for([&] { return pair.transport->pending_message_count() == 0; }));
}

// After the peer closes, what arrived is still received, then nothing; a
// post fails and closes its descriptors, and the transport leaves no thread
// or descriptor behind.
TEST(SocketTransport, PeerCloseDrainsThenRefusesPosts)
{
    size_t const descriptors_before = open_descriptor_count();
    {
        WirePair pair;
        EXPECT_EQ(threads_named("IPC reader (soc").size(), 1u);
        EXPECT_EQ(threads_named("IPC writer (soc").size(), 1u);
        ASSERT_EQ(send_and_close(pair.peer, inline_frame(pattern(10, 1))), 0);
        ASSERT_EQ(send_and_close(pair.peer, inline_frame(pattern(20, 2), 1), {numbered_file(4)}), 0);
        pair.close_peer();

        auto messages = receive_all(*pair.transport);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(vector_of(messages[0].bytes), pattern(10, 1));
        EXPECT_EQ(number_of_file(messages[1].fds[0].get()), 4u);
        // The end is lasting: a further call returns nothing again and does not wait.
        EXPECT_FALSE(pair.transport->receive().has_value());
        messages.clear();

        auto posted = pair.transport->post_message(bytes_of({1, 2}), numbered_files(3));
        ASSERT_TRUE(posted.is_error());
        EXPECT_TRUE(is_not_connected(posted.error()));
        EXPECT_FALSE(pair.transport->is_open());
    }
    // No polling here: both threads must have ended by the time the transport is destroyed.
    EXPECT_TRUE(threads_named("IPC reader (soc").empty());
    EXPECT_TRUE(threads_named("IPC writer (soc").empty());
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

TEST(SocketTransport, RefusesAPostOfMoreThan16000Descriptors)
{
    if (!allow_open_files(16100))
        GTEST_SKIP() << "the open-file limit is below 16100";
    WirePair pair;
    // Counted with the pair already open, so any difference later comes from the 16001
    // descriptors, which the refused post has to close.
    size_t const with_transport = open_descriptor_count();
    ak::Vector<OwnedFd> fds;
    for (int i = 0; i < 16001; ++i)
        fds.emplace_back(::dup(STDIN_FILENO));
    auto posted = pair.transport->post_message({}, std::move(fds));
    ASSERT_TRUE(posted.is_error());
    EXPECT_EQ(posted.error().kind, IoError::Kind::InvalidData);
    EXPECT_EQ(open_descriptor_count(), with_transport);
    EXPECT_EQ(pair.transport->pending_message_count(), 0u);
    // Unlike a malformed frame from the peer, a refused post leaves the connection open.
    EXPECT_TRUE(pair.transport->is_open());
}

// Everything posted before shutdown_after_drain reaches the peer, in order;
// afterwards the transport is closed.
TEST(SocketTransport, ShutdownAfterDrainWritesEverythingFirst)
{
    WirePair pair;
    // The seed i gives each message different bytes, so a swapped or repeated one would show.
    for (u8 i = 0; i < 100; ++i)
        post(*pair.transport, pattern(64, i));
    // The 100 frames of 76 bytes fit the socket's default buffer, so the drain does not depend on
    // the peer reading.
    pair.transport->shutdown_after_drain();
    EXPECT_FALSE(pair.transport->is_open());
    auto posted = pair.transport->post_message({}, {});
    ASSERT_TRUE(posted.is_error());
    EXPECT_TRUE(is_not_connected(posted.error()));

    std::vector<int> fds;
    for (u8 i = 0; i < 100; ++i) {
        std::vector<u8> frame(12 + 64);
        ASSERT_TRUE(read_exactly(pair.peer, frame.data(), frame.size(), fds));
        EXPECT_EQ(frame, inline_frame(pattern(64, i)));
    }
    u8 extra;
    EXPECT_EQ(::recv(pair.peer, &extra, 1, 0), 0);
}

// Two socket transports talk to each other through create_pair.
TEST(SocketTransport, PairCarriesMessagesBothWays)
{
    // create_pair returns one finished transport and a bare descriptor for the far side, which the
    // second create wraps.
    auto created = SocketTransport::create_pair();
    ASSERT_FALSE(created.is_error());
    auto pair = created.release_value();
    auto other = SocketTransport::create(std::move(pair.peer));
    ASSERT_FALSE(other.is_error());
    auto far = other.release_value();

    struct Sent {
        size_t size;
        u32 fd_count;
    };
    // 65536 and 65537 lie on either side of the inline limit, and 300 descriptors are more than
    // one attachments frame can carry.
    Sent const sent[] = {{0, 0}, {1, 1}, {65536, 0}, {65537, 3}, {1048576, 0}, {100, 300}};
    for (auto [from, to] : {std::pair{pair.transport.get(), far.get()}, std::pair{far.get(), pair.transport.get()}}) {
        // All six are posted before the first receive, so posting must not depend on the other
        // side taking messages out.
        for (size_t i = 0; i < std::size(sent); ++i)
            post(*from, pattern(sent[i].size, static_cast<u8>(i)), numbered_files(sent[i].fd_count));
        for (size_t i = 0; i < std::size(sent); ++i) {
            auto message = to->receive();
            ASSERT_TRUE(message.has_value());
            EXPECT_EQ(vector_of(message->bytes), pattern(sent[i].size, static_cast<u8>(i)));
            ASSERT_EQ(message->fds.size(), sent[i].fd_count);
            for (u32 j = 0; j < sent[i].fd_count; ++j)
                EXPECT_EQ(number_of_file(message->fds[j].get()), j);
        }
    }

    // One side's shutdown ends the other's reader.
    far->shutdown();
    // receive returns only when the reader has seen the end, so is_open can be checked next
    // without polling.
    EXPECT_FALSE(pair.transport->receive().has_value());
    EXPECT_FALSE(pair.transport->is_open());
}

// The transport of the first half reads what this one writes, and the
// reverse.
TEST(SocketTransport, SpeaksWithTransportSocket)
{
    TransportPair pair;
    // Taking the descriptor out of the pair leaves OwnedFd as the only one to close it.
    auto created = SocketTransport::create(OwnedFd{std::exchange(pair.peer, -1)});
    ASSERT_FALSE(created.is_error());
    auto transport = created.release_value();
    auto const payload = pattern(100000, 4);

    post(*transport, payload, numbered_files(130));
    // A burst of small messages, which share sends, and their descriptors.
    for (u32 i = 0; i < 300; ++i) {
        ak::Vector<OwnedFd> fds;
        fds.emplace_back(numbered_file(i));
        // Message i has i bytes and file i, so a descriptor that slips to a neighbour shows. The
        // first has no bytes at all and must still deliver its file.
        post(*transport, pattern(i, static_cast<u8>(i)), std::move(fds));
    }
    std::vector<Received> messages;
    EXPECT_FALSE(drain_until(*pair.transport, messages, 301));
    ASSERT_EQ(messages.size(), 301u);
    EXPECT_EQ(messages[0].bytes, payload);
    ASSERT_EQ(messages[0].fds.size(), 130u);
    for (u32 i = 0; i < 130; ++i)
        EXPECT_EQ(number_of_file(messages[0].fds[i].fd()), i);
    for (u32 i = 0; i < 300; ++i) {
        EXPECT_EQ(messages[1 + i].bytes, pattern(i, static_cast<u8>(i)));
        ASSERT_EQ(messages[1 + i].fds.size(), 1u);
        EXPECT_EQ(number_of_file(messages[1 + i].fds[0].fd()), i);
    }

    // Now the other way, again with a payload above the inline limit and more than 128
    // descriptors.
    Vector<IPC::Attachment> attachments;
    for (u32 i = 0; i < 130; ++i)
        attachments.append(IPC::Attachment::from_fd(numbered_file(i)));
    transfer(*pair.transport, payload, move(attachments));
    auto message = transport->receive();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(vector_of(message->bytes), payload);
    ASSERT_EQ(message->fds.size(), 130u);
    for (u32 i = 0; i < 130; ++i)
        EXPECT_EQ(number_of_file(message->fds[i].get()), i);
}

}
