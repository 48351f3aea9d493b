#pragma once

#include <AK/ByteBuffer.h>
#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/MemoryStream.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Optional.h>
#include <AK/Queue.h>
#include <AK/Time.h>
#include <AK/Try.h>
#include <AK/Types.h>
#include <AK/Variant.h>
#include <LibCore/AnonymousBuffer.h>
#include <LibIPC/Attachment.h>
#include <LibIPC/Encoder.h>
#include <LibIPC/File.h>
#include <concepts>
#include <type_traits>

namespace IPC {

class Decoder;

// A record that reads its own fields and checks their values.
template<typename T>
concept SelfDecoding = requires(Decoder& decoder)
{
    {
        T::decode(decoder)
        } -> std::same_as<ErrorOr<T>>;
};

namespace Detail {

    template<typename T>
    inline constexpr bool is_variant = false;
    template<typename... Ts>
    inline constexpr bool is_variant<Variant<Ts...>> = true;

    template<typename T>
    inline constexpr bool is_nonnull_ref_ptr = false;
    template<typename T>
    inline constexpr bool is_nonnull_ref_ptr<NonnullRefPtr<T>> = true;

    template<typename T>
    inline constexpr bool dependent_false = false;

}

// Reads typed fields of one received message. Every value comes from another
// process: sizes are checked against what is left of the message before
// anything is allocated, and malformed fields are errors, never crashes.
class Decoder {
public:
    // The stream stands after the message id; descriptors are taken from the
    // front of the queue, which stays the caller's.
    Decoder(FixedMemoryStream& stream, Queue<Attachment>& attachments)
        : m_stream(stream)
        , m_attachments(attachments)
    {
    }

    template<typename T>
    ErrorOr<T> decode()
    {
        if constexpr (std::is_same_v<T, bool>)
            return decode_bool();
        else if constexpr (Scalar<T>)
            return decode_scalar<T>();
        else if constexpr (std::is_same_v<T, ByteString>)
            return decode_byte_string();
        else if constexpr (std::is_same_v<T, ByteBuffer>)
            return decode_byte_buffer();
        else if constexpr (std::is_same_v<T, Duration>)
            return decode_duration();
        else if constexpr (std::is_same_v<T, File>)
            return decode_file();
        else if constexpr (std::is_same_v<T, Core::AnonymousBuffer>)
            return decode_optional_anonymous_buffer();
        else if constexpr (Detail::is_optional<T>)
            return decode_optional<typename T::ValueType>();
        else if constexpr (Detail::is_variant<T>)
            return decode_variant(static_cast<T*>(nullptr));
        else if constexpr (SelfDecoding<T>)
            return T::decode(*this);
        // A shared record, such as an exported surface, is made anew by its
        // own decoder.
        else if constexpr (Detail::is_nonnull_ref_ptr<T>)
            return decode_shared(static_cast<T*>(nullptr));
        else
            static_assert(Detail::dependent_false<T>, "no decoding for this type");
    }

    // A size, length or count that is never more than the bytes and
    // descriptors left, so that it is safe to allocate for.
    ErrorOr<size_t> decode_size();
    ErrorOr<ByteString> decode_byte_string();
    ErrorOr<ByteBuffer> decode_byte_buffer();
    ErrorOr<Duration> decode_duration();
    ErrorOr<File> decode_file();
    // Only a buffer whose file can no longer shrink below its size is
    // returned: a peer that shrank it later would make every access fault.
    ErrorOr<Core::AnonymousBuffer> decode_optional_anonymous_buffer();

    // Bounds the next size read, whatever its outcome, by this maximum.
    void limit_next_size(u64 maximum) { m_size_limit = maximum; }

    ErrorOr<void> read(Bytes bytes) { return m_stream.read_until_filled(bytes); }
    size_t remaining_bytes() const { return m_stream.remaining(); }
    Queue<Attachment>& attachments() { return m_attachments; }

private:
    static constexpr u64 no_size_limit = ~u64{0};

    ErrorOr<bool> decode_bool();

    template<Scalar T>
    ErrorOr<T> decode_scalar()
    {
        T value{};
        TRY(read({reinterpret_cast<u8*>(&value), sizeof(value)}));
        return value;
    }

    template<typename T>
    ErrorOr<Optional<T>> decode_optional()
    {
        if (!TRY(decode_bool()))
            return Optional<T>{};
        return Optional<T>{TRY(decode<T>())};
    }

    template<typename... Ts>
    ErrorOr<Variant<Ts...>> decode_variant(Variant<Ts...>*)
    {
        u8 const index = TRY(decode<u8>());
        if (index >= sizeof...(Ts))
            return Error::from_string_literal("IPC decode: Invalid variant index"sv);
        return decode_alternative<Variant<Ts...>, 0, Ts...>(index);
    }

    template<typename U>
    ErrorOr<NonnullRefPtr<U>> decode_shared(NonnullRefPtr<U>*)
    {
        return U::decode(*this);
    }

    template<typename V, u8 alternative, typename First, typename... Rest>
    ErrorOr<V> decode_alternative(u8 index)
    {
        if constexpr (sizeof...(Rest) > 0) {
            if (index != alternative)
                return decode_alternative<V, alternative + 1, Rest...>(index);
        }
        return V{TRY(decode<First>())};
    }

    FixedMemoryStream& m_stream;
    Queue<Attachment>& m_attachments;
    u64 m_size_limit{no_size_limit};
};

}
