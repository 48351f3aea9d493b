/*
 * Turns queued messages into frames and sends them on a blocking socket. take_next_send picks a
 * group that fits one send, and write relies on that choice: a group of several is copied into one
 * buffer, while a lone message goes through write_one, which alone handles large payloads and long
 * descriptor lists. Both end in send_all, which finishes partial sends. Descriptors go out in
 * message order, because the receiving side matches them to frames by count alone.
 */
#include <LibIPC/TransportFrame.h>
#include <LibIPC/Wire/Memfd.h>
#include <LibIPC/Wire/Socket.h>
#include <LibIPC/Wire/SocketTransportFrameWriter.h>
#include <cerrno>

namespace wire {

// What several messages may fill in one send: the room a reader gives each
// read.
static constexpr std::size_t SHARED_SEND_SIZE = IPC::MAX_INLINE_PAYLOAD_SIZE;

static std::size_t frame_size(MessageRecord const& message)
{
    return IPC::TransportMessageHeader::size + message.bytes.size();
}

// One inline frame, and every descriptor with it.
static bool fits_one_send(MessageRecord const& message)
{
    return message.bytes.size() <= IPC::MAX_INLINE_PAYLOAD_SIZE && message.fds.size() <= IPC::MAX_FDS_PER_FRAME;
}

// Everything in parts, in one gather send with the descriptors; after a
// partial send the rest follows without them.
static IoResult<void> send_all(int socket, std::span<iovec> parts, std::span<int const> fds)
{
    while (!parts.empty()) {
        auto sent = socket::send_with_fds(socket, parts, fds);
        if (sent.is_error()) {
            if (sent.error() == IoError::system(EINTR))
                continue;
            return sent.release_error();
        }
        std::size_t count = sent.value();
        if (count == 0)
            return IoError::unexpected_end("failed to write whole buffer");
        // The descriptors went with the first bytes; sending them again would give the peer
        // duplicates and shift what later messages claim.
        fds = {};
        // Take parts of 10 and 100 bytes with 30 sent: the first is dropped, and the second goes
        // on at byte 20 with 80 left.
        while (!parts.empty() && count >= parts.front().iov_len) {
            count -= parts.front().iov_len;
            parts = parts.subspan(1);
        }
        if (count > 0) {
            parts.front().iov_base = static_cast<Byte*>(parts.front().iov_base) + count;
            parts.front().iov_len -= count;
        }
    }
    return {};
}

static IoResult<void> send_frame(int socket, IPC::TransportMessageHeader header, std::span<Byte const> payload, std::span<int const> fds)
{
    Byte header_bytes[IPC::TransportMessageHeader::size];
    header.write_to(header_bytes);
    iovec parts[2] = {{header_bytes, sizeof(header_bytes)}, {const_cast<Byte*>(payload.data()), payload.size()}};
    return send_all(socket, {parts, payload.empty() ? 1u : 2u}, fds);
}

static ak::Vector<int> raw_fds_of(ak::Vector<OwnedFd> const& fds)
{
    ak::Vector<int> raw;
    raw.reserve(fds.size());
    for (auto const& fd : fds)
        raw.push_back(fd.get());
    return raw;
}

// The queue must not be empty. Taking stops at the first message that does not fit instead of
// looking past it, which keeps the order of posting.
void SocketTransportFrameWriter::take_next_send(std::deque<MessageRecord, ak::Allocator<MessageRecord>>& queue, ak::Vector<MessageRecord>& taken)
{
    bool const first_fits = fits_one_send(queue.front());
    std::size_t bytes = frame_size(queue.front());
    std::size_t fds = queue.front().fds.size();
    taken.push_back(std::move(queue.front()));
    queue.pop_front();
    if (!first_fits)
        return;
    while (!queue.empty()) {
        auto const& next = queue.front();
        // A group with 100 descriptors cannot take a message with 30, as 130 is over 128. Headers
        // count towards the bytes as well, so a payload of exactly 65536 bytes goes alone.
        if (!fits_one_send(next) || bytes + frame_size(next) > SHARED_SEND_SIZE || fds + next.fds.size() > IPC::MAX_FDS_PER_FRAME)
            return;
        bytes += frame_size(next);
        fds += next.fds.size();
        taken.push_back(std::move(queue.front()));
        queue.pop_front();
    }
}

IoResult<void> SocketTransportFrameWriter::write(int socket, ak::Vector<MessageRecord>& messages)
{
    if (messages.size() == 1)
        return write_one(socket, messages.front());

    // Small inline frames only: take_next_send keeps them within one send.
    m_staging.clear();
    ak::Vector<int> fds;
    for (auto const& message : messages) {
        IPC::TransportMessageHeader const header{static_cast<u8>(IPC::FrameType::InlinePayload), static_cast<u32>(message.bytes.size()), static_cast<u32>(message.fds.size())};
        std::size_t const start = m_staging.size();
        m_staging.resize(start + IPC::TransportMessageHeader::size);
        header.write_to(m_staging.data() + start);
        m_staging.insert(m_staging.end(), message.bytes.begin(), message.bytes.end());
        for (auto const& fd : message.fds)
            fds.push_back(fd.get());
    }
    iovec part{m_staging.data(), m_staging.size()};
    return send_all(socket, {&part, 1}, fds);
}

IoResult<void> SocketTransportFrameWriter::write_one(int socket, MessageRecord& message)
{
    auto type = IPC::FrameType::InlinePayload;
    std::span<Byte const> inline_payload = message.bytes;
    if (message.bytes.size() > IPC::MAX_INLINE_PAYLOAD_SIZE) {
        // Added last, since the reader takes the last descriptor as the payload file. The message
        // owns it, so it is closed along with the rest.
        message.fds.push_back(WIRE_TRY(socket::create_payload_memfd(message.bytes)));
        type = IPC::FrameType::SharedMemoryPayload;
        inline_payload = {};
    }

    auto const raw_fds = raw_fds_of(message.fds);
    // The message frame carries the last 1 to 128 descriptors.
    std::size_t const ahead = raw_fds.empty() ? 0 : raw_fds.size() - ((raw_fds.size() - 1) % IPC::MAX_FDS_PER_FRAME + 1);
    std::span<int const> all_fds = raw_fds;
    // With 300 descriptors, 299 % 128 + 1 = 44 go with the message and 256 go ahead in two frames;
    // with exactly 128, none go ahead.
    for (std::size_t start = 0; start < ahead; start += IPC::MAX_FDS_PER_FRAME) {
        IPC::TransportMessageHeader const attachments{static_cast<u8>(IPC::FrameType::AttachmentsOnly), 0, IPC::MAX_FDS_PER_FRAME};
        WIRE_TRY(send_frame(socket, attachments, {}, all_fds.subspan(start, IPC::MAX_FDS_PER_FRAME)));
    }
    // Counts all descriptors, those sent ahead too: the reader claims the full number from its
    // queue for this frame.
    IPC::TransportMessageHeader const header{static_cast<u8>(type), static_cast<u32>(message.bytes.size()), static_cast<u32>(raw_fds.size())};
    return send_frame(socket, header, inline_payload, all_fds.subspan(ahead));
}

}
