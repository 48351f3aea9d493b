/*
 * Decodes message fields front to back from a byte span and a queue of descriptors. Reads of bytes
 * go through one bounds check that advances the position, and sized fields first pass their
 * announced size through a second check. Results are copies, so they outlive the span, and text is
 * validated before it becomes a string. Fields must be read in the order they were written, as
 * nothing in the bytes is skipped or searched.
 */
#include <LibIPC/FFI/Utf8.h>
#include <LibIPC/Wire/Decoder.h>
#include <utility>

namespace wire {

static ak::String string_of(std::span<Byte const> bytes)
{
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

DecodeResult<std::span<Byte const>> Decoder::take(std::uint64_t count)
{
    // Compared with what is left rather than added to the position, so a huge count cannot wrap. A
    // failed take leaves the position where it was.
    if (count > remaining_bytes())
        return DecodeError::unexpected_end(count);
    auto bytes = m_bytes.subspan(m_position, count);
    m_position += count;
    return bytes;
}

DecodeResult<std::uint64_t> Decoder::read_size()
{
    // Reset before the first step that can return early, so a limit never leaks into a later
    // field.
    std::uint64_t const maximum = std::exchange(m_max_size, no_max_size);
    std::uint64_t const size = WIRE_TRY(read_number<std::uint32_t>());
    if (size > maximum)
        return DecodeError::size_too_large(size);
    // Descriptors count as well, so that a count of descriptors may end the
    // bytes. The sum cannot wrap: both parts are far below 2^63.
    std::uint64_t const rest = static_cast<std::uint64_t>(remaining_bytes()) + m_attachments.size();
    // Passing here does not promise that many bytes: with 2 bytes and 3 descriptors left, a size
    // of 5 passes and the take that follows refuses it.
    if (size > rest)
        return DecodeError::size_too_large(size);
    return size;
}

DecodeResult<std::span<Byte const>> Decoder::read_sized_bytes()
{
    std::uint64_t const size = WIRE_TRY(read_size());
    return take(size);
}

DecodeResult<MessageHeader> Decoder::decode_message_header()
{
    std::uint32_t const endpoint_magic = WIRE_TRY(read_number<std::uint32_t>());
    std::uint32_t const message_id = WIRE_TRY(read_number<std::uint32_t>());
    return MessageHeader{endpoint_magic, message_id};
}

DecodeResult<ak::Vector<Byte>> Decoder::read_bytes(std::uint64_t count)
{
    auto bytes = WIRE_TRY(take(count));
    return ak::Vector<Byte>(bytes.begin(), bytes.end());
}

DecodeResult<ak::Vector<Byte>> Decoder::decode_byte_buffer()
{
    auto bytes = WIRE_TRY(read_sized_bytes());
    return ak::Vector<Byte>(bytes.begin(), bytes.end());
}

DecodeResult<ak::String> Decoder::decode_string()
{
    auto bytes = WIRE_TRY(read_sized_bytes());
    if (!is_generalized_utf8(bytes))
        return DecodeError::invalid_utf8();
    return string_of(bytes);
}

DecodeResult<ak::String> Decoder::decode_utf8_string()
{
    auto bytes = WIRE_TRY(read_sized_bytes());
    if (!ipc_is_valid_utf8(bytes.data(), bytes.size()))
        return DecodeError::invalid_utf8();
    return string_of(bytes);
}

// The length counts units, not bytes. A length of 3 takes 6 bytes under flag 0 and 3 bytes under
// flag 1, where each byte becomes one unit.
DecodeResult<ak::Vector<std::uint16_t>> Decoder::decode_utf16_string()
{
    auto flag = WIRE_TRY(take(1))[0];
    if (flag > 1)
        return DecodeError::invalid_bool(flag);
    std::uint64_t const length = WIRE_TRY(read_size());
    if (flag == 0)
        return read_array<std::uint16_t>(length);
    auto bytes = WIRE_TRY(take(length));
    return ak::Vector<std::uint16_t>(bytes.begin(), bytes.end());
}

// Descriptors carry no index in the bytes, so they must be taken in the order they were sent.
DecodeResult<OwnedFd> Decoder::take_fd()
{
    if (m_attachments.empty())
        return DecodeError::missing_attachment();
    OwnedFd fd = std::move(m_attachments.front());
    m_attachments.pop_front();
    return fd;
}

DecodeResult<ak::String> string_from_generalized_utf8(ak::Vector<Byte> bytes)
{
    if (!is_generalized_utf8(bytes))
        return DecodeError::invalid_utf8();
    return string_of(bytes);
}

bool is_generalized_utf8(std::span<Byte const> bytes)
{
    return ipc_is_generalized_utf8(bytes.data(), bytes.size());
}

}
