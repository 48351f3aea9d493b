#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibIPC/Wire/Element.h>
#include <LibIPC/Wire/Errors.h>
#include <LibIPC/Wire/OwnedFd.h>
#include <LibIPC/Wire/Result.h>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <span>

namespace wire {

template<typename T>
using DecodeResult = Result<T, DecodeError>;

using FdQueue = std::deque<OwnedFd, ak::Allocator<OwnedFd>>;

struct MessageHeader {
    std::uint32_t endpoint_magic;
    std::uint32_t message_id;
};

// Reads the fields of one received message. Everything read comes from
// another process: every size is checked against what is left of the message
// before anything is allocated or copied.
class Decoder {
public:
    // The bytes must outlive the decoder; the descriptors are its own.
    Decoder(std::span<Byte const> bytes, FdQueue attachments)
        : m_bytes(bytes)
        , m_attachments(std::move(attachments))
    {
    }

    DecodeResult<MessageHeader> decode_message_header();
    DecodeResult<ak::Vector<Byte>> read_bytes(std::uint64_t count);
    DecodeResult<ak::Vector<Byte>> decode_byte_buffer();
    // Generalized UTF-8: UTF-16 surrogates written as three bytes pass.
    DecodeResult<ak::String> decode_string();
    DecodeResult<ak::String> decode_utf8_string();
    // Units sent as single bytes come back widened.
    DecodeResult<ak::Vector<std::uint16_t>> decode_utf16_string();

    // Count elements whose count the caller has read.
    template<Element T>
    DecodeResult<ak::Vector<T>> read_array(std::uint64_t count)
    {
        // The byte count must stay countable.
        constexpr std::uint64_t max_count = std::numeric_limits<std::uint64_t>::max() / sizeof(T);
        if (count > max_count)
            return DecodeError::size_too_large(count);
        std::uint64_t const byte_count = count * sizeof(T);
        auto body = WIRE_TRY(take(byte_count));
        ak::Vector<T> elements(count);
        if (byte_count > 0)
            std::memcpy(elements.data(), body.data(), byte_count);
        return elements;
    }

    DecodeResult<OwnedFd> take_fd();

    // One little-endian number of a fixed-size field.
    template<Element T>
    DecodeResult<T> read_number()
    {
        auto bytes = WIRE_TRY(take(sizeof(T)));
        T value;
        std::memcpy(&value, bytes.data(), sizeof(T));
        return value;
    }

    // A u32 size or count, checked as the size of a sized field is: against
    // the one-shot maximum, then against the bytes and descriptors left.
    DecodeResult<std::uint64_t> read_size();

    // Bounds the size announced by the next sized field, whatever its outcome.
    void set_max_size(std::uint64_t maximum) { m_max_size = maximum; }

    std::size_t position() const { return m_position; }
    std::size_t remaining_bytes() const { return m_bytes.size() - m_position; }
    FdQueue& attachments() { return m_attachments; }

private:
    static constexpr std::uint64_t no_max_size = std::numeric_limits<std::uint64_t>::max();

    // The next count bytes, which the position then stands after.
    DecodeResult<std::span<Byte const>> take(std::uint64_t count);
    DecodeResult<std::span<Byte const>> read_sized_bytes();

    std::span<Byte const> m_bytes;
    std::size_t m_position{0};
    FdQueue m_attachments;
    std::uint64_t m_max_size{no_max_size};
};

// Generalized UTF-8 checks of text from other sources than a decoder.
DecodeResult<ak::String> string_from_generalized_utf8(ak::Vector<Byte>);
bool is_generalized_utf8(std::span<Byte const>);

}
