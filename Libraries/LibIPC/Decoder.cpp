/*
 * Reads message fields in the byte layout that Encoder writes, taking plain values from the stream
 * and descriptors from the attachment queue. Both advance as fields are read, so fields must be
 * decoded in the order they were encoded.
 */
#include <AK/ByteStringImpl.h>
#include <LibCore/System.h>
#include <LibIPC/Decoder.h>
#include <cerrno>

namespace IPC {

ErrorOr<bool> Decoder::decode_bool()
{
    u8 const byte = TRY(decode_scalar<u8>());
    if (byte > 1)
        return Error::from_string_literal("IPC decode: Invalid bool value"sv);
    return byte == 1;
}

ErrorOr<size_t> Decoder::decode_size()
{
    // Taken and reset before the read, so a limit never carries over to a later size, even when
    // this read fails.
    u64 const limit = exchange(m_size_limit, no_size_limit);
    u64 const size = TRY(decode_scalar<u32>());
    if (size > limit)
        return Error::from_string_literal("IPC decode: Size exceeds the maximum"sv);
    // A count of descriptors may stand at the very end of the bytes.
    u64 const rest = static_cast<u64>(m_stream.remaining()) + m_attachments.size();
    // With 10 bytes and 2 descriptors left, 12 passes and 13 fails. A string of 12 would then
    // still fail in its read.
    if (size > rest)
        return Error::from_string_literal("IPC decode: Size exceeds the rest of the message"sv);
    return size;
}

ErrorOr<ByteString> Decoder::decode_byte_string()
{
    size_t const length = TRY(decode_size());
    if (length == 0)
        return ByteString{};
    char* characters = nullptr;
    auto impl = ByteStringImpl::create_uninitialized(length, characters);
    TRY(read({reinterpret_cast<u8*>(characters), length}));
    return ByteString{move(impl)};
}

ErrorOr<ByteBuffer> Decoder::decode_byte_buffer()
{
    size_t const size = TRY(decode_size());
    if (size == 0)
        return ByteBuffer{};
    auto buffer = TRY(ByteBuffer::create_uninitialized(size));
    TRY(read(buffer.bytes()));
    return buffer;
}

ErrorOr<Duration> Decoder::decode_duration()
{
    i64 const seconds = TRY(decode_scalar<i64>());
    u32 const nanoseconds = TRY(decode_scalar<u32>());
    // Encoder writes this part as a signed number; a negative one, such as -1, reads here as
    // 4294967295 and is refused.
    if (nanoseconds >= Duration::nanoseconds_per_second)
        return Error::from_string_literal("IPC: Invalid duration"sv);
    return Duration{seconds, nanoseconds};
}

ErrorOr<File> Decoder::decode_file()
{
    if (m_attachments.is_empty())
        return Error::from_errno(ENOENT);
    auto attachment = m_attachments.dequeue();
    if (attachment.fd() < 0)
        return Error::from_string_literal("Failed to obtain fd from attachment"sv);
    // Close-on-exec belongs to the descriptor, not to the open file, so the receiver sets it
    // itself.
    TRY(Core::System::set_close_on_exec(attachment.fd(), true));
    return File::adopt_fd(attachment.take_fd());
}

ErrorOr<Core::AnonymousBuffer> Decoder::decode_optional_anonymous_buffer()
{
    if (!TRY(decode_bool()))
        return Core::AnonymousBuffer{};
    // Not read with decode_size: these bytes lie in the shared file, not in the message.
    u64 const size = TRY(decode_scalar<u64>());
    auto file = TRY(decode_file());
    auto buffer = TRY(Core::AnonymousBuffer::create_from_anon_fd(file.take_fd(), size));
    TRY(buffer.validate_backing_store());
    return buffer;
}

}
