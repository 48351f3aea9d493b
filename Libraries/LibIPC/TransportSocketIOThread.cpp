#include <AK/Format.h>
#include <AK/kmalloc.h>
#include <LibCore/System.h>
#include <LibIPC/TransportSocket.h>
#include <cerrno>
#include <poll.h>

namespace IPC {

// While traffic flows the thread wakes at least this often, so that one quiet
// interval is noticed and the heap memory of the burst handed back.
static constexpr int BUSY_POLL_TIMEOUT_MS = 1000;
static constexpr int NO_TIMEOUT = -1;
// Small writes keep one busy transport from holding the socket's buffer and
// its send mutex for long.
static constexpr size_t IO_THREAD_SEND_MAX_BYTES = 4096;
// Bounds the last reads after the thread was told to stop.
static constexpr int EXIT_READ_PASSES = 2048;

intptr_t TransportSocket::io_thread_loop()
{
    int timeout = NO_TIMEOUT;
    int const socket_fd = m_socket->fd().value();
    int const wake_fd = m_wake_pipe_read_fd->fd();
    while (true) {
        bool const pending = !m_send_queue->is_empty();
        auto const state = io_thread_state();
        if (state == IOThreadState::Stopped)
            break;
        if (state == IOThreadState::SendPendingMessagesAndStop && !pending) {
            m_io_thread_state.exchange(IOThreadState::Stopped);
            break;
        }

        // Input ends with the peer's; a socket left readable at its end would
        // otherwise wake the thread for ever. Writing goes on until the
        // owner closes the transport or a write fails.
        short const socket_events = (m_peer_closed.load() ? 0 : POLLIN) | (pending ? POLLOUT : 0);
        pollfd fds[2] = {
            {socket_fd, socket_events, 0},
            {wake_fd, POLLIN, 0},
        };
        auto result = Core::System::poll({fds, 2}, timeout);
        if (result.is_error()) {
            if (result.error().code() == EINTR)
                continue;
            dbgln("TransportSocket poll error: {}", result.error());
            m_io_thread_state.exchange(IOThreadState::Stopped);
            break;
        }
        if (result.value() == 0) {
            kmalloc_collect_heaps();
            timeout = NO_TIMEOUT;
            continue;
        }
        timeout = BUSY_POLL_TIMEOUT_MS;
        if (fds[1].revents & POLLIN)
            drain_pipe(wake_fd);
        handle_socket_events(fds[0].revents);
    }
    handle_io_thread_exit();
    return 0;
}

void TransportSocket::handle_socket_events(short revents)
{
    if (revents & POLLIN)
        (void)read_as_much_as_possible_without_blocking();
    // Both directions are gone: nothing can be written any more.
    if (revents & POLLHUP) {
        m_io_thread_state.exchange(IOThreadState::Stopped);
        return;
    }
    if (revents & (POLLERR | POLLNVAL)) {
        dbgln("TransportSocket poll: socket error (POLLERR or POLLNVAL)");
        m_io_thread_state.exchange(IOThreadState::Stopped);
        return;
    }
    if (revents & POLLOUT) {
        MutexLocker locker{m_send_mutex};
        auto peek = m_send_queue->peek(IO_THREAD_SEND_MAX_BYTES);
        if (peek.is_error() || (!peek.value().is_empty() && send_thread(peek.value().bytes.bytes(), peek.value().fds.span())))
            m_io_thread_state.exchange(IOThreadState::Stopped);
    }
}

void TransportSocket::handle_io_thread_exit()
{
    VERIFY(m_io_thread_state.load() == IOThreadState::Stopped);
    for (int pass = 0; pass < EXIT_READ_PASSES && read_as_much_as_possible_without_blocking(); ++pass) { }
    m_peer_closed.exchange(true);
    deliver({}, true);
}

void TransportSocket::notify_owner()
{
    // Failing short of a full pipe leaves the owner to learn of the messages
    // at its next wake-up; the IO thread has nobody to report to.
    (void)write_wake_byte(m_notify_hook_write_fd->fd());
}

}
