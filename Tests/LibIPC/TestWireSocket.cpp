/*
 * Tests the layers beneath the transport one at a time: descriptor passing over a bare socket
 * pair, the payload memfd, the descriptor ring, the message queue and the callback bridge. Many
 * tests use numbered files as descriptors, so that they can tell which one arrived and in what
 * order. Where a rule is kept by a panic, the call runs in a child process and the test looks for
 * SIGABRT. The queue tests rely on close() to release consumers that still wait.
 */
#include "MessageHelpers.h"
#include "TransportHelpers.h"
#include <AK/SecondHalf/Panic.h>
#include <ChildProcess.h>
#include <LibIPC/Wire/Bridge.h>
#include <LibIPC/Wire/Memfd.h>
#include <LibIPC/Wire/MessageQueue.h>
#include <LibIPC/Wire/Socket.h>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>

using namespace TransportTest;
using wire::IoError;
using wire::OwnedFd;

namespace {

// Owns both ends and closes them at the end of a test. A test that closes an end early puts -1 in
// its slot, or the number would be closed again, perhaps after another file got it.
struct BareSocketPair {
    BareSocketPair() { MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)); }
    ~BareSocketPair()
    {
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    int fds[2];
};

wire::IoResult<std::size_t> send_bytes(int socket, std::vector<u8> const& bytes, std::vector<int> const& fds = {})
{
    iovec data{const_cast<u8*>(bytes.data()), bytes.size()};
    return wire::socket::send_with_fds(socket, {&data, 1}, fds);
}

// Each send carries its descriptors in one control message of exactly their
// size, and none at all without descriptors.
TEST(WireSocket, SendAttachesOneControlMessageSizedForItsDescriptors)
{
    for (std::size_t count : {0, 1, 3, 128}) {
        BareSocketPair pair;
        std::vector<int> fds(count, STDIN_FILENO);
        auto sent = send_bytes(pair.fds[0], {1, 2, 3}, fds);
        ASSERT_FALSE(sent.is_error());
        EXPECT_EQ(sent.value(), 3u);

        u8 buffer[3];
        // recvmsg is called directly to see the control message itself. The buffer has space for
        // the largest case, 16 + 4 * 128 = 528 bytes, and it is aligned because the CMSG macros
        // read a cmsghdr from it.
        alignas(cmsghdr) u8 control[1024];
        iovec data{buffer, sizeof(buffer)};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ASSERT_EQ(::recvmsg(pair.fds[1], &message, MSG_CMSG_CLOEXEC), 3);
        auto* header = CMSG_FIRSTHDR(&message);
        if (count == 0) {
            EXPECT_EQ(message.msg_controllen, 0u);
            continue;
        }
        ASSERT_NE(header, nullptr);
        // cmsg_len counts the 16-byte header and 4 bytes per descriptor, without padding: 28 for
        // three.
        EXPECT_EQ(header->cmsg_len, 16 + 4 * count);
        EXPECT_EQ(CMSG_NXTHDR(&message, header), nullptr);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            // Copied out bytewise, since the data area need not be aligned for int. Each received
            // descriptor is new and has to be closed here.
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            ::close(fd);
        }
    }
}

TEST(WireSocket, MoreThanOneSendsWorthOfDescriptorsPanics)
{
    auto outcome = TestSupport::run_in_child([] {
        BareSocketPair pair;
        std::vector<int> fds(129, STDIN_FILENO);
        ak::guard_entry_point([&] { (void)send_bytes(pair.fds[0], {1}, fds); });
    });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.standard_error.find("assertion failed: fds.len() <= MAX_TRANSFER_FDS"), std::string::npos) << outcome.standard_error;
}

TEST(WireSocket, SendingToAClosedPeerFailsWithoutSignal)
{
    BareSocketPair pair;
    ::close(std::exchange(pair.fds[1], -1));
    // Writing to a closed peer raises SIGPIPE by default, which would end the test process, so
    // getting an error result also shows that the signal was held off.
    auto sent = send_bytes(pair.fds[0], {1});
    ASSERT_TRUE(sent.is_error());
    EXPECT_EQ(sent.error(), IoError::system(EPIPE));
}

TEST(WireSocket, ReceiveAppendsCloseOnExecDescriptorsInOrder)
{
    BareSocketPair pair;
    std::vector<int> files{numbered_file(0), numbered_file(1), numbered_file(2)};
    ASSERT_EQ(send_raw(pair.fds[0], {9, 8}, files), 0);
    wire::socket::ReceiveControlBuffer control;
    wire::Byte buffer[16];
    ak::Vector<OwnedFd> received;
    // A descriptor already in the list shows that receiving appends: the three new ones land at
    // indexes 1 to 3.
    received.emplace_back(numbered_file(99));
    auto count = wire::socket::recv_with_fds(pair.fds[1], control, buffer, received);
    ASSERT_FALSE(count.is_error());
    EXPECT_EQ(count.value(), 2u);
    ASSERT_EQ(received.size(), 4u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(number_of_file(received[i + 1].get()), i);
        EXPECT_NE(::fcntl(received[i + 1].get(), F_GETFD) & FD_CLOEXEC, 0);
    }
    for (int fd : files)
        ::close(fd);

    ::close(std::exchange(pair.fds[0], -1));
    count = wire::socket::recv_with_fds(pair.fds[1], control, buffer, received);
    ASSERT_FALSE(count.is_error());
    EXPECT_EQ(count.value(), 0u);
}

// The kernel drops descriptors that do not fit the control buffer; those
// that arrived stay in the list, and the receive fails.
TEST(WireSocket, CutControlDataKeepsWhatArrivedAndFails)
{
    BareSocketPair pair;
    std::vector<int> files;
    // 200 is more than the 128 the receive buffer holds, and send_raw is used because
    // send_with_fds panics above 128.
    for (u32 i = 0; i < 200; ++i)
        files.push_back(numbered_file(i));
    ASSERT_EQ(send_raw(pair.fds[0], {1}, files), 0);
    // The message in flight holds its own references, so the files survive these closes.
    for (int fd : files)
        ::close(fd);

    wire::socket::ReceiveControlBuffer control;
    wire::Byte buffer[4];
    ak::Vector<OwnedFd> received;
    auto count = wire::socket::recv_with_fds(pair.fds[1], control, buffer, received);
    ASSERT_TRUE(count.is_error());
    EXPECT_EQ(count.error(), IoError::invalid_data("truncated socket control message"));
    ASSERT_EQ(received.size(), 128u);
    for (u32 i = 0; i < 128; ++i)
        EXPECT_EQ(number_of_file(received[i].get()), i);
}

TEST(WireSocket, RingHandsOutDescriptorsFrontFirst)
{
    wire::FdQueue ring;
    ak::Vector<OwnedFd> first;
    first.emplace_back(numbered_file(0));
    first.emplace_back(numbered_file(1));
    wire::extend_fd_ring(ring, std::move(first));
    ak::Vector<OwnedFd> second;
    second.emplace_back(numbered_file(2));
    wire::extend_fd_ring(ring, std::move(second));

    auto taken = wire::socket::take_received_fds(ring, 2);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(number_of_file(taken[0].get()), 0u);
    EXPECT_EQ(number_of_file(taken[1].get()), 1u);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(number_of_file(ring.front().get()), 2u);

    // One descriptor is left and two are asked for: that breaks a precondition and panics, instead
    // of handing out fewer.
    auto outcome = TestSupport::run_in_child([&] { ak::guard_entry_point([&] { (void)wire::socket::take_received_fds(ring, 2); }); });
    EXPECT_EQ(outcome.signal, SIGABRT);
}

TEST(WireSocket, PayloadIsReadFromOffsetZeroAndTheFileClosed)
{
    auto payload = pattern(100, 1);
    auto file = wire::socket::create_payload_memfd({payload.data(), payload.size()});
    ASSERT_FALSE(file.is_error());
    int const fd = file.value().get();
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // The duplicate shares the file and its position, so it keeps the payload readable after the
    // first descriptor is closed.
    int const duplicate = ::dup(fd);

    // The file position stands at the end after writing.
    auto read = wire::read_payload_from_memfd(file.release_value(), 100);
    ASSERT_FALSE(read.is_error());
    EXPECT_EQ(std::vector<u8>(read.value().begin(), read.value().end()), payload);
    EXPECT_FALSE(is_open(fd));

    // One byte more than the file holds is an error, not a short result, and the descriptor is
    // closed on this path too.
    auto too_long = wire::read_payload_from_memfd(OwnedFd{duplicate}, 101);
    ASSERT_TRUE(too_long.is_error());
    EXPECT_EQ(too_long.error().kind, IoError::Kind::UnexpectedEnd);
    EXPECT_FALSE(is_open(duplicate));

    auto empty = wire::socket::create_memfd();
    ASSERT_FALSE(empty.is_error());
    EXPECT_EQ(file_content(empty.value().get()).size(), 0u);
}

// The same number marks the byte and the file, so a record whose descriptors were mixed up with
// another's would show.
wire::MessageRecord record_of(u8 byte)
{
    wire::MessageRecord record;
    record.bytes.push_back(byte);
    record.fds.emplace_back(numbered_file(byte));
    return record;
}

TEST(WireMessageQueue, ClosedQueueDeliversWhatItHoldsThenNothing)
{
    wire::MessageQueue queue;
    queue.push(record_of(1));
    queue.push(record_of(2));
    queue.close();
    // A push after close is still kept and delivered; close marks the point where an empty queue
    // stops making consumers wait.
    queue.push(record_of(3));
    for (u8 expected : {1, 2, 3}) {
        auto record = queue.pop_wait();
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->bytes[0], expected);
        EXPECT_EQ(number_of_file(record->fds[0].get()), expected);
    }
    EXPECT_FALSE(queue.pop_wait().has_value());
}

// Every waiting consumer wakes: one for each record pushed, the rest on close.
TEST(WireMessageQueue, WaitingConsumersWakeOnPushAndClose)
{
    wire::MessageQueue queue;
    std::atomic<int> records{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> consumers;
    for (int i = 0; i < 3; ++i) {
        consumers.emplace_back([&] {
            // The loop ends on the empty result, which comes after close, so finished counts the
            // consumers released by it.
            while (queue.pop_wait())
                ++records;
            ++finished;
        });
    }
    queue.push(record_of(1));
    // The consumer counts after it has popped, so the test has to wait for the number. No consumer
    // may be finished yet, as the queue is open.
    EXPECT_TRUE(wait_for([&] { return records == 1; }));
    EXPECT_EQ(finished, 0);
    // All three consumers have to be released here; if close woke one alone, the joins would hang.
    queue.close();
    for (auto& consumer : consumers)
        consumer.join();
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(records, 1);
}

struct SentMessage {
    std::vector<u8> bytes;
    std::vector<IpcAttachmentRecord> records;
};

TEST(WireBridge, SendMessageHandsOverBytesAndDescriptors)
{
    SentMessage sent;
    // A lambda without captures converts to a C function pointer, so its state comes through the
    // context pointer. The returned 7 has to come back from send_message unchanged.
    IpcSendMessageCallback callback{&sent, [](void* context, uint8_t const* bytes, size_t length, IpcAttachmentRecord const* records, size_t count) -> int32_t {
                                        auto& into = *static_cast<SentMessage*>(context);
                                        into.bytes.assign(bytes, bytes + length);
                                        into.records.assign(records, records + count);
                                        return 7;
                                    }};
    u8 const bytes[] = {4, 5};
    EXPECT_EQ(wire::bridge::send_message(callback, bytes, 2, {}), 7);
    EXPECT_EQ(sent.bytes, (std::vector<u8>{4, 5}));
    EXPECT_TRUE(sent.records.empty());

    ak::Vector<OwnedFd> fds;
    fds.emplace_back(numbered_file(10));
    fds.emplace_back(numbered_file(11));
    EXPECT_EQ(wire::bridge::send_message(callback, bytes, 2, std::move(fds)), 7);
    ASSERT_EQ(sent.records.size(), 2u);
    // The callee owns the descriptors now: adopting them back closes them.
    auto adopted = wire::bridge::adopt_attachments(sent.records.data(), sent.records.data() + sent.records.size());
    ASSERT_EQ(adopted.size(), 2u);
    EXPECT_EQ(number_of_file(adopted[0].get()), 10u);
    EXPECT_EQ(number_of_file(adopted[1].get()), 11u);
    EXPECT_EQ(sent.records[0].reserved, 0u);

    // A record without a descriptor breaks the same rule as owning -1, so adopting it panics.
    IpcAttachmentRecord const none{-1, 0};
    auto outcome = TestSupport::run_in_child([&] { ak::guard_entry_point([&] { (void)wire::bridge::adopt_attachments(&none, 1); }); });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.standard_error.find("fd != -1"), std::string::npos) << outcome.standard_error;
}

}
