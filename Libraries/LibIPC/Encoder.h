#pragma once

#include <AK/ByteBuffer.h>
#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Optional.h>
#include <AK/StringView.h>
#include <AK/Time.h>
#include <AK/Try.h>
#include <AK/Types.h>
#include <AK/Variant.h>
#include <LibIPC/Attachment.h>
#include <LibIPC/File.h>
#include <LibIPC/Message.h>
#include <bit>
#include <concepts>
#include <type_traits>

namespace Core {
class AnonymousBuffer;
}

namespace IPC {

// Numbers and enumerations travel as their own bytes, little-endian.
template<typename T>
concept Scalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;

static_assert(std::endian::native == std::endian::little, "message fields are copied in host byte order");

class Encoder;

// A record that writes its own fields; taken by mutable reference where its
// encoding gives something away (a transport handle's descriptors).
template<typename T>
concept SelfEncoding = requires(T& value, Encoder& encoder)
{
    {
        value.encode(encoder)
        } -> std::same_as<ErrorOr<void>>;
};

namespace Detail {

    template<typename T>
    inline constexpr bool is_optional = false;
    template<typename T>
    inline constexpr bool is_optional<Optional<T>> = true;

}

// Appends typed fields to a message buffer. A failed encode leaves the buffer
// half written; the caller drops the whole message.
class Encoder {
public:
    explicit Encoder(MessageBuffer& buffer)
        : m_buffer(buffer)
    {
    }

    template<Scalar T>
    ErrorOr<void> encode(T value)
    {
        if constexpr (std::is_same_v<T, bool>) {
            u8 const byte = value ? 1 : 0;
            return append(&byte, 1);
        } else {
            return append(&value, sizeof(value));
        }
    }

    ErrorOr<void> encode(StringView value) { return encode_string_view(value); }
    ErrorOr<void> encode(ByteString const& value) { return encode_byte_string(value); }
    ErrorOr<void> encode(ByteBuffer const& value) { return encode_byte_buffer(value.bytes()); }
    ErrorOr<void> encode(Duration value) { return encode_duration(value); }
    ErrorOr<void> encode(Core::AnonymousBuffer const& value) { return encode_optional_anonymous_buffer(value); }

    template<typename O>
    requires(Detail::is_optional<std::remove_cvref_t<O>>)
        ErrorOr<void> encode(O&& value)
    {
        TRY(encode(value.has_value()));
        if (value.has_value())
            TRY(encode(value.value()));
        return {};
    }

    template<typename... Ts>
    ErrorOr<void> encode(Variant<Ts...> const& value)
    {
        TRY(encode<u8>(value.index()));
        return value.visit([&](auto const& alternative) { return encode(alternative); });
    }

    // T is deduced const for a const record, so each record is encoded with
    // the constness its own encode asks for.
    template<SelfEncoding T>
    ErrorOr<void> encode(T& value)
    {
        return value.encode(*this);
    }

    template<typename T>
    ErrorOr<void> encode(NonnullRefPtr<T> const& value)
    {
        return encode(*value);
    }

    // A size, length or count; one beyond 32 bits is a bug of the sender.
    ErrorOr<void> encode_size(size_t size);
    ErrorOr<void> encode_string_view(StringView);
    ErrorOr<void> encode_byte_string(ByteString const&);
    ErrorOr<void> encode_byte_buffer(ReadonlyBytes);
    ErrorOr<void> encode_duration(Duration);
    // Moves the descriptor out of the file into the message.
    ErrorOr<void> encode_file(File&);
    // The message gets a duplicate of the buffer's descriptor; the buffer
    // keeps its own.
    ErrorOr<void> encode_optional_anonymous_buffer(Core::AnonymousBuffer const&);

    ErrorOr<void> append(void const* bytes, size_t length) { return m_buffer.append_data(static_cast<u8 const*>(bytes), length); }
    ErrorOr<void> append_attachment(Attachment attachment) { return m_buffer.append_attachment(move(attachment)); }

private:
    MessageBuffer& m_buffer;
};

}
