/*
 * Splits messages into frames and keeps them in a linked list, where each frame owns the next and
 * m_tail points at the last. A writer calls peek, sends the copy, and reports the result to
 * discard_sent, which trims the same front of the list. Only one writer may be in that cycle at a
 * time, while other threads may append behind it. The byte total changes under the same lock as
 * the list.
 */
#include <AK/Assertions.h>
#include <AK/StdLibExtras.h>
#include <AK/Try.h>
#include <LibIPC/TransportSendQueue.h>
#include <cerrno>
#include <cstring>
#include <new>

namespace IPC {

TransportSendQueue::~TransportSendQueue()
{
    (void)discard_all();
}

static ErrorOr<NonnullOwnPtr<TransportSendQueue::QueuedMessage>> make_frame(FrameType type, u32 payload_size, size_t fd_count)
{
    auto* frame = new (std::nothrow) TransportSendQueue::QueuedMessage;
    if (!frame)
        return Error::from_errno(ENOMEM);
    TransportMessageHeader{static_cast<u8>(type), payload_size, static_cast<u32>(fd_count)}.write_to(frame->header);
    return adopt_own(*frame);
}

static ErrorOr<void> move_descriptors(TransportSendQueue::Descriptors& from, size_t start, size_t count, TransportSendQueue::Descriptors& to)
{
    TRY(to.try_ensure_capacity(count));
    for (size_t i = start; i < start + count; ++i)
        to.unchecked_append(from[i]);
    return {};
}

ErrorOr<bool> TransportSendQueue::enqueue_message(FrameType type, u32 payload_size, MessageData payload, Descriptors fds)
{
    size_t const fd_count = fds.size();
    // The last frame keeps 1 to 128 descriptors. With 300, the remainder is 299 % 128 + 1 = 44, so
    // 256 go ahead in two frames; with 128, nothing does.
    size_t const sent_ahead = fd_count == 0 ? 0 : fd_count - ((fd_count - 1) % MAX_FDS_PER_FRAME + 1);

    // Every frame is made before the lock is taken, so that a failure leaves
    // the queue as it was and the lock is held only to link them in.
    OwnPtr<QueuedMessage> first;
    QueuedMessage* last = nullptr;
    u64 byte_count = 0;
    // Appends to a private chain and adds the frame's size to the total, so a frame needs its
    // payload before it is linked.
    auto link = [&](NonnullOwnPtr<QueuedMessage> frame) {
        byte_count += frame->size();
        auto* raw = frame.ptr();
        if (last)
            last->next = move(frame);
        else
            first = move(frame);
        last = raw;
    };
    for (size_t start = 0; start < sent_ahead; start += MAX_FDS_PER_FRAME) {
        auto frame = TRY(make_frame(FrameType::AttachmentsOnly, 0, MAX_FDS_PER_FRAME));
        TRY(move_descriptors(fds, start, MAX_FDS_PER_FRAME, frame->unsent_fds));
        link(move(frame));
    }
    // The header states the message's full descriptor count, such as 300, although this frame
    // itself carries only the last 44.
    auto frame = TRY(make_frame(type, payload_size, fd_count));
    TRY(move_descriptors(fds, sent_ahead, fd_count - sent_ahead, frame->unsent_fds));
    if (type == FrameType::InlinePayload)
        frame->payload = move(payload);
    link(move(frame));

    MutexLocker locker{m_mutex};
    bool const was_empty = !m_head;
    if (m_tail)
        m_tail->next = move(first);
    else
        m_head = move(first);
    m_tail = last;
    m_queued_byte_count += byte_count;
    return was_empty;
}

ErrorOr<TransportSendQueue::Peek> TransportSendQueue::peek(size_t max_bytes)
{
    Peek peek;
    MutexLocker locker{m_mutex};
    size_t total = 0;
    for (auto* frame = m_head.ptr(); frame && total < max_bytes; frame = frame->next.ptr()) {
        // A frame's descriptors go whole or not at all. The first frame has at most 128 and so
        // fits, which means that a queue with frames gives a non-empty peek for any max_bytes
        // above zero.
        if (peek.fds.size() + frame->unsent_fds.size() > MAX_FDS_PER_FRAME)
            break;
        for (auto& fd : frame->unsent_fds)
            peek.fds.unchecked_append(fd->fd());
        size_t const take = min(frame->size() - frame->sent_offset, max_bytes - total);
        size_t const header_end = TransportMessageHeader::size;
        // Resumes inside a partly sent frame. With a 100-byte payload and 5 bytes sent, 7 header
        // bytes and then the payload follow; with 50 sent, the copy starts at payload byte 50 - 12
        // = 38.
        size_t const offset = frame->sent_offset;
        if (offset < header_end) {
            size_t const from_header = min(take, header_end - offset);
            TRY(peek.bytes.try_append(frame->header + offset, from_header));
            TRY(peek.bytes.try_append(frame->payload.data(), take - from_header));
        } else {
            TRY(peek.bytes.try_append(frame->payload.data() + (offset - header_end), take));
        }
        total += take;
    }
    return peek;
}

void TransportSendQueue::discard_sent(size_t byte_count, size_t fd_count)
{
    MutexLocker locker{m_mutex};
    // Descriptors leave with the first byte of a sendmsg, so they are dropped even from frames
    // whose bytes went only in part. This runs before the byte loop, which expects a finished
    // frame to have none left.
    for (auto* frame = m_head.ptr(); frame && fd_count > 0; frame = frame->next.ptr()) {
        size_t const taken = min(fd_count, frame->unsent_fds.size());
        for (size_t i = 0; i < taken; ++i)
            frame->unsent_fds.remove(0);
        fd_count -= taken;
    }
    VERIFY(fd_count == 0);

    VERIFY(byte_count <= m_queued_byte_count);
    m_queued_byte_count -= byte_count;
    while (byte_count > 0) {
        VERIFY(m_head);
        auto& frame = *m_head;
        size_t const remaining = frame.size() - frame.sent_offset;
        // For frames of 112 and 50 bytes, 120 written bytes remove the first and leave the second
        // with sent_offset 8.
        if (byte_count < remaining) {
            frame.sent_offset += byte_count;
            break;
        }
        VERIFY(frame.unsent_fds.is_empty());
        byte_count -= remaining;
        // This destroys the finished frame, so the reference to it must not be used afterwards.
        m_head = move(frame.next);
        if (!m_head)
            m_tail = nullptr;
    }
}

size_t TransportSendQueue::discard_all()
{
    MutexLocker locker{m_mutex};
    size_t message_count = 0;
    // One at a time: a long queue must not unwind as a deep recursion.
    while (m_head) {
        // Descriptors sent ahead belong to the message frame that follows.
        if (m_head->header[0] != static_cast<u8>(FrameType::AttachmentsOnly))
            ++message_count;
        // The rest of the list is detached before the old head is destroyed, which therefore has
        // no successor to destroy.
        m_head = move(m_head->next);
    }
    m_tail = nullptr;
    m_queued_byte_count = 0;
    return message_count;
}

bool TransportSendQueue::is_empty()
{
    MutexLocker locker{m_mutex};
    return !m_head;
}

u64 TransportSendQueue::queued_byte_count()
{
    MutexLocker locker{m_mutex};
    return m_queued_byte_count;
}

}
