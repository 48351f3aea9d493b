/*
 * Rebuilds messages from a byte stream that may break anywhere. Each round asks free_space for
 * room, reads into it and reports the result to take_read, which checks the limits, queues the
 * descriptors and walks the frames in the buffer. Bytes and descriptors are matched by order
 * alone: a message claims its header's count from the front of the queue. An unfinished frame
 * stays in the buffer and is parsed again from its header after the next read.
 */
#include <LibIPC/TransportFrame.h>
#include <LibIPC/Wire/Memfd.h>
#include <LibIPC/Wire/Socket.h>
#include <LibIPC/Wire/SocketTransportFrameReader.h>
#include <LibIPC/Wire/SocketTransportLimits.h>
#include <cstring>

namespace wire {

using Outcome = SocketTransportFrameReader::Outcome;

static Outcome malformed(std::string_view problem)
{
    return {Outcome::Kind::Malformed, problem};
}

std::span<Byte> SocketTransportFrameReader::free_space()
{
    // With 100 bytes unprocessed in a buffer of 65536, only 65436 are free, so it grows to 65636.
    // Growing may move the buffer, so a span from an earlier call must not be used again.
    if (m_buffer.size() - m_unprocessed < SOCKET_TRANSPORT_READ_SIZE)
        m_buffer.resize(m_unprocessed + SOCKET_TRANSPORT_READ_SIZE);
    return std::span{m_buffer}.subspan(m_unprocessed);
}

Outcome SocketTransportFrameReader::take_read(std::size_t count, ak::Vector<OwnedFd> fds, ak::Vector<MessageRecord>& batch)
{
    // The descriptors just received are closed when they go over the limit.
    if (m_unprocessed + count > IPC::MAX_UNPROCESSED_BYTES || m_fds.size() + fds.size() > IPC::MAX_UNPROCESSED_FDS)
        return {Outcome::Kind::OverLimit, {}};
    m_unprocessed += count;
    extend_fd_ring(m_fds, std::move(fds));
    return take_frames(batch);
}

Outcome SocketTransportFrameReader::take_frames(ak::Vector<MessageRecord>& batch)
{
    using IPC::FrameType;
    std::size_t index = 0;
    Outcome outcome;
    while (m_unprocessed - index >= IPC::TransportMessageHeader::size) {
        auto const header = IPC::TransportMessageHeader::read_from(m_buffer.data() + index);
        auto const type = static_cast<FrameType>(header.type);
        if (type == FrameType::AttachmentsOnly) {
            // Its descriptors wait in the ring for the message that claims them.
            if (header.payload_size != 0 || header.fd_count > IPC::MAX_FDS_PER_FRAME) {
                outcome = malformed("attachments frame");
                break;
            }
            index += IPC::TransportMessageHeader::size;
            continue;
        }
        if (type != FrameType::InlinePayload && type != FrameType::SharedMemoryPayload) {
            outcome = malformed("frame type");
            break;
        }
        bool const is_inline = type == FrameType::InlinePayload;
        // A shared-memory payload is read whole into memory, so it is held to
        // what the unprocessed bytes may hold.
        std::size_t const payload_limit = is_inline ? IPC::MAX_INLINE_PAYLOAD_SIZE : IPC::MAX_UNPROCESSED_BYTES;
        std::size_t const fd_limit = is_inline ? SOCKET_TRANSPORT_MAX_MESSAGE_FDS : IPC::MAX_SHARED_MEMORY_MESSAGE_FD_COUNT;
        if (header.payload_size > payload_limit || header.fd_count > fd_limit || (!is_inline && header.fd_count == 0)) {
            outcome = malformed("message size");
            break;
        }
        // Only an inline payload follows its header in the stream; the other kind has its size in
        // the header and its bytes in the file.
        std::size_t const frame_size = IPC::TransportMessageHeader::size + (is_inline ? header.payload_size : 0);
        // Not an error: the rest is still on its way. The index stays on this header and nothing
        // has been taken, so the next read can start over from it.
        if (m_unprocessed - index < frame_size || m_fds.size() < header.fd_count)
            break;

        MessageRecord message;
        if (is_inline) {
            auto const* payload = m_buffer.data() + index + IPC::TransportMessageHeader::size;
            message.fds = socket::take_received_fds(m_fds, header.fd_count);
            message.bytes.assign(payload, payload + header.payload_size);
        } else {
            // The payload file comes last: a count of 3 is two descriptors of the message, then
            // the file.
            message.fds = socket::take_received_fds(m_fds, header.fd_count - 1);
            auto file = std::move(socket::take_received_fds(m_fds, 1).front());
            auto payload = read_payload_from_memfd(std::move(file), header.payload_size);
            if (payload.is_error()) {
                outcome = malformed("shared memory payload");
                break;
            }
            message.bytes = payload.release_value();
        }
        batch.push_back(std::move(message));
        index += frame_size;
    }
    // Only the unfinished frame stays, at the front.
    if (index > 0) {
        // Moved once per read, not once per frame. Source and target may overlap, hence memmove.
        std::memmove(m_buffer.data(), m_buffer.data() + index, m_unprocessed - index);
        m_unprocessed -= index;
    }
    return outcome;
}

}
