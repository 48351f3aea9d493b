/*
 * Turns the raw byte stream and the descriptors that arrive with it into whole messages for the
 * owner. Each read appends to two queues, unprocessed bytes and unprocessed descriptors; parsing
 * then takes complete frames off the front of both, and whatever is left waits for the next read.
 * Finished messages gather in a batch that is handed over under the incoming mutex, followed by
 * one wake-up. Any violation of a limit or of the frame format marks the peer closed, which ends
 * reading for good but still delivers the messages parsed before it.
 */
#include <AK/Format.h>
#include <LibCore/System.h>
#include <LibIPC/Message.h>
#include <LibIPC/SharedMemoryPayload.h>
#include <LibIPC/TransportSocket.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace IPC {

// With 16 reads to a pass, one pass takes at most 16 * 4096 = 65536 bytes.
static constexpr size_t READ_SIZE = 4096;
// One busy peer must not hold the IO thread for long.
static constexpr int READS_PER_PASS = 16;

// The result is false once the socket ran dry, was closed or the peer is gone; running out of
// reads leaves it true. The exit path of the IO thread relies on this to repeat passes until
// nothing is left.
bool TransportSocket::read_as_much_as_possible_without_blocking()
{
    // Filled across all reads of the pass, so the owner is woken once and not for each message.
    Vector<NonnullOwnPtr<Message>> batch;
    bool more_may_wait = true;
    for (int read = 0; read < READS_PER_PASS && !m_peer_closed.load(); ++read) {
        if (!m_socket->is_open()) {
            more_may_wait = false;
            break;
        }
        u8 buffer[READ_SIZE] = {};
        Vector<int> received_fds;
        auto result = m_socket->receive_message({buffer, sizeof(buffer)}, MSG_DONTWAIT, received_fds);
        // Owned at once, so that every way out below closes them.
        Vector<Attachment, MAX_FDS_PER_FRAME> fds;
        for (int fd : received_fds)
            fds.append(Attachment::from_fd(fd));
        if (result.is_error()) {
            int const code = result.error().code();
            // The socket is drained for now, which is the normal end of a pass and says nothing
            // about the peer.
            if (code == EAGAIN) {
                more_may_wait = false;
            } else if (code == ECONNRESET) {
                mark_peer_closed();
            } else {
                dbgln("TransportSocket::read_as_much_as_possible_without_blocking: {}", result.error());
                warnln("TransportSocket::read_as_much_as_possible_without_blocking: {}", result.error());
                mark_peer_closed();
            }
            break;
        }
        auto const bytes = result.value();
        // A read that succeeds with nothing in it is the end of the stream; an idle socket reports
        // EAGAIN instead.
        if (bytes.is_empty() && fds.is_empty()) {
            mark_peer_closed();
            break;
        }
        // Checked before appending, so the buffer never grows past the limit, even for a moment.
        if (m_unprocessed_bytes.size() + bytes.size() > MAX_UNPROCESSED_BYTES) {
            dbgln("TransportSocket: Unprocessed buffer would exceed {} bytes, disconnecting peer", MAX_UNPROCESSED_BYTES);
            mark_peer_closed();
            break;
        }
        if (m_unprocessed_bytes.try_append(bytes.data(), bytes.size()).is_error()) {
            dbgln("TransportSocket: Failed to append to unprocessed_bytes buffer");
            mark_peer_closed();
            break;
        }
        if (m_unprocessed_fds.size() + fds.size() > MAX_UNPROCESSED_FDS) {
            dbgln("TransportSocket: Unprocessed FDs would exceed {}, disconnecting peer", MAX_UNPROCESSED_FDS);
            mark_peer_closed();
            break;
        }
        for (auto& fd : fds)
            m_unprocessed_fds.enqueue(move(fd));

        size_t consumed = 0;
        auto const parsed = parse_frames(batch, consumed);
        // Needed after a malformed frame too: the frames before it are already in the batch and
        // must not be parsed twice.
        discard_consumed_bytes(consumed);
        if (parsed == ParseResult::Malformed)
            break;
    }

    bool const peer_closed = m_peer_closed.load();
    // An empty batch still goes out when the peer has closed, since the owner learns of the end
    // only this way.
    if (!batch.is_empty() || peer_closed)
        deliver(move(batch), peer_closed);
    return more_may_wait && !peer_closed;
}

// Bytes and descriptors are matched by order alone: each message frame claims the next fd_count
// descriptors of the queue. A frame must therefore take exactly its own share, or every later
// message would get the wrong ones.
TransportSocket::ParseResult TransportSocket::parse_frames(Vector<NonnullOwnPtr<Message>>& batch, size_t& consumed)
{
    // A view into the buffer, which must not change until parsing is over; that is why consumed
    // bytes are discarded by the caller afterwards.
    auto const bytes = m_unprocessed_bytes.bytes();
    size_t index = 0;
    auto reject = [this] {
        mark_peer_closed();
        return ParseResult::Malformed;
    };
    while (bytes.size() - index >= MessageHeader::size) {
        // A frame that is rejected or incomplete stays unconsumed.
        consumed = index;
        auto const header = MessageHeader::read_from(bytes.data() + index);
        if (header.type == static_cast<u8>(FrameType::AttachmentsOnly)) {
            if (header.payload_size != 0 || header.fd_count > MAX_FDS_PER_FRAME) {
                dbgln("TransportSocket: Rejecting malformed attachments frame");
                return reject();
            }
            // Its descriptors stay queued for the message frame that claims them.
            index += MessageHeader::size;
            continue;
        }
        if (header.type > static_cast<u8>(FrameType::SharedMemoryPayload)) {
            dbgln("TransportSocket: Unknown message header type {}", header.type);
            return reject();
        }
        bool const is_inline = header.type == static_cast<u8>(FrameType::InlinePayload);
        size_t const payload_limit = is_inline ? MAX_INLINE_PAYLOAD_SIZE : MAX_UNPROCESSED_BYTES;
        // The limits are tested before waiting for the rest of the frame, so a bad header is
        // refused as soon as it is read.
        if (header.payload_size > payload_limit) {
            dbgln("TransportSocket: Rejecting message with payload_size {} exceeding limit {}", header.payload_size, payload_limit);
            return reject();
        }
        size_t const fd_limit = is_inline ? MAX_MESSAGE_FD_COUNT : MAX_SHARED_MEMORY_MESSAGE_FD_COUNT;
        if (header.fd_count > fd_limit) {
            dbgln("TransportSocket: Rejecting message with fd_count {} exceeding limit {}", header.fd_count, fd_limit);
            return reject();
        }
        if (!is_inline && header.fd_count == 0) {
            dbgln("TransportSocket: Rejecting shared memory message without a descriptor");
            return reject();
        }

        // A shared memory frame is only a header in the stream; its payload_size describes the
        // file, not bytes that follow.
        size_t const frame_size = MessageHeader::size + (is_inline ? header.payload_size : 0);
        // An incomplete frame is no error. With fd_count 3 and two descriptors queued, nothing is
        // taken and the frame is parsed again after the next read.
        if (bytes.size() - index < frame_size || m_unprocessed_fds.size() < header.fd_count)
            return ParseResult::Complete;

        auto message = AK::make<Message>();
        // The last descriptor of a shared memory frame is the payload file: of 3, the message gets
        // 2. The subtraction cannot wrap, as a count of 0 was rejected above.
        size_t const own_fd_count = is_inline ? header.fd_count : header.fd_count - 1;
        for (size_t i = 0; i < own_fd_count; ++i)
            message->attachments.enqueue(m_unprocessed_fds.dequeue());
        if (is_inline) {
            if (header.payload_size > 0) {
                // Copied because the buffer's contents are moved or cleared once parsing returns.
                auto copy = ReceivedMessageBytes::copy(bytes.slice(index + MessageHeader::size, header.payload_size));
                if (copy.is_error()) {
                    dbgln("TransportSocket: Failed to allocate message buffer for payload_size {}", header.payload_size);
                    return reject();
                }
                message->bytes = copy.release_value();
            }
        } else {
            // Dequeued even for an empty payload, to keep the queue in step with the frames.
            auto const file = m_unprocessed_fds.dequeue();
            if (header.payload_size > 0) {
                auto payload = read_shared_memory_payload(file.fd(), header.payload_size);
                if (payload.is_error()) {
                    dbgln("TransportSocket: Failed to copy payload_size {} from shared memory: {}", header.payload_size, payload.error());
                    return reject();
                }
                message->bytes = payload.release_value();
            }
        }
        batch.append(move(message));
        index += frame_size;
    }
    consumed = index;
    return ParseResult::Complete;
}

// Moves the unparsed rest to the front: with 100 bytes held and 60 consumed, the last 40 move to
// offset 0. Consumed must not exceed the buffer's size.
void TransportSocket::discard_consumed_bytes(size_t consumed)
{
    size_t const remaining = m_unprocessed_bytes.size() - consumed;
    if (remaining == 0) {
        m_unprocessed_bytes.clear();
        return;
    }
    if (consumed == 0)
        return;
    // The two ranges overlap whenever less than half was consumed, which memcpy would not allow.
    std::memmove(m_unprocessed_bytes.data(), m_unprocessed_bytes.data() + consumed, remaining);
    // Shrinking never allocates; a remainder that fits inline goes back there.
    MUST(m_unprocessed_bytes.try_resize(remaining));
}

void TransportSocket::deliver(Vector<NonnullOwnPtr<Message>>&& batch, bool peer_closed)
{
    {
        // Messages and the closed flag change under one lock, so whoever sees the flag also finds
        // the messages that came before it.
        MutexLocker locker{m_incoming_mutex};
        for (auto& message : batch)
            m_received_messages.append(move(message));
        if (peer_closed)
            m_peer_closed_for_owner = true;
    }
    // Rung after unlocking: an owner woken at once must not find the lock
    // still held and sleep on it again.
    notify_owner();
}

}
