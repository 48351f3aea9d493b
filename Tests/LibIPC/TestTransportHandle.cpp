/*
 * Passes a transport handle through the IPC encoder and decoder and checks that its socket, unread
 * bytes and descriptors come back in order. Encoding moves the descriptors out of the handle into
 * the message's attachments, and decoding moves them into a new handle, so the same descriptor
 * numbers can be compared on both sides. Hand-written messages that promise more descriptors than
 * they carry then check the failure path, watched from the far end of a socket pair.
 */
#include "MessageHelpers.h"
#include <LibIPC/TransportHandle.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    // Closes just the far end; fds[0] belongs to whatever the test handed it to.
    ~SocketPair() { ::close(fds[1]); }
    // Whether the peer of the handed-over end saw it closed.
    bool peer_closed() const
    {
        char byte;
        // With MSG_DONTWAIT an open but silent peer gives -1, so 0 can only mean end of stream.
        return ::recv(fds[1], &byte, 1, MSG_DONTWAIT) == 0;
    }
    int fds[2];
};

static Vector<IPC::Attachment> attachments_of(std::vector<int> const& fds)
{
    Vector<IPC::Attachment> attachments;
    for (int fd : fds)
        attachments.append(IPC::Attachment::from_fd(fd));
    return attachments;
}

TEST(TransportHandle, TravelsWithItsSocketBytesAndDescriptorsInOrder)
{
    SocketPair sockets;
    int extra[2];
    ASSERT_EQ(::pipe(extra), 0);
    IPC::TransportHandle handle{IPC::File::adopt_fd(sockets.fds[0]), MUST(ByteBuffer::copy(bytes_of("abc"s))), attachments_of({extra[0], extra[1]})};

    auto buffer = encoded_message([&](IPC::Encoder& e) { return handle.encode(e); });
    // A little-endian length of 3, the bytes of "abc", then a descriptor count of 2. The socket is
    // not in that count, although it travels as the first of the three attachments.
    EXPECT_EQ(hex_of(buffer.data().bytes()), "03 00 00 00 61 62 63 02 00 00 00");
    EXPECT_EQ(handle.socket().fd(), -1);
    EXPECT_TRUE(handle.unprocessed_fds().is_empty());
    ASSERT_EQ(buffer.attachments().size(), 3u);

    std::vector<int> sent;
    for (auto& attachment : buffer.attachments())
        sent.push_back(attachment.take_fd());
    EXPECT_EQ(sent, (std::vector<int>{sockets.fds[0], extra[0], extra[1]}));
    ReceivedMessage message{std::vector<u8>(buffer.data().bytes().begin(), buffer.data().bytes().end()), sent};
    auto received = MUST(IPC::TransportHandle::decode(message.decoder));
    EXPECT_EQ(received.socket().fd(), sockets.fds[0]);
    EXPECT_NE(::fcntl(sockets.fds[0], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(text_of(received.unprocessed_bytes().bytes()), "abc");
    ASSERT_EQ(received.unprocessed_fds().size(), 2u);
    EXPECT_EQ(received.unprocessed_fds()[0].fd(), extra[0]);
    EXPECT_EQ(received.unprocessed_fds()[1].fd(), extra[1]);
    // Decoding sets close-on-exec on the socket but leaves the flags of the other descriptors as
    // pipe() made them.
    EXPECT_EQ(::fcntl(extra[0], F_GETFD) & FD_CLOEXEC, 0);
}

TEST(TransportHandle, TooFewDescriptorsFailAndCloseTheSocket)
{
    struct Case {
        char const* bytes;
        char const* expected;
    };
    Case const cases[] = {
        {"00 00 00 00 03 00 00 00 ff", "TransportHandle::decode: Missing attachments"},
        // Without a byte after the count, the count already exceeds the message.
        {"00 00 00 00 03 00 00 00", "IPC decode: Size exceeds the rest of the message"},
    };
    for (auto const& test_case : cases) {
        SocketPair sockets;
        int extra[2];
        ASSERT_EQ(::pipe(extra), 0);
        ReceivedMessage message{from_hex(test_case.bytes), {sockets.fds[0], extra[0], extra[1]}};
        EXPECT_EQ(error_text(IPC::TransportHandle::decode(message.decoder)), test_case.expected);
        EXPECT_TRUE(sockets.peer_closed()) << test_case.expected;
        // The socket was taken before the count was checked; the two pipe ends are still queued.
        EXPECT_EQ(message.attachments.size(), 2u);
    }
}
