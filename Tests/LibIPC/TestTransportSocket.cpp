/*
 * Runs whole transports against each other and against bare sockets, checking order, content and
 * who owns the descriptors. Messages are built so that sender and sequence number can be read back
 * from their bytes, which lets the concurrent test rebuild each expected message on arrival
 * instead of storing what was sent. The other tests cover the ways a transport comes into being:
 * as half of a pair, from a socket with input already read, and from a socket named in the
 * environment.
 */
#include "TransportHelpers.h"
#include <ChildProcess.h>
#include <LibIPC/Message.h>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace TransportTest;

namespace {

NonnullOwnPtr<IPC::TransportSocket> transport_from_handle(IPC::TransportHandle& handle)
{
    // Taking the descriptor out of the handle leaves the new socket as its one owner. The handle's
    // socket is a blocking one, so it has to be switched before a transport is built on it.
    auto socket = MUST(Core::LocalSocket::adopt_fd(handle.socket().take_fd()));
    MUST(socket->set_blocking(false));
    return IPC::TransportSocket::make(move(socket));
}

// Bytes that say who sent them and in which order.
std::vector<u8> message_bytes(u8 sender, u32 sequence, size_t size)
{
    // The seed is cut to eight bits, so patterns repeat after 256 messages; the full sequence
    // number in the header still tells them apart.
    auto bytes = pattern(size, static_cast<u8>(sequence));
    // Byte 0 holds the sender and bytes 1 to 4 the sequence, so a message is never shorter than 5
    // bytes. Sender 2 with sequence 7 starts 02 07 00 00 00 on a little-endian machine.
    bytes.resize(std::max<size_t>(size, 5));
    bytes[0] = sender;
    std::memcpy(bytes.data() + 1, &sequence, sizeof(sequence));
    return bytes;
}

// 65536 is the largest payload a frame may carry inline, so 65537 and 300000 exercise the
// shared-memory path. The smallest size is the bare five-byte header.
constexpr size_t message_sizes[] = {5, 100, 4096, 65536, 65537, 300000};

void send_messages(IPC::TransportSocket& transport, u8 sender, u32 count)
{
    for (u32 sequence = 0; sequence < count; ++sequence) {
        auto bytes = message_bytes(sender, sequence, message_sizes[sequence % std::size(message_sizes)]);
        IPC::MessageBuffer buffer;
        MUST(buffer.append_data(bytes.data(), bytes.size()));
        // Steps of 7 over six sizes shift by one each time: sequences 0, 7, 14, 21, 28 and 35
        // attach a descriptor to each size in turn. The file number joins both values, so sender 4
        // with sequence 14 gives 400014.
        if (sequence % 7 == 0)
            MUST(buffer.append_attachment(IPC::Attachment::from_fd(numbered_file(sender * 100000 + sequence))));
        MUST(transport.transfer_message(buffer));
    }
}

// Several threads send on both ends at once: every message arrives whole,
// with its descriptor, and each sender's messages keep their order.
TEST(TransportSocket, ConcurrentSendersOnBothEndsKeepOrderAndContent)
{
    auto paired = MUST(IPC::TransportSocket::create_paired());
    auto& left = *paired.transport;
    auto right = transport_from_handle(paired.handle);
    constexpr u32 count = 120;
    constexpr u8 senders_per_end = 3;

    std::vector<std::thread> threads;
    for (u8 sender = 0; sender < senders_per_end; ++sender) {
        // The sender number is captured by value because the loop changes it while the threads
        // run.
        threads.emplace_back([&, sender] { send_messages(left, sender, count); });
        threads.emplace_back([&, sender] { send_messages(*right, senders_per_end + sender, count); });
    }
    std::vector<Received> to_right;
    std::vector<Received> to_left;
    // Each end waits for 120 * 3 = 360 messages; false means the other end was still connected by
    // then.
    EXPECT_FALSE(drain_until(*right, to_right, count * senders_per_end));
    EXPECT_FALSE(drain_until(left, to_left, count * senders_per_end));
    for (auto& thread : threads)
        thread.join();

    auto check = [&](std::vector<Received> const& messages, u8 first_sender) {
        ASSERT_EQ(messages.size(), count * senders_per_end);
        // Messages of different senders may interleave freely, so the expected sequence is counted
        // per sender. A lost, repeated or swapped message makes the comparison of the whole
        // content fail.
        u32 next[256] = {};
        for (auto const& message : messages) {
            ASSERT_GE(message.bytes.size(), 5u);
            u8 const sender = message.bytes[0];
            ASSERT_GE(sender, first_sender);
            ASSERT_LT(sender, first_sender + senders_per_end);
            u32 const sequence = next[sender]++;
            EXPECT_EQ(message.bytes, message_bytes(sender, sequence, message_sizes[sequence % std::size(message_sizes)]));
            if (sequence % 7 == 0) {
                ASSERT_EQ(message.fds.size(), 1u);
                EXPECT_EQ(number_of_file(message.fds[0].fd()), sender * 100000u + sequence);
            } else {
                EXPECT_TRUE(message.fds.empty());
            }
        }
    };
    check(to_right, 0);
    check(to_left, senders_per_end);
}

TEST(TransportSocket, PairedHandleIsABlockingCloseOnExecSocket)
{
    auto paired = MUST(IPC::TransportSocket::create_paired());
    int const fd = paired.handle.socket().fd();
    EXPECT_TRUE(paired.handle.unprocessed_bytes().is_empty());
    EXPECT_TRUE(paired.handle.unprocessed_fds().is_empty());
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(paired.transport->is_open());
    paired.transport->close();
    EXPECT_FALSE(paired.transport->is_open());
    u8 byte;
    // On a blocking socket this waits for the close to arrive, and 0 shows that nothing was
    // written before it.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
}

// A transport handed over with bytes and descriptors already read from its
// socket parses them before anything new.
TEST(TransportSocket, UnreadBytesAndDescriptorsComeFirst)
{
    int fds[2];
    MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    auto frame = inline_frame({4, 5}, 1);
    ByteBuffer unread;
    // The frame is 12 header bytes and 2 payload bytes. Cutting it at 7 splits the header, so the
    // transport must join the bytes it was given with those it reads from the socket.
    unread.append(frame.data(), 7);
    Vector<IPC::Attachment> unread_fds;
    unread_fds.append(IPC::Attachment::from_fd(numbered_file(42)));
    auto socket = MUST(Core::LocalSocket::adopt_fd(fds[0]));
    MUST(socket->set_blocking(false));
    IPC::TransportSocket transport(move(socket), move(unread), move(unread_fds));
    ASSERT_EQ(send_raw(fds[1], std::vector<u8>(frame.begin() + 7, frame.end())), 0);

    std::vector<Received> messages;
    EXPECT_FALSE(drain_until(transport, messages, 1));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes, (std::vector<u8>{4, 5}));
    ASSERT_EQ(messages[0].fds.size(), 1u);
    EXPECT_EQ(number_of_file(messages[0].fds[0].fd()), 42u);
    ::close(fds[1]);
}

TEST(TransportSocket, TakesOverTheInheritedIpcSocket)
{
    auto outcome = TestSupport::run_in_child([] {
        int fds[2];
        MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        // The variable is set in the child, which keeps the test process's own environment
        // unchanged.
        auto value = "ipc:" + std::to_string(fds[0]);
        ::setenv("SOCKET_TAKEOVER", value.c_str(), 1);
        auto transport = MUST(IPC::take_over_ipc_socket());
        IPC::MessageBuffer buffer;
        MUST(buffer.append_data(reinterpret_cast<u8 const*>("hi"), 2));
        MUST(transport->transfer_message(buffer));
        // 12 header bytes plus the 2 bytes of the payload.
        std::vector<u8> received(14);
        std::vector<int> received_fds;
        if (!read_exactly(fds[1], received.data(), received.size(), received_fds) || received != inline_frame({'h', 'i'}))
            std::abort();
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
}

}
