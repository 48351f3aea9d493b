/*
 * Writes a transport into a message and rebuilds it on the other side. The two methods must keep
 * the same order: socket, unread bytes, descriptor count, then the descriptors themselves.
 * Encoding empties the handle's descriptor list even when it fails, so it works once per handle.
 */
#include <LibIPC/Decoder.h>
#include <LibIPC/Encoder.h>
#include <LibIPC/TransportHandle.h>

namespace IPC {

TransportHandle::TransportHandle(File socket, ByteBuffer unprocessed_bytes, Vector<Attachment> unprocessed_fds)
    : m_socket(move(socket))
    , m_unprocessed_bytes(move(unprocessed_bytes))
    , m_unprocessed_fds(move(unprocessed_fds))
{
}

ErrorOr<void> TransportHandle::encode(Encoder& encoder)
{
    // Whatever is not handed over is closed with the emptied list.
    auto fds = move(m_unprocessed_fds);
    TRY(encoder.encode_file(m_socket));
    TRY(encoder.encode_byte_buffer(m_unprocessed_bytes.bytes()));
    TRY(encoder.encode_size(fds.size()));
    for (auto& fd : fds)
        TRY(encoder.append_attachment(move(fd)));
    return {};
}

ErrorOr<TransportHandle> TransportHandle::decode(Decoder& decoder)
{
    auto socket = TRY(decoder.decode_file());
    auto unprocessed_bytes = TRY(decoder.decode_byte_buffer());
    size_t const fd_count = TRY(decoder.decode_size());
    auto& attachments = decoder.attachments();
    // Checked before the count is used: it bounds the reservation by what really arrived and keeps
    // dequeue from running on an empty queue. Attachments beyond the count stay for later fields.
    if (attachments.size() < fd_count)
        return Error::from_string_literal("TransportHandle::decode: Missing attachments"sv);
    Vector<Attachment> unprocessed_fds;
    TRY(unprocessed_fds.try_ensure_capacity(fd_count));
    for (size_t i = 0; i < fd_count; ++i)
        unprocessed_fds.unchecked_append(attachments.dequeue());
    return TransportHandle{move(socket), move(unprocessed_bytes), move(unprocessed_fds)};
}

}
