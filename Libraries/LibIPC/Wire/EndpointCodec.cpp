/*
 * Holds the field codecs that are too long for the header, and the last step of sending. Each
 * decoder takes its bytes from the front of what the shared Decoder has left, so fields must be
 * decoded in the order in which they were encoded.
 */
#include <LibIPC/Wire/EndpointCodec.h>
#include <LibIPC/Wire/ErrorText.h>

namespace wire {

ak::String SendError::text() const
{
    return std::visit([](auto const& error) { return error_text(error); }, cause);
}

DecodeResult<bool> Field<bool>::decode(Decoder& decoder)
{
    auto const byte = WIRE_TRY(decoder.read_number<std::uint8_t>());
    if (byte > 1)
        return DecodeError::invalid_bool(byte);
    return byte == 1;
}

EncodeResult Field<bool>::encode(Encoder& encoder, bool value)
{
    encoder.bytes().push_back(value ? 1 : 0);
    return {};
}

DecodeResult<ak::Vector<ak::String>> Field<ak::Vector<ak::String>>::decode(Decoder& decoder)
{
    std::uint64_t const count = WIRE_TRY(decoder.read_size());
    // In 64 bits the product of a 32-bit count cannot wrap. A count of 10 needs at least 40 bytes,
    // so 39 remaining bytes refuse it.
    std::uint64_t const length_bytes = count * sizeof(std::uint32_t);
    if (length_bytes > decoder.remaining_bytes())
        return DecodeError::unexpected_end(length_bytes);
    ak::Vector<ak::String> texts;
    // The check above covers only the lengths, so a text can still fail here, which drops those
    // already decoded.
    for (std::uint64_t i = 0; i < count; ++i)
        texts.push_back(WIRE_TRY(decoder.decode_string()));
    return texts;
}

EncodeResult Field<ak::Vector<ak::String>>::encode(Encoder& encoder, std::span<ak::String const> texts)
{
    // Repeats the bound of Encoder::write_size, which is private to the encoder.
    if (texts.size() > max_size)
        return EncodeError::size_too_large(texts.size());
    auto const count = static_cast<std::uint32_t>(texts.size());
    encoder.write_slice<std::uint32_t>({&count, 1});
    for (auto const& text : texts)
        WIRE_TRY(encoder.encode_string(text));
    return {};
}

void encode_message_header(Encoder& encoder, std::uint32_t endpoint_magic, std::uint32_t message_id)
{
    std::uint32_t const header[] = {endpoint_magic, message_id};
    encoder.write_slice<std::uint32_t>(header);
}

SendResult post_encoded(SocketTransport& transport, Encoder encoder, EncodeResult encoded)
{
    // A failed encode may have left a partial message in the encoder, which is dropped here
    // together with its descriptors.
    if (encoded.is_error())
        return SendError{encoded.release_error()};
    auto posted = transport.post_message(std::move(encoder.bytes()), std::move(encoder.fds()));
    if (posted.is_error())
        return SendError{posted.release_error()};
    return {};
}

}
