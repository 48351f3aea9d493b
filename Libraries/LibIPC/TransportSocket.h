#pragma once

#include <AK/Atomic.h>
#include <AK/ByteBuffer.h>
#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/Mutex.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Queue.h>
#include <AK/RefPtr.h>
#include <AK/Span.h>
#include <AK/Vector.h>
#include <LibCore/LocalSocket.h>
#include <LibCore/Notifier.h>
#include <LibIPC/Attachment.h>
#include <LibIPC/MessageData.h>
#include <LibIPC/ReceivedMessageBytes.h>
#include <LibIPC/SharedDescriptor.h>
#include <LibIPC/TransportFrame.h>
#include <LibIPC/TransportHandle.h>
#include <LibIPC/TransportSendQueue.h>
#include <LibThreading/Thread.h>

namespace IPC {

class MessageBuffer;

// Moves messages with their descriptors over one connected stream socket
// without ever blocking its owner. A thread of its own, "IPC IO", reads and
// parses frames, writes what senders could not write at once, and tells the
// owner's event loop through a pipe when received messages wait.
//
// The owner is the thread whose event loop installs the read hook; it
// drains, closes and destroys the transport. Any thread may send.
class TransportSocket {
    AK_MAKE_NONCOPYABLE(TransportSocket);
    AK_MAKE_NONMOVABLE(TransportSocket);

public:
    using MessageHeader = TransportMessageHeader;
    using SendQueue = TransportSendQueue;

    // One received message: its bytes (none when it had none) and its
    // descriptors in order.
    struct Message {
        RefPtr<ReceivedMessageBytes> bytes;
        Queue<Attachment> attachments;
    };

    enum class IOThreadState : u32 {
        Running = 0,
        // Keep writing; stop once the send queue is empty.
        SendPendingMessagesAndStop = 1,
        // Final.
        Stopped = 2,
    };

    // Starts the IO thread; unread bytes and descriptors are what a previous
    // holder of the socket had read but not parsed. Resource failures here
    // stop the process.
    TransportSocket(NonnullOwnPtr<Core::LocalSocket>, ByteBuffer unread_bytes, Vector<Attachment> unread_fds);
    ~TransportSocket();

    static NonnullOwnPtr<TransportSocket> make(NonnullOwnPtr<Core::LocalSocket>);

    struct Paired {
        NonnullOwnPtr<TransportSocket> transport;
        // The other end, blocking and close-on-exec, for another process.
        TransportHandle handle;
    };
    static ErrorOr<Paired> create_paired();

    bool is_open() const { return m_is_open.load(); }

    // Takes the bytes and every descriptor (leaving -1 entries behind) and
    // returns once the frames are queued; the bytes may already be written.
    // Fails only when a large payload's shared-memory file cannot be made.
    ErrorOr<void> transfer_message(MessageData bytes, Vector<Attachment>& attachments);
    ErrorOr<void> transfer_message(MessageBuffer&);

    // Owner thread, once. The hook runs on the calling thread's event loop
    // whenever received messages wait, including those that arrived before.
    void set_up_read_hook(Function<void()>);

    // Owner thread. Hands over every received message in arrival order;
    // returns true once the peer has gone, never before its last messages
    // were handed over.
    bool drain_received_messages(Function<void(Message&&)> const& callback);

    // Any thread.
    void wake_io_thread();
    // Not on the IO thread: joins it.
    void stop_io_thread(IOThreadState desired_state);
    // Owner thread: stops the IO thread, writes what the socket still takes
    // without blocking, and closes the socket. Messages left unsent are
    // logged with their count and dropped.
    void close();

    IOThreadState io_thread_state() const { return m_io_thread_state.load(); }

private:
    // Writes what the socket takes without blocking and forgets it from the
    // send queue. True when the transport must stop. Send mutex held.
    bool send_thread(ReadonlyBytes, Span<int const> fds);
    // Send mutex held.
    void flush_without_blocking();
    void drop_unsent_messages();
    // True when more input may wait (every read of the pass returned data).
    bool read_as_much_as_possible_without_blocking();

    enum class ParseResult : u8 {
        Complete,
        Malformed,
    };
    // Parses whole frames from the front of the unprocessed bytes into the
    // batch; consumed receives how many bytes they took.
    ParseResult parse_frames(Vector<NonnullOwnPtr<Message>>& batch, size_t& consumed);
    ErrorOr<NonnullOwnPtr<Message>> take_message_with_fds(size_t fd_count);
    void discard_consumed_bytes(size_t consumed);
    void deliver(Vector<NonnullOwnPtr<Message>>&& batch, bool peer_closed);
    void mark_peer_closed() { m_peer_closed.store(true); }

    // The wake and notify pipes carry no data: a byte only says "look again".
    // Drains what a pipe holds now; an empty pipe is not an error.
    static void drain_pipe(int fd);
    // A full pipe already holds a byte and is not an error.
    static ErrorOr<void> write_wake_byte(int fd);

    intptr_t io_thread_loop();
    void handle_socket_events(short revents);
    void handle_io_thread_exit();
    void notify_owner();

    NonnullOwnPtr<Core::LocalSocket> m_socket;
    Atomic<bool> m_is_open{true};
    RefPtr<Threading::Thread> m_io_thread;
    NonnullRefPtr<SendQueue> m_send_queue;
    Mutex m_send_mutex;
    // Guarded by the send mutex: once a write failed, no write is tried again.
    bool m_send_failed{false};
    Atomic<IOThreadState> m_io_thread_state{IOThreadState::Running};
    Atomic<bool> m_peer_closed{false};

    // Only the IO thread touches these.
    ByteBuffer m_unprocessed_bytes;
    Queue<Attachment> m_unprocessed_fds;

    Mutex m_incoming_mutex;
    Vector<NonnullOwnPtr<Message>> m_received_messages;
    bool m_peer_closed_for_owner{false};

    RefPtr<SharedDescriptor> m_wake_pipe_read_fd;
    RefPtr<SharedDescriptor> m_wake_pipe_write_fd;
    RefPtr<SharedDescriptor> m_notify_hook_read_fd;
    RefPtr<SharedDescriptor> m_notify_hook_write_fd;

    RefPtr<Core::Notifier> m_read_hook_notifier;
    Function<void()> m_on_read_hook;
};

// The transport over the socket that the launcher handed over as "ipc".
ErrorOr<NonnullOwnPtr<TransportSocket>> take_over_ipc_socket();

}
