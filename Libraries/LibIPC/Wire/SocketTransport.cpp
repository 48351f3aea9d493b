/*
 * Runs one IPC connection on a reader and a writer thread that share the state but not the
 * transport itself, so dropping the last transport handle can still end them. Posts pass through
 * the outgoing queue to the writer, which sends them as frames; the reader turns arriving bytes
 * and descriptors into messages for the incoming queue, where receive waits. Each thread owns a
 * duplicate of the socket. Shutting down one duplicate ends the connection for all, so a failing
 * thread or the owner can free the others from blocking calls.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibIPC/Wire/Socket.h>
#include <LibIPC/Wire/SocketTransport.h>
#include <LibIPC/Wire/SocketTransportFrameReader.h>
#include <LibIPC/Wire/SocketTransportFrameWriter.h>
#include <LibIPC/Wire/SocketTransportLimits.h>
#include <LibIPC/Wire/SocketTransportState.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <pthread.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace wire {

void SocketTransportState::close_outgoing()
{
    decltype(outgoing) dropped;
    {
        std::lock_guard locker{outgoing_mutex};
        outgoing_closed = true;
        dropped.swap(outgoing);
    }
    outgoing_condition.notify_all();
}

namespace {

    // The thread has its name before its creator goes on, so that the name
    // is there as soon as the transport is. It names itself: naming another
    // thread goes through a file in /proc, which a sandboxed service cannot
    // open. The kernel keeps 15 bytes of the name.
    template<typename Body>
    std::thread start_named_thread(std::string_view name, Body body)
    {
        std::promise<void> named;
        auto const has_name = named.get_future();
        std::thread thread([name, named = std::move(named), body = std::move(body)]() mutable {
            // Zero-filled, and the copy stops one byte short, so the name stays NUL-terminated:
            // "IPC reader (socket)" becomes "IPC reader (soc".
            char truncated[16] = {};
            name.copy(truncated, sizeof(truncated) - 1);
            pthread_setname_np(pthread_self(), truncated);
            named.set_value();
            body();
        });
        has_name.wait();
        return thread;
    }

    void report_malformed_frame(std::string_view problem)
    {
        ak::String line{"TransportSocket: Refusing a malformed "};
        line += problem;
        line += '\n';
        // One write, so that the line stays whole among other threads' output.
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    }

    // Loops until the connection ends or the stream can no longer be followed. Only an interrupted
    // read is retried. Any other error ends the reader, so the socket has to be in blocking mode:
    // on a non-blocking one an idle moment would look like a failure.
    void read_frames(SocketTransportState& state, int socket)
    {
        SocketTransportFrameReader frames;
        socket::ReceiveControlBuffer control;
        for (;;) {
            ak::Vector<OwnedFd> fds;
            auto received = socket::recv_with_fds(socket, control, frames.free_space(), fds);
            if (received.is_error() && received.error() == IoError::system(EINTR))
                continue;
            // A read error, or the peer closed its end.
            if (received.is_error() || received.value() == 0)
                return;
            ak::Vector<MessageRecord> batch;
            auto const outcome = frames.take_read(received.value(), std::move(fds), batch);
            // Handed over before the outcome is acted on, so whole messages that came ahead of a
            // bad frame in the same read are still received.
            if (!batch.empty())
                state.incoming.push_batch(std::move(batch));
            if (outcome.kind == SocketTransportFrameReader::Outcome::Kind::Malformed)
                report_malformed_frame(outcome.problem);
            if (outcome.kind != SocketTransportFrameReader::Outcome::Kind::KeepReading)
                return;
        }
    }

    void run_reader(std::shared_ptr<SocketTransportState> state, OwnedFd socket)
    {
        ak::guard_entry_point([&] {
            read_frames(*state, socket.get());
            // Unclaimed descriptors went with the frame reader. Shutting the
            // socket down ends the writer's blocking send as well.
            (void)::shutdown(socket.get(), SHUT_RDWR);
            // The shutdown above reaches only a writer inside a send; one waiting on the condition
            // needs this to wake and leave.
            state->close_outgoing();
            // Set before the queue closes, so that a receiver woken by the closing already finds
            // is_open false.
            state->incoming_closed = true;
            state->incoming.close();
        });
    }

    void write_messages(SocketTransportState& state, int socket)
    {
        SocketTransportFrameWriter writer;
        ak::Vector<MessageRecord> messages;
        for (;;) {
            {
                std::unique_lock locker{state.outgoing_mutex};
                state.outgoing_condition.wait(locker, [&] { return !state.outgoing.empty() || state.outgoing_closed; });
                if (state.outgoing_closed)
                    return;
                SocketTransportFrameWriter::take_next_send(state.outgoing, messages);
                // Set under the same lock that takes the messages off the queue. Otherwise
                // shutdown_after_drain could see an empty queue and a zero count while these are
                // still unsent, and cut them off.
                state.writing = messages.size();
            }
            auto const written = writer.write(socket, messages);
            // Written or not, their descriptors are closed now.
            messages.clear();
            {
                std::lock_guard locker{state.outgoing_mutex};
                state.writing = 0;
            }
            // A failed write may have left half a frame in the stream, so nothing can follow it.
            // Closing wakes those who wait for the drain, and the shutdown ends the reader's
            // blocking receive.
            if (written.is_error()) {
                state.close_outgoing();
                (void)::shutdown(socket, SHUT_RDWR);
                return;
            }
            state.outgoing_condition.notify_all();
        }
    }

    void run_writer(std::shared_ptr<SocketTransportState> state, OwnedFd socket)
    {
        ak::guard_entry_point([&] {
            write_messages(*state, socket.get());
        });
    }

    // Gives a thread its own descriptor, so that each owner can close its copy without taking the
    // number away from the others.
    IoResult<OwnedFd> duplicate(int fd)
    {
        // Never one of the standard streams' numbers, even when those are closed.
        int const copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (copy < 0)
            return IoError::system(errno);
        return OwnedFd{copy};
    }

    // A file, a pipe, a datagram socket or a socket without a peer would
    // otherwise be taken as a connection that ends at once, or never speaks.
    IoResult<void> check_connected_stream_socket(int fd)
    {
        constexpr std::string_view not_a_connection = "the descriptor is not a connected stream socket";
        int type = 0;
        socklen_t type_size = sizeof(type);
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) < 0)
            return errno == ENOTSOCK ? IoError::invalid_data(not_a_connection) : IoError::system(errno);
        if (type != SOCK_STREAM)
            return IoError::invalid_data(not_a_connection);
        sockaddr_storage peer{};
        socklen_t peer_size = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) < 0)
            return errno == ENOTCONN ? IoError::invalid_data(not_a_connection) : IoError::system(errno);
        return {};
    }

    // O_NONBLOCK belongs to the open socket, not to a descriptor number, so one call before
    // duplicating covers both threads' copies.
    IoResult<void> set_blocking(int fd)
    {
        int const flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
            return IoError::system(errno);
        return {};
    }

}

SocketTransport::SocketTransport(Token, OwnedFd socket)
    : m_state(std::allocate_shared<SocketTransportState>(ak::Allocator<SocketTransportState>{}))
    , m_socket(std::move(socket))
{
}

IoResult<std::shared_ptr<SocketTransport>> SocketTransport::create(OwnedFd socket)
{
    WIRE_TRY(check_connected_stream_socket(socket.get()));
    WIRE_TRY(set_blocking(socket.get()));
    auto transport = std::allocate_shared<SocketTransport>(ak::Allocator<SocketTransport>{}, Token{}, std::move(socket));
    auto reader_socket = WIRE_TRY(duplicate(transport->m_socket.get()));
    auto writer_socket = WIRE_TRY(duplicate(transport->m_socket.get()));
    // Dropping the transport shuts down whichever thread did start.
    try {
        transport->m_reader = start_named_thread("IPC reader (socket)", [state = transport->m_state, socket = std::move(reader_socket)]() mutable {
            run_reader(std::move(state), std::move(socket));
        });
        transport->m_writer = start_named_thread("IPC writer (socket)", [state = transport->m_state, socket = std::move(writer_socket)]() mutable {
            run_writer(std::move(state), std::move(socket));
        });
    } catch (std::system_error const& error) {
        return IoError::system(error.code().value());
    }
    return transport;
}

IoResult<SocketTransport::Pair> SocketTransport::create_pair()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0)
        return IoError::system(errno);
    OwnedFd peer{fds[1]};
    auto transport = WIRE_TRY(create(OwnedFd{fds[0]}));
    return Pair{std::move(transport), std::move(peer)};
}

SocketTransport::~SocketTransport()
{
    shutdown();
}

// Both vectors are held by value, so a refused message closes its descriptors on return. The
// closed flag is checked under the lock that guards the push; otherwise a message could slip in
// after close_outgoing emptied the queue and stay there unsent.
IoResult<void> SocketTransport::post_message(ak::Vector<Byte> payload, ak::Vector<OwnedFd> fds)
{
    if (payload.size() > max_size)
        return IoError::invalid_data("message payload too large");
    if (fds.size() > SOCKET_TRANSPORT_MAX_MESSAGE_FDS)
        return IoError::invalid_data("too many descriptors in one message");
    {
        std::lock_guard locker{m_state->outgoing_mutex};
        if (m_state->outgoing_closed)
            return IoError::system(ENOTCONN);
        m_state->outgoing.push_back({std::move(payload), std::move(fds)});
    }
    // The writer and the drain waiters share this condition; notify_one could pick a drain waiter
    // and leave the writer asleep.
    m_state->outgoing_condition.notify_all();
    return {};
}

std::size_t SocketTransport::pending_message_count() const
{
    std::lock_guard locker{m_state->outgoing_mutex};
    // With three posted and two of them taken by the writer, this is 1 + 2 = 3.
    return m_state->outgoing.size() + m_state->writing;
}

std::optional<MessageRecord> SocketTransport::receive()
{
    return m_state->incoming.pop_wait();
}

// The closed queue wakes an idle writer and the socket shutdown ends a blocking send or receive;
// both must come before the joins, which would otherwise wait forever on an idle connection. On
// one of the two threads this would be a thread joining itself.
void SocketTransport::shutdown()
{
    m_open = false;
    m_state->close_outgoing();
    (void)::shutdown(m_socket.get(), SHUT_RDWR);
    // Held across the joins, so a second caller waits for the first and then finds nothing
    // joinable.
    std::lock_guard locker{m_threads_mutex};
    if (m_writer.joinable())
        m_writer.join();
    if (m_reader.joinable())
        m_reader.join();
}

void SocketTransport::shutdown_after_drain()
{
    {
        std::unique_lock locker{m_state->outgoing_mutex};
        // An empty queue alone is not enough: the writer may still be sending the last messages it
        // took.
        m_state->outgoing_condition.wait(locker, [&] {
            return (m_state->outgoing.empty() && m_state->writing == 0) || m_state->outgoing_closed;
        });
    }
    shutdown();
}

bool SocketTransport::is_open() const
{
    return m_open && !m_state->incoming_closed;
}

}
