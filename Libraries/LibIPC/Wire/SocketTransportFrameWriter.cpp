#include <LibIPC/TransportFrame.h>
#include <LibIPC/Wire/Memfd.h>
#include <LibIPC/Wire/Socket.h>
#include <LibIPC/Wire/SocketTransportFrameWriter.h>
#include <cerrno>
#include <span>

namespace wire {

// One frame: the header and its inline payload in one gather send with the
// frame's descriptors; after a partial send the rest follows without them.
static IoResult<void> write_frame(int socket, IPC::TransportMessageHeader header, std::span<Byte const> payload, std::span<int const> fds)
{
    Byte header_bytes[IPC::TransportMessageHeader::size];
    header.write_to(header_bytes);
    iovec parts[2] = {{header_bytes, sizeof(header_bytes)}, {const_cast<Byte*>(payload.data()), payload.size()}};
    std::span<iovec> unsent{parts, payload.empty() ? 1u : 2u};
    while (!unsent.empty()) {
        auto sent = socket::send_with_fds(socket, unsent, fds);
        if (sent.is_error()) {
            if (sent.error() == IoError::system(EINTR))
                continue;
            return sent.release_error();
        }
        std::size_t count = sent.value();
        if (count == 0)
            return IoError::unexpected_end("failed to write whole buffer");
        fds = {};
        while (!unsent.empty() && count >= unsent.front().iov_len) {
            count -= unsent.front().iov_len;
            unsent = unsent.subspan(1);
        }
        if (count > 0) {
            unsent.front().iov_base = static_cast<Byte*>(unsent.front().iov_base) + count;
            unsent.front().iov_len -= count;
        }
    }
    return {};
}

IoResult<void> write_message_frames(int socket, MessageRecord message)
{
    auto fds = std::move(message.fds);
    auto type = IPC::FrameType::InlinePayload;
    std::span<Byte const> inline_payload = message.bytes;
    if (message.bytes.size() > IPC::MAX_INLINE_PAYLOAD_SIZE) {
        fds.push_back(WIRE_TRY(socket::create_payload_memfd(message.bytes)));
        type = IPC::FrameType::SharedMemoryPayload;
        inline_payload = {};
    }

    ak::Vector<int> raw_fds;
    raw_fds.reserve(fds.size());
    for (auto const& fd : fds)
        raw_fds.push_back(fd.get());
    // The message frame carries the last 1 to 128 descriptors.
    std::size_t const ahead = raw_fds.empty() ? 0 : raw_fds.size() - ((raw_fds.size() - 1) % IPC::MAX_FDS_PER_FRAME + 1);
    std::span<int const> all_fds = raw_fds;
    for (std::size_t start = 0; start < ahead; start += IPC::MAX_FDS_PER_FRAME) {
        IPC::TransportMessageHeader const attachments{static_cast<u8>(IPC::FrameType::AttachmentsOnly), 0, IPC::MAX_FDS_PER_FRAME};
        WIRE_TRY(write_frame(socket, attachments, {}, all_fds.subspan(start, IPC::MAX_FDS_PER_FRAME)));
    }
    IPC::TransportMessageHeader const header{static_cast<u8>(type), static_cast<u32>(message.bytes.size()), static_cast<u32>(raw_fds.size())};
    return write_frame(socket, header, inline_payload, all_fds.subspan(ahead));
}

}
