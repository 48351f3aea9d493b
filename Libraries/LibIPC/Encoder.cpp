/*
 * Writes message fields in the layout that Decoder reads back: lengths as 32-bit prefixes, and
 * descriptors in a list beside the bytes. Since the decoder takes descriptors from the front of
 * its queue, they must be appended in field order.
 */
#include <AK/Assertions.h>
#include <LibCore/AnonymousBuffer.h>
#include <LibCore/System.h>
#include <LibIPC/Encoder.h>
#include <limits>

namespace IPC {

template<typename T>
using NumericLimits = std::numeric_limits<T>;

ErrorOr<void> Encoder::encode_size(size_t size)
{
    VERIFY(size <= NumericLimits<u32>::max());
    return encode(static_cast<u32>(size));
}

ErrorOr<void> Encoder::encode_string_view(StringView value)
{
    // The text "abc" becomes 7 bytes: the length 3 in four bytes, then the characters without a
    // terminator.
    TRY(encode_size(value.length()));
    return append(value.characters_without_null_termination(), value.length());
}

ErrorOr<void> Encoder::encode_byte_string(ByteString const& value)
{
    return encode_string_view(value.view());
}

ErrorOr<void> Encoder::encode_byte_buffer(ReadonlyBytes value)
{
    TRY(encode_size(value.size()));
    return append(value.data(), value.size());
}

ErrorOr<void> Encoder::encode_duration(Duration value)
{
    TRY(encode(value.seconds_part()));
    return encode(static_cast<i32>(value.nanoseconds_part()));
}

ErrorOr<void> Encoder::encode_file(File& file)
{
    int const fd = file.take_fd();
    // A file that holds no descriptor, for example one already encoded, stops the process here.
    VERIFY(fd >= 0);
    return append_attachment(Attachment::from_fd(fd));
}

ErrorOr<void> Encoder::encode_optional_anonymous_buffer(Core::AnonymousBuffer const& buffer)
{
    TRY(encode(buffer.is_valid()));
    // An invalid buffer is a single zero byte, with neither size nor descriptor.
    if (!buffer.is_valid())
        return {};
    TRY(encode<u64>(buffer.size()));
    int const duplicate = TRY(Core::System::dup(buffer.fd()));
    return append_attachment(Attachment::from_fd(duplicate));
}

}
