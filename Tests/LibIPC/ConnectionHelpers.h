#pragma once

#include "MessageHelpers.h"
#include "TransportHelpers.h"
#include <AK/NonnullOwnPtr.h>
#include <AK/RefPtr.h>
#include <LibCore/EventLoop.h>
#include <LibCore/LocalSocket.h>
#include <LibIPC/Connection.h>
#include <LibIPC/Message.h>
#include <LibIPC/TransportSocket.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/mman.h>

namespace ConnectionTest {

// Everything written to standard error (where the debug log goes) while it
// lives.
class StandardErrorCapture {
public:
    StandardErrorCapture()
        : m_file(::memfd_create("stderr", MFD_CLOEXEC))
        , m_saved(::dup(STDERR_FILENO))
    {
        ::dup2(m_file, STDERR_FILENO);
    }
    ~StandardErrorCapture()
    {
        restore();
        ::close(m_file);
    }

    std::string text()
    {
        restore();
        auto const bytes = TransportTest::file_content(m_file);
        return {bytes.begin(), bytes.end()};
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(std::exchange(m_saved, -1));
    }

    int m_file{-1};
    int m_saved{-1};
};

// Runs the calling thread's loop until the condition holds; false when it
// still does not after the deadline.
inline bool pump_until(std::function<bool()> const& condition)
{
    auto const give_up = std::chrono::steady_clock::now() + TransportTest::deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        Core::EventLoop::current().pump(Core::EventLoop::PumpMode::DontWaitForEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the loop for a while, for checks that something does not happen.
inline void pump_for(std::chrono::milliseconds duration)
{
    auto const end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        Core::EventLoop::current().pump(Core::EventLoop::PumpMode::DontWaitForEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Shuts the connection down and runs what its loop still holds for it: the
// thread's queue of deferred calls outlives the test's loop, and a deferred
// call keeps the connection alive.
inline void end_connection(IPC::ConnectionBase& connection)
{
    connection.shutdown();
    for (int idle_pumps = 0; idle_pumps < 3;) {
        bool const idle = Core::EventLoop::current().pump(Core::EventLoop::PumpMode::DontWaitForEvents) == 0;
        idle_pumps = idle ? idle_pumps + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// One received message as the peer reads it off the socket.
struct WireMessage {
    std::vector<u8> bytes;
    std::vector<int> fds;
};

// The two ends of a socket pair: a transport for the connection under test,
// and the bare peer end on which the test writes and reads frames itself.
class PeerSocket {
public:
    PeerSocket()
    {
        int fds[2];
        MUST(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
        auto socket = MUST(Core::LocalSocket::adopt_fd(fds[0]));
        MUST(socket->set_blocking(false));
        m_transport = IPC::TransportSocket::make(move(socket));
        m_peer = fds[1];
    }
    ~PeerSocket() { close(); }

    NonnullOwnPtr<IPC::TransportSocket> take_transport() { return m_transport.release_nonnull(); }
    int fd() const { return m_peer; }

    // All of them in one write, so that they arrive as one batch.
    void send(std::vector<std::vector<u8>> const& messages, std::vector<int> const& fds = {})
    {
        std::vector<u8> frames;
        for (size_t i = 0; i < messages.size(); ++i) {
            bool const last = i + 1 == messages.size();
            auto const frame = TransportTest::inline_frame(messages[i], last ? static_cast<u32>(fds.size()) : 0);
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        ASSERT_EQ(TransportTest::send_raw(m_peer, frames, fds), 0);
    }

    bool is_readable() const
    {
        pollfd entry{m_peer, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }

    // The next message frame, or nothing at the end of the stream. The
    // connection's loop runs meanwhile, since answers are sent from there.
    std::optional<WireMessage> receive()
    {
        if (!pump_until([&] { return is_readable(); }))
            return std::nullopt;
        auto frame = TransportTest::read_frame(m_peer);
        if (!frame)
            return std::nullopt;
        EXPECT_EQ(frame->header.type, 0);
        EXPECT_EQ(frame->header.fd_count, frame->fds.size());
        return WireMessage{move(frame->payload), move(frame->fds)};
    }

    bool sees_end_of_stream() { return TransportTest::sees_end_of_stream(m_peer); }

    void close()
    {
        if (m_peer >= 0)
            ::close(std::exchange(m_peer, -1));
    }

private:
    OwnPtr<IPC::TransportSocket> m_transport;
    int m_peer{-1};
};

inline std::vector<u8> bytes_of(IPC::MessageBuffer const& buffer)
{
    auto const bytes = buffer.data().bytes();
    return {bytes.begin(), bytes.end()};
}

inline std::vector<u8> encoded(IPC::Message&& message)
{
    return bytes_of(MUST(message.encode()));
}

}
