/*
 * Sends messages over a local socket, with an IO thread for whatever the sending thread cannot
 * write at once. A sender queues its message first, then tries to write directly under
 * m_send_mutex, and wakes the thread through a pipe if anything is left. Received messages reach
 * the owner through m_received_messages, with a second pipe to ring its event loop. Shutting down
 * stops the thread before the queue is dropped, since the thread works on this object. The queue
 * has its own lock, taken inside m_send_mutex and never the other way round.
 */
#include <AK/Format.h>
#include <AK/Try.h>
#include <LibCore/SocketTakeover.h>
#include <LibCore/System.h>
#include <LibIPC/File.h>
#include <LibIPC/Message.h>
#include <LibIPC/SharedMemoryPayload.h>
#include <LibIPC/TransportSocket.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>

namespace IPC {

// Large enough that a burst of inline messages rarely waits for the peer.
static constexpr int SOCKET_BUFFER_SIZE = 131072;
// What a sender writes itself before leaving the rest to the IO thread.
static constexpr size_t DIRECT_SEND_MAX_BYTES = 65536;
// Pipe bytes only say "look again"; any number of them is drained at once.
static constexpr size_t PIPE_DRAIN_SIZE = 64;

struct PipeEnds {
    NonnullRefPtr<SharedDescriptor> read_end;
    NonnullRefPtr<SharedDescriptor> write_end;
};

static PipeEnds create_pipe()
{
    // Non-blocking, so that neither ringing a full pipe nor draining an empty one can stall a
    // thread.
    auto fds = MUST(Core::System::pipe2(O_CLOEXEC | O_NONBLOCK));
    return {SharedDescriptor::adopt_fd(fds[0]), SharedDescriptor::adopt_fd(fds[1])};
}

void TransportSocket::drain_pipe(int fd)
{
    u8 buffer[PIPE_DRAIN_SIZE];
    (void)Core::System::read(fd, {buffer, sizeof(buffer)});
}

ErrorOr<void> TransportSocket::write_wake_byte(int fd)
{
    u8 const byte = 0;
    auto result = Core::System::write(fd, {&byte, 1});
    // EAGAIN means that the pipe is full. It is readable already, so its reader will wake without
    // this byte and the call counts as a success.
    if (result.is_error() && result.error().code() != EAGAIN)
        return result.release_error();
    return {};
}

TransportSocket::TransportSocket(NonnullOwnPtr<Core::LocalSocket> socket, ByteBuffer unread_bytes, Vector<Attachment> unread_fds)
    : m_socket(move(socket))
    , m_send_queue(SendQueue::create())
    , m_unprocessed_bytes(move(unread_bytes))
{
    // Descriptors read by an earlier holder of the socket keep their arrival order and come before
    // those still to be received.
    for (auto& fd : unread_fds)
        m_unprocessed_fds.enqueue(move(fd));
    // Only the IO thread watches the socket from now on.
    m_socket->set_notifications_enabled(false);

    int const buffer_size = SOCKET_BUFFER_SIZE;
    int const fd = m_socket->fd().value();
    (void)Core::System::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof(buffer_size));
    (void)Core::System::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof(buffer_size));

    auto notify_pipe = create_pipe();
    m_notify_hook_read_fd = move(notify_pipe.read_end);
    m_notify_hook_write_fd = move(notify_pipe.write_end);
    auto wake_pipe = create_pipe();
    m_wake_pipe_read_fd = move(wake_pipe.read_end);
    m_wake_pipe_write_fd = move(wake_pipe.write_end);

    // Started last, because the thread runs on this object and may use the socket, the queue and
    // both pipes immediately.
    m_io_thread = MUST(Threading::Thread::try_create([this] { return io_thread_loop(); }, "IPC IO"sv));
    m_io_thread->start();
}

TransportSocket::~TransportSocket()
{
    // The thread must have ended before any member is destroyed.
    stop_io_thread(IOThreadState::Stopped);
    MutexLocker locker{m_send_mutex};
    drop_unsent_messages();
}

NonnullOwnPtr<TransportSocket> TransportSocket::make(NonnullOwnPtr<Core::LocalSocket> socket)
{
    return AK::make<TransportSocket>(move(socket), ByteBuffer{}, Vector<Attachment>{});
}

ErrorOr<TransportSocket::Paired> TransportSocket::create_paired()
{
    int fds[2];
    TRY(Core::System::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    // Owned from here on, so that the early returns below do not leak the other end.
    auto other_end = File::adopt_fd(fds[1]);
    auto socket_or_error = Core::LocalSocket::adopt_fd(fds[0]);
    if (socket_or_error.is_error()) {
        MUST(Core::System::close(fds[0]));
        return socket_or_error.release_error();
    }
    auto socket = socket_or_error.release_value();
    TRY(socket->set_blocking(false));
    return Paired{make(move(socket)), TransportHandle{move(other_end), {}, {}}};
}

ErrorOr<NonnullOwnPtr<TransportSocket>> take_over_ipc_socket()
{
    return TransportSocket::make(TRY(Core::take_over_socket("ipc"sv)));
}

ErrorOr<void> TransportSocket::transfer_message(MessageBuffer& buffer)
{
    // Afterwards the buffer has no bytes, and its attachments no longer own their descriptors once
    // those have been queued.
    return transfer_message(buffer.take_data_for_transfer(), buffer.attachments());
}

ErrorOr<void> TransportSocket::transfer_message(MessageData bytes, Vector<Attachment>& attachments)
{
    VERIFY(bytes.size() <= MAX_MESSAGE_PAYLOAD_SIZE);
    // Taken before the bytes may move to shared memory, because the header has to state their real
    // length. A 70000-byte message exceeds 65536, so its 12-byte header announces 70000 and no
    // payload follows it on the socket.
    auto const payload_size = static_cast<u32>(bytes.size());
    auto type = FrameType::InlinePayload;
    Optional<Attachment> shared_memory;
    if (bytes.size() > MAX_INLINE_PAYLOAD_SIZE) {
        shared_memory = TRY(create_shared_memory_payload(bytes.bytes()));
        bytes = MessageData{};
        type = FrameType::SharedMemoryPayload;
    }
    SendQueue::Descriptors fds;
    // Room is reserved before any descriptor is taken, so on failure the attachments still own
    // them all. The extra place is for the payload's file.
    TRY(fds.try_ensure_capacity(attachments.size() + 1));
    for (auto& attachment : attachments)
        fds.unchecked_append(SharedDescriptor::adopt_fd(attachment.take_fd()));
    // The payload's file goes last, where the receiver looks for it.
    if (shared_memory.has_value())
        fds.unchecked_append(SharedDescriptor::adopt_fd(shared_memory.value().take_fd()));

    // Queued without holding m_send_mutex, so a sender does not wait for another one's socket
    // call. From here on the message belongs to the queue, and later send errors are not returned
    // to the caller.
    bool const queue_was_empty = TRY(m_send_queue->enqueue_message(type, payload_size, move(bytes), move(fds)));
    // Frames leave in queue order: whoever finds frames ahead of its own, or
    // the socket busy, leaves the writing to the IO thread.
    if (!queue_was_empty || !m_send_mutex.try_lock()) {
        wake_io_thread();
        return {};
    }
    // Looked at only with m_send_mutex held. Once sending has failed or the thread is stopping,
    // the message stays queued.
    if (io_thread_state() != IOThreadState::Running || m_send_failed) {
        m_send_mutex.unlock();
        wake_io_thread();
        return {};
    }
    // Stays true if peek fails, so the unsent frames are left to the IO thread.
    bool must_stop = true;
    auto peek = m_send_queue->peek(DIRECT_SEND_MAX_BYTES);
    if (!peek.is_error())
        must_stop = send_thread(peek.value().bytes.bytes(), peek.value().fds.span());
    // Frames that other senders added meanwhile also count as unwritten and get the thread woken.
    bool const all_written = !must_stop && m_send_queue->is_empty();
    m_send_mutex.unlock();
    if (!all_written)
        wake_io_thread();
    return {};
}

// Writes a peeked copy until it is used up or the socket is full, then trims the queue by what
// went out. Returns true when the connection can send no more, false when the rest may be tried
// later. Call it with m_send_mutex held from the peek on, or two writers could send the same
// bytes.
bool TransportSocket::send_thread(ReadonlyBytes bytes, Span<int const> fds)
{
    size_t written = 0;
    size_t fds_sent = 0;
    while (written < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE that would end the
        // process.
        auto result = m_socket->send_message(bytes.slice(written), MSG_DONTWAIT | MSG_NOSIGNAL, fds);
        if (result.is_error()) {
            int const code = result.error().code();
            if (code == EAGAIN || code == EINTR)
                break;
            // EPIPE only says that the peer is gone, which is an ordinary end and not worth
            // logging.
            if (code != EPIPE)
                dbgln("TransportSocket::send_thread: {}", result.error());
            m_send_failed = true;
            return true;
        }
        written += result.value();
        // The descriptors went with the first byte of that call.
        fds_sent += fds.size();
        // Later calls in this loop must not send the same descriptors again.
        fds = {};
    }
    if (written > 0)
        m_send_queue->discard_sent(written, fds_sent);
    return false;
}

void TransportSocket::set_up_read_hook(Function<void()> hook)
{
    m_on_read_hook = move(hook);
    m_read_hook_notifier = make_ref_counted<Core::Notifier>(m_notify_hook_read_fd->fd(), Core::Notifier::Type::Read);
    m_read_hook_notifier->on_activation = [this] {
        VERIFY(m_notify_hook_read_fd);
        // Drained before the hook runs, so a byte written meanwhile makes the pipe readable again.
        // Draining afterwards could swallow the notice of a new message.
        drain_pipe(m_notify_hook_read_fd->fd());
        if (m_on_read_hook)
            m_on_read_hook();
    };

    // Messages that arrived before the hook existed have already rung the
    // pipe; ring it again so that the hook sees them.
    MutexLocker locker{m_incoming_mutex};
    // Checked under the lock that guards the list, so a message cannot slip in between the check
    // and the ring.
    if (!m_received_messages.is_empty())
        MUST(write_wake_byte(m_notify_hook_write_fd->fd()));
}

bool TransportSocket::drain_received_messages(Function<void(Message&&)> const& callback)
{
    Vector<NonnullOwnPtr<Message>> messages;
    bool peer_closed = false;
    {
        // List and flag are read under one lock and so describe the same moment. The callbacks run
        // after it is released, so they may take the lock themselves and do not hold up the
        // receiving side.
        MutexLocker locker{m_incoming_mutex};
        messages = move(m_received_messages);
        peer_closed = m_peer_closed_for_owner;
    }
    for (auto& message : messages)
        callback(move(*message));
    return peer_closed;
}

void TransportSocket::wake_io_thread()
{
    (void)write_wake_byte(m_wake_pipe_write_fd->fd());
}

void TransportSocket::stop_io_thread(IOThreadState desired_state)
{
    VERIFY(desired_state == IOThreadState::Stopped || desired_state == IOThreadState::SendPendingMessagesAndStop);
    auto current = m_io_thread_state.load();
    // A failed exchange reloads current, so the loop tries again with the newer state. It ends
    // without writing if the thread has become Stopped, and that state is never overwritten.
    while (current != IOThreadState::Stopped && !m_io_thread_state.compare_exchange_strong(current, desired_state)) { }
    wake_io_thread();
    // close() and the destructor both come here; a thread that was already joined is not joined
    // twice.
    if (m_io_thread && m_io_thread->needs_to_be_joined())
        (void)MUST(m_io_thread->join());
}

void TransportSocket::close()
{
    m_is_open.store(false);
    stop_io_thread(IOThreadState::Stopped);
    // Taken only after the join: an IO thread waiting for this mutex could otherwise never finish.
    MutexLocker locker{m_send_mutex};
    // An answer posted just before the close may still wait for the IO
    // thread, which has stopped; the socket may take it now.
    flush_without_blocking();
    drop_unsent_messages();
    m_socket->close();
}

// Sends up to 65536 bytes a round, so 200000 queued bytes without descriptors need four rounds if
// the socket takes everything. Needs m_send_mutex, as send_thread does.
void TransportSocket::flush_without_blocking()
{
    while (!m_send_failed && m_socket->is_open() && !m_send_queue->is_empty()) {
        // Compared after the send: an unchanged total means that the round made no progress, and
        // trying again would spin.
        auto const queued_before = m_send_queue->queued_byte_count();
        auto peek = m_send_queue->peek(DIRECT_SEND_MAX_BYTES);
        if (peek.is_error() || send_thread(peek.value().bytes.bytes(), peek.value().fds.span()))
            return;
        // The socket is full.
        if (m_send_queue->queued_byte_count() == queued_before)
            return;
    }
}

void TransportSocket::drop_unsent_messages()
{
    // Counts messages, not frames. After close() has emptied the queue, the destructor's call
    // finds none and logs nothing.
    auto const dropped = m_send_queue->discard_all();
    if (dropped > 0)
        dbgln("TransportSocket ({:p}): Dropped {} message(s) that could not be sent", this, dropped);
}

}
