#pragma once

#include <AK/Platform.h>
#include <AK/Types.h>
#include <AK/Utf16String.h>
#include <AK/Utf16View.h>

namespace AK {

// Collects UTF-16 text. Units are kept one byte each until a unit above 0xFF
// arrives, then two bytes each. The buffer starts with room for a block
// header, so that a heap buffer becomes the finished string's block in place.
class Utf16StringBuilder {
    AK_MAKE_NONCOPYABLE(Utf16StringBuilder);
    AK_MAKE_NONMOVABLE(Utf16StringBuilder);

public:
    static constexpr size_t inline_capacity = 256;

    Utf16StringBuilder() = default;
    ~Utf16StringBuilder();

    void append(Utf16View const&);
    // One unit, which must be ASCII.
    void append_code_unit(u16);

    size_t length_in_code_units() const { return (m_size - header_size) / unit_width(); }
    bool is_empty() const { return m_size == header_size; }
    bool has_utf16_units() const { return m_mode == Mode::Utf16; }
    size_t capacity() const { return m_is_inline ? inline_capacity : m_outline.capacity; }
    Utf16View view() const;

    // Hands the text over; the builder is empty afterwards.
    Utf16String to_utf16_string();

private:
    static constexpr size_t header_size = sizeof(Utf16StringData);

    enum class Mode : u8 {
        EightBit,
        Utf16,
    };

    size_t unit_width() const { return m_mode == Mode::Utf16 ? 2 : 1; }
    u8* data() { return m_is_inline ? m_inline : m_outline.data; }
    u8 const* data() const { return m_is_inline ? m_inline : m_outline.data; }
    u8* end() { return data() + m_size; }

    // Makes room for count more bytes.
    void will_append(size_t count);
    void grow_to(size_t requested_capacity);
    void switch_to_utf16();
    void reset();

    struct Outline {
        u8* data;
        size_t capacity;
    };
    union {
        alignas(u64) u8 m_inline[inline_capacity];
        Outline m_outline;
    };
    size_t m_size{header_size};
    bool m_is_inline{true};
    Mode m_mode{Mode::EightBit};
    bool m_has_non_ascii{false};
};

}

using AK::Utf16StringBuilder;
