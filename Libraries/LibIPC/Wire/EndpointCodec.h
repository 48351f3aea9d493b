#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/Decoder.h>
#include <LibIPC/Wire/Encoder.h>
#include <LibIPC/Wire/Errors.h>
#include <LibIPC/Wire/IoError.h>
#include <LibIPC/Wire/SocketTransport.h>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

// What the generated code of an endpoint of the second half is built from:
// one codec per field type, the message header, and posting through a
// socket transport.
namespace wire {

// Why a received message did not decode. The message id is known once the
// header was read and carried this endpoint's magic, so that a malformed
// synchronous request can still be answered.
struct MessageDecodeError {
    DecodeError error;
    std::optional<std::uint32_t> message_id;
};

template<typename T>
using MessageDecodeResult = Result<T, MessageDecodeError>;

// Why a sender posted nothing: its fields did not encode, or the transport
// refused the message.
struct SendError {
    std::variant<EncodeError, IoError> cause;

    ak::String text() const;
};

using SendResult = Result<void, SendError>;

// The codec of one field type T, which is also the type that holds a decoded
// field. View is what an encoder borrows instead.
template<typename T>
struct Field;

template<Element T>
struct Field<T> {
    using View = T;
    static View view(T value) { return value; }
    static DecodeResult<T> decode(Decoder& decoder) { return decoder.read_number<T>(); }
    static EncodeResult encode(Encoder& encoder, T value)
    {
        encoder.write_slice<T>({&value, 1});
        return {};
    }
};

template<>
struct Field<bool> {
    using View = bool;
    static View view(bool value) { return value; }
    static DecodeResult<bool> decode(Decoder&);
    static EncodeResult encode(Encoder&, bool);
};

template<>
struct Field<ak::String> {
    using View = std::string_view;
    static View view(ak::String const& text) { return text; }
    static DecodeResult<ak::String> decode(Decoder& decoder) { return decoder.decode_string(); }
    static EncodeResult encode(Encoder& encoder, std::string_view text) { return encoder.encode_string(text); }
};

template<>
struct Field<ak::Vector<Byte>> {
    using View = std::span<Byte const>;
    static View view(ak::Vector<Byte> const& bytes) { return bytes; }
    static DecodeResult<ak::Vector<Byte>> decode(Decoder& decoder) { return decoder.decode_byte_buffer(); }
    static EncodeResult encode(Encoder& encoder, std::span<Byte const> bytes) { return encoder.encode_bytes(bytes); }
};

template<>
struct Field<ak::Vector<ak::String>> {
    using View = std::span<ak::String const>;
    static View view(ak::Vector<ak::String> const& texts) { return texts; }
    // The count is refused before anything is allocated for it when the
    // texts' 4-byte lengths alone would not fit in what is left.
    static DecodeResult<ak::Vector<ak::String>> decode(Decoder&);
    static EncodeResult encode(Encoder&, std::span<ak::String const>);
};

// A presence byte, 0 or 1, then the value when present.
template<typename T>
struct Field<std::optional<T>> {
    using View = std::optional<typename Field<T>::View>;

    static View view(std::optional<T> const& value)
    {
        if (!value.has_value())
            return {};
        return Field<T>::view(*value);
    }

    static DecodeResult<std::optional<T>> decode(Decoder& decoder)
    {
        bool const present = WIRE_TRY(Field<bool>::decode(decoder));
        if (!present)
            return std::optional<T>{};
        return std::optional<T>{WIRE_TRY(Field<T>::decode(decoder))};
    }

    static EncodeResult encode(Encoder& encoder, View value)
    {
        WIRE_TRY(Field<bool>::encode(encoder, value.has_value()));
        if (!value.has_value())
            return {};
        return Field<T>::encode(encoder, *value);
    }
};

template<typename T>
typename Field<T>::View field_view(T const& value)
{
    return Field<T>::view(value);
}

void encode_message_header(Encoder&, std::uint32_t endpoint_magic, std::uint32_t message_id);

// Decodes one whole message of the endpoint with this magic: the header, then
// the fields through decode_fields(decoder, message id), which refuses an id
// of no message of the endpoint. Bytes after the last field are ignored, and
// every descriptor that came with the message is closed before returning.
template<typename Message, typename DecodeFields>
MessageDecodeResult<Message> decode_endpoint_message(std::span<Byte const> bytes, ak::Vector<OwnedFd> fds, std::uint32_t endpoint_magic, DecodeFields decode_fields)
{
    FdQueue queue;
    for (auto& fd : fds)
        queue.push_back(std::move(fd));
    fds.clear();
    Decoder decoder{bytes, std::move(queue)};
    auto header = decoder.decode_message_header();
    if (header.is_error())
        return MessageDecodeError{header.release_error(), {}};
    if (header.value().endpoint_magic != endpoint_magic)
        return MessageDecodeError{DecodeError::invalid_value("endpoint magic"), {}};
    std::uint32_t const message_id = header.value().message_id;
    DecodeResult<Message> message = decode_fields(decoder, message_id);
    if (message.is_error())
        return MessageDecodeError{message.release_error(), message_id};
    return message.release_value();
}

// Posts what the encoder holds, unless encoding failed; the encoder's
// descriptors are closed or passed on either way.
SendResult post_encoded(SocketTransport&, Encoder, EncodeResult encoded);

}
