#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/ErrorOr.h>
#include <AK/Mutex.h>
#include <AK/NonnullRefPtr.h>
#include <AK/OwnPtr.h>
#include <AK/Vector.h>
#include <LibIPC/MessageData.h>
#include <LibIPC/SharedDescriptor.h>
#include <LibIPC/TransportFrame.h>

namespace IPC {

// Frames waiting to be written, in sending order, shared by every thread that
// sends on one transport. The lock is held only while frames are appended,
// copied out or trimmed, never across a socket call.
class TransportSendQueue final : public AtomicRefCounted<TransportSendQueue> {
public:
    using Descriptors = Vector<NonnullRefPtr<SharedDescriptor>>;

    // One frame: its header as it goes on the wire, the bytes of an inline
    // payload, and the descriptors that have not yet left with a sendmsg.
    struct QueuedMessage {
        size_t size() const { return TransportMessageHeader::size + payload.size(); }

        u8 header[TransportMessageHeader::size]{};
        MessageData payload;
        Descriptors unsent_fds;
        size_t sent_offset{0};
        OwnPtr<QueuedMessage> next;
    };

    // The next bytes to write and the descriptors that go with their first
    // byte. The descriptors stay open while their frames stay queued.
    struct Peek {
        bool is_empty() const { return bytes.size() == 0 && fds.is_empty(); }

        MessageData bytes;
        Vector<int, MAX_FDS_PER_FRAME> fds;
    };

    static NonnullRefPtr<TransportSendQueue> create() { return adopt_ref(*new TransportSendQueue); }
    ~TransportSendQueue();

    // Queues a message as its frames: descriptors beyond the last 1 to 128
    // go ahead in frames of their own. Returns whether the queue was empty.
    // The payload is sent inline unless the type says otherwise.
    ErrorOr<bool> enqueue_message(FrameType, u32 payload_size, MessageData payload, Descriptors);

    // Copies at most max_bytes from the front, never more than one sendmsg's
    // worth of descriptors.
    ErrorOr<Peek> peek(size_t max_bytes);

    // Forgets what a sendmsg wrote: its bytes and the descriptors it carried.
    void discard_sent(size_t byte_count, size_t fd_count);

    // Empties the queue; returns how many messages were in it, those partly
    // written included.
    size_t discard_all();

    bool is_empty();
    u64 queued_byte_count();

private:
    TransportSendQueue() = default;

    Mutex m_mutex;
    OwnPtr<QueuedMessage> m_head;
    QueuedMessage* m_tail{nullptr};
    u64 m_queued_byte_count{0};
};

}
