/*
 * Checks data and descriptor passing over Unix stream sockets, end-of-file reporting, and the
 * errors of closed and non-blocking sockets. SocketPair keeps both ends in this process, so a test
 * can use the bare peer end in ways LocalSocket would refuse. PeerProcess puts the other end into
 * a forked child, so passed descriptors really cross a process border, and the child's verdict
 * comes back as its exit status.
 */
#include "OpenDescriptors.h"
#include "TextHelpers.h"
#include <AK/OwnPtr.h>
#include <LibCore/EventLoop.h>
#include <LibCore/LocalSocket.h>
#include <LibCore/System.h>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Core::LocalSocket;

namespace {

// A connected pair: our end adopted as a LocalSocket, the peer end bare.
struct SocketPair {
    SocketPair()
    {
        int fds[2];
        MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
        socket = MUST(LocalSocket::adopt_fd(fds[0]));
        peer = fds[1];
    }
    ~SocketPair()
    {
        if (peer >= 0)
            ::close(peer);
    }
    void close_peer()
    {
        ::close(peer);
        // Tells the destructor that this end is gone; its number may belong to another descriptor
        // by then.
        peer = -1;
    }

    // Declared before the socket, so the loop exists when the constructor adopts the descriptor
    // and is destroyed after the socket.
    Core::EventLoop loop;
    OwnPtr<LocalSocket> socket;
    int peer{-1};
};

// A child process on the other end of a socket pair: it runs the body on its
// end and exits with the body's result.
class PeerProcess {
public:
    template<typename Body>
    explicit PeerProcess(Body body)
    {
        int fds[2];
        MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
        // Forked before either end is adopted. Each process then closes the end it does not use,
        // since a leftover copy of the other end would keep the connection from ever reaching end
        // of file.
        m_pid = ::fork();
        // The child leaves through _exit(), so it neither returns into the test nor runs the
        // parent's exit handlers.
        if (m_pid == 0) {
            ::close(fds[0]);
            auto socket = MUST(LocalSocket::adopt_fd(fds[1]));
            ::_exit(body(*socket));
        }
        ::close(fds[1]);
        socket = MUST(LocalSocket::adopt_fd(fds[0]));
    }

    // Reaps the child, so it can be asked once per object.
    int exit_status()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // A signal is reported as 128 plus its number: SIGABRT, 6, gives 134, well apart from the
        // small codes the body returns.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    Core::EventLoop loop;
    OwnPtr<LocalSocket> socket;

private:
    pid_t m_pid{-1};
};

// A memfd holding its own index, so that the receiver can tell the order.
int numbered_descriptor(int index)
{
    int fd = ::memfd_create("numbered", MFD_CLOEXEC);
    EXPECT_EQ(::write(fd, &index, sizeof(index)), static_cast<ssize_t>(sizeof(index)));
    return fd;
}

}

TEST(LocalSocket, DescriptorsArriveInOrderAndCloseOnExec)
{
    // 128 is the largest count accepted; the next test shows 129 being refused.
    for (size_t descriptor_count : {1, 3, 128}) {
        PeerProcess peer([descriptor_count](LocalSocket& socket) {
            u8 buffer[16];
            Vector<int> fds;
            // A leftover entry shows that the list is replaced and not extended: if -7 stayed, the
            // size would be one too high.
            fds.append(-7);
            auto bytes = MUST(socket.receive_message(buffer, 0, fds));
            // The exit codes tell failures apart: 1 for wrong text or count, 2 for wrong order, 3
            // for a missing close-on-exec flag.
            if (text_of(bytes) != "hello" || fds.size() != descriptor_count)
                return 1;
            for (size_t i = 0; i < fds.size(); ++i) {
                int index = -1;
                // A passed descriptor shares its file offset with the sender's, which stands
                // behind the written index, so the read names offset 0 itself.
                if (::pread(fds[i], &index, sizeof(index), 0) != sizeof(index) || index != static_cast<int>(i))
                    return 2;
                // This flag belongs to the descriptor and does not travel with it, so the
                // receiving side has to set it.
                if (::fcntl(fds[i], F_GETFD) != FD_CLOEXEC)
                    return 3;
            }
            return 0;
        });
        std::vector<int> fds;
        for (size_t i = 0; i < descriptor_count; ++i)
            fds.push_back(numbered_descriptor(static_cast<int>(i)));
        EXPECT_EQ(MUST(peer.socket->send_message(bytes_of("hello"), 0, {fds.data(), fds.size()})), 5u);
        EXPECT_EQ(peer.exit_status(), 0) << descriptor_count;
        for (int fd : fds)
            ::close(fd);
    }
}

TEST(LocalSocket, TooManyDescriptorsAreRefusedAndNothingIsSent)
{
    SocketPair pair;
    std::vector<int> fds(129, pair.peer);
    EXPECT_EQ(error_text(pair.socket->send_message(bytes_of("x"), 0, {fds.data(), fds.size()})), "Too many file descriptors to send");
    // Starts at -1, so a failed ioctl cannot pass for an empty socket. The data byte must not go
    // out without its descriptors.
    int pending = -1;
    ::ioctl(pair.peer, FIONREAD, &pending);
    EXPECT_EQ(pending, 0);
}

TEST(LocalSocket, CutOffDescriptorsAreClosedAndReported)
{
    SocketPair pair;
    // A sender that ignores the limit: the kernel delivers what fits and
    // flags the rest as cut off.
    std::vector<int> fds(200, pair.peer);
    // The storage needs CMSG_SPACE, which includes trailing padding, while cmsg_len takes CMSG_LEN
    // without it.
    alignas(cmsghdr) u8 control[CMSG_SPACE(200 * sizeof(int))] = {};
    auto* header = reinterpret_cast<cmsghdr*>(control);
    header->cmsg_len = CMSG_LEN(200 * sizeof(int));
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    std::memcpy(CMSG_DATA(header), fds.data(), 200 * sizeof(int));
    char byte = 'x';
    // On a stream socket, control data needs at least one byte of ordinary data to travel with.
    iovec vector{&byte, 1};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ASSERT_EQ(::sendmsg(pair.peer, &message, 0), 1);

    size_t const open_before = open_descriptor_count();
    u8 buffer[4];
    Vector<int> received;
    EXPECT_EQ(error_text(pair.socket->receive_message(buffer, 0, received)), "Received file descriptors were cut short");
    EXPECT_TRUE(received.is_empty());
    // The descriptors that did fit were already opened in this process, so they have to be closed
    // before the error is returned.
    EXPECT_EQ(open_descriptor_count(), open_before);
}

TEST(LocalSocket, PeerClosingGivesEndOfFile)
{
    SocketPair pair;
    int activations = 0;
    pair.socket->on_ready_to_read = [&] {
        ++activations;
        // Large enough for all 3 bytes, so one activation empties the socket.
        u8 buffer[8];
        (void)pair.socket->read_some(buffer);
    };
    ASSERT_EQ(::write(pair.peer, "abc", 3), 3);
    EXPECT_EQ(MUST(pair.socket->pending_bytes()), 3u);
    pair.loop.pump(Core::EventLoop::PumpMode::DontWaitForEvents);
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(pair.socket->is_eof());

    pair.close_peer();
    // A hang-up counts as readable: a read returns at once, with nothing.
    EXPECT_TRUE(MUST(pair.socket->can_read_without_blocking(0)));
    pair.loop.pump(Core::EventLoop::PumpMode::DontWaitForEvents);
    EXPECT_EQ(activations, 2);
    EXPECT_TRUE(pair.socket->is_eof());
    // The end of file disabled the notifier: a hung-up socket stays readable
    // but no longer wakes the loop.
    pair.loop.pump(Core::EventLoop::PumpMode::DontWaitForEvents);
    EXPECT_EQ(activations, 2);

    // The entry 42 shows that an end of file leaves the list as it was, unlike a message that
    // brings descriptors.
    Vector<int> fds;
    fds.append(42);
    u8 buffer[8];
    EXPECT_TRUE(MUST(pair.socket->receive_message(buffer, 0, fds)).is_empty());
    EXPECT_EQ(fds.size(), 1u);
    EXPECT_EQ(fds[0], 42);
}

TEST(LocalSocket, ClosedSocketRefusesEverything)
{
    SocketPair pair;
    pair.socket->close();
    // Closing twice is allowed and changes nothing.
    pair.socket->close();
    u8 buffer[4];
    Vector<int> fds;
    EXPECT_FALSE(pair.socket->fd().has_value());
    EXPECT_TRUE(pair.socket->is_eof());
    EXPECT_EQ(error_text(pair.socket->read_some(buffer)), "Transport endpoint is not connected (errno=107)");
    EXPECT_EQ(error_text(pair.socket->write_some(bytes_of("x"))), "Transport endpoint is not connected (errno=107)");
    EXPECT_EQ(error_text(pair.socket->pending_bytes()), "Transport endpoint is not connected (errno=107)");
    EXPECT_EQ(error_text(pair.socket->send_message(bytes_of("x"), 0)), "Transport endpoint is not connected (errno=107)");
    // This call and set_blocking() below get as far as the system call, whose name stands in the
    // error text; the calls above are refused earlier.
    EXPECT_EQ(error_text(pair.socket->receive_message(buffer, 0, fds)), "recvmsg: Bad file descriptor (errno=9)");
    EXPECT_EQ(error_text(pair.socket->set_blocking(false)), "ioctl: Bad file descriptor (errno=9)");
    EXPECT_FALSE(MUST(pair.socket->can_read_without_blocking(0)));
}

TEST(LocalSocket, NonBlockingReadOfAnEmptySocketWouldBlock)
{
    SocketPair pair;
    EXPECT_EQ(error_text(LocalSocket::adopt_fd(-1)), "Bad file descriptor (errno=9)");
    MUST(pair.socket->set_blocking(false));
    u8 buffer[4];
    // An empty but open socket gives an error and not an empty result, which would mean end of
    // file.
    EXPECT_EQ(error_text(pair.socket->read_some(buffer)), "recv: Resource temporarily unavailable (errno=11)");
    EXPECT_FALSE(MUST(pair.socket->can_read_without_blocking(0)));

    MUST(pair.socket->set_close_on_exec(false));
    // The pair was created with SOCK_CLOEXEC, so 0 shows that the flag was really cleared.
    EXPECT_EQ(::fcntl(pair.socket->fd().value(), F_GETFD), 0);
}
