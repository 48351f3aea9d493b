/*
 * Wraps an adopted socket descriptor as a stream that can also pass file descriptors along with
 * its bytes. Adopting sets up a read notifier, which calls on_ready_to_read when it is activated.
 * Plain reads and writes use recv and send, while descriptors travel through sendmsg and recvmsg
 * in a control buffer. A receive of 0 bytes marks the end of the stream and turns the notifier
 * off; closing also turns it off before releasing the descriptor.
 */
#include <AK/Array.h>
#include <AK/Try.h>
#include <LibCore/LocalSocket.h>
#include <LibCore/System.h>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace Core {

// Room for a control header and the largest descriptor list, 8-byte aligned
// as control messages must be.
static constexpr size_t control_buffer_size = CMSG_SPACE(LocalSocket::max_descriptors_per_message * sizeof(int));

// Takes ownership of the descriptor on success; on either error it stays open and remains the
// caller's to close.
ErrorOr<NonnullOwnPtr<LocalSocket>> LocalSocket::adopt_fd(int fd, PreventSIGPIPE prevent_sigpipe)
{
    if (fd < 0)
        return Error::from_errno(EBADF);
    auto* socket = new (std::nothrow) LocalSocket(fd, prevent_sigpipe);
    if (!socket)
        return Error::from_errno(ENOMEM);
    socket->setup_notifier();
    return adopt_own(*socket);
}

LocalSocket::~LocalSocket()
{
    close();
}

int LocalSocket::flags_with_nosignal(int flags) const
{
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    return m_prevent_sigpipe ? flags | MSG_NOSIGNAL : flags;
}

void LocalSocket::setup_notifier()
{
    VERIFY(is_open());
    if (!m_notifier)
        m_notifier = make_ref_counted<Notifier>(m_fd, Notifier::Type::Read);
    // on_ready_to_read is looked up at each activation, so it may be set or replaced after
    // adoption.
    m_notifier->on_activation = [this] {
        if (on_ready_to_read)
            on_ready_to_read();
    };
}

void LocalSocket::disable_read_notifier()
{
    if (m_notifier && m_notifier->fd() >= 0 && m_notifier->is_enabled())
        m_notifier->set_enabled(false);
}

void LocalSocket::did_reach_eof()
{
    m_eof = true;
    // A socket at end of file stays readable, so an enabled notifier would wake the loop again and
    // again.
    disable_read_notifier();
}

ErrorOr<size_t> LocalSocket::send_message(ReadonlyBytes bytes, int flags, Span<int const> fds)
{
    if (fds.size() > max_descriptors_per_message)
        return Error::from_string_literal("Too many file descriptors to send"sv);
    if (fds.is_empty()) {
        if (!is_open())
            return Error::from_errno(ENOTCONN);
        return System::send(m_fd, bytes, flags_with_nosignal(flags));
    }

    alignas(cmsghdr) u8 control[control_buffer_size] = {};
    // The length covers the header and the descriptors in use, not the whole buffer: for 3
    // descriptors it is CMSG_LEN(12).
    size_t const control_length = CMSG_LEN(fds.size() * sizeof(int));
    auto* header = reinterpret_cast<cmsghdr*>(control);
    header->cmsg_len = control_length;
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    std::memcpy(CMSG_DATA(header), fds.data(), fds.size() * sizeof(int));

    iovec data_vector{const_cast<u8*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &data_vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = control_length;
    return System::sendmsg(m_fd, message, flags_with_nosignal(flags));
}

namespace {

    // The descriptors that came with one message: no more than a message may
    // carry, as the control buffer has room for no more.
    struct ReceivedDescriptors {
        void close_all() const
        {
            for (size_t i = 0; i < count; ++i)
                (void)System::close(fds[i]);
        }

        Array<int, LocalSocket::max_descriptors_per_message> fds{};
        size_t count{0};
    };

}

static ReceivedDescriptors descriptors_in(msghdr& message)
{
    ReceivedDescriptors received;
    for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        // A shorter length would make the subtraction below wrap around to a huge count.
        if (header->cmsg_len < CMSG_LEN(0))
            break;
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // A cmsg_len of CMSG_LEN(8) holds 8 / 4 = 2 descriptors. They are copied with memcpy
        // because control data need not be aligned for int.
        size_t const count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        auto const* data = reinterpret_cast<u8 const*>(CMSG_DATA(header));
        for (size_t i = 0; i < count && received.count < received.fds.size(); ++i)
            std::memcpy(&received.fds[received.count++], data + i * sizeof(int), sizeof(int));
    }
    return received;
}

// Returns the bytes and puts the descriptors that came with them into fds, replacing its contents;
// the caller then has to close them.
ErrorOr<Bytes> LocalSocket::receive_message(Bytes buffer, int flags, Vector<int>& fds)
{
    alignas(cmsghdr) u8 control[control_buffer_size] = {};
    iovec data_vector{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &data_vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);

    // MSG_CMSG_CLOEXEC sets close-on-exec as the descriptors arrive, leaving no moment in which
    // another thread's fork and exec could pass them on.
    size_t const count = TRY(System::recvmsg(m_fd, message, flags_with_nosignal(flags) | MSG_CMSG_CLOEXEC));
    if (count == 0) {
        did_reach_eof();
        return buffer.trim(0);
    }

    auto const received = descriptors_in(message);
    // Cut-off control data means that descriptors the sender meant for us
    // were dropped: the message can no longer be understood, so none of it
    // is handed on.
    if (message.msg_flags & MSG_CTRUNC) {
        received.close_all();
        return Error::from_string_literal("Received file descriptors were cut short"sv);
    }
    fds.clear();
    auto appended = fds.try_append(received.fds.data(), received.count);
    if (appended.is_error()) {
        // The caller never learns of these descriptors, so they would leak if they were not closed
        // here.
        received.close_all();
        return appended.release_error();
    }
    return buffer.trim(count);
}

ErrorOr<Bytes> LocalSocket::read_some(Bytes buffer)
{
    if (!is_open())
        return Error::from_errno(ENOTCONN);
    size_t const count = TRY(System::recv(m_fd, buffer, flags_with_nosignal(0)));
    if (count == 0)
        did_reach_eof();
    return buffer.trim(count);
}

ErrorOr<size_t> LocalSocket::write_some(ReadonlyBytes buffer)
{
    if (!is_open())
        return Error::from_errno(ENOTCONN);
    return System::send(m_fd, buffer, flags_with_nosignal(0));
}

void LocalSocket::close()
{
    if (!is_open())
        return;
    // Goes before the close, so that the loop is not left watching a descriptor number that the
    // system may reuse.
    disable_read_notifier();
    MUST(System::close(m_fd));
    m_fd = -1;
}

ErrorOr<size_t> LocalSocket::pending_bytes() const
{
    if (!is_open())
        return Error::from_errno(ENOTCONN);
    int value = 0;
    TRY(System::ioctl(m_fd, FIONREAD, reinterpret_cast<FlatPtr>(&value)));
    return static_cast<size_t>(value);
}

ErrorOr<bool> LocalSocket::can_read_without_blocking(int timeout_ms) const
{
    pollfd entry{m_fd, POLLIN, 0};
    while (true) {
        auto result = System::poll({&entry, 1}, timeout_ms);
        if (!result.is_error())
            break;
        if (result.error().code() != EINTR)
            return result.release_error();
    }
    // An error or hang-up counts as readable, since a read then returns at once; on a timeout
    // revents stays 0 and the answer is false.
    return (entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

ErrorOr<void> LocalSocket::set_blocking(bool enabled)
{
    // FIONBIO takes the opposite sense: 1 turns non-blocking mode on.
    int non_blocking = enabled ? 0 : 1;
    return System::ioctl(m_fd, FIONBIO, reinterpret_cast<FlatPtr>(&non_blocking));
}

ErrorOr<void> LocalSocket::set_close_on_exec(bool enabled)
{
    return System::set_close_on_exec(m_fd, enabled);
}

void LocalSocket::set_notifications_enabled(bool enabled)
{
    // The local reference keeps the notifier alive until the call returns.
    if (RefPtr<Notifier> notifier = m_notifier)
        notifier->set_enabled(enabled);
}

Optional<int> LocalSocket::fd() const
{
    if (!is_open())
        return {};
    return m_fd;
}

}
