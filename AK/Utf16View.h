#pragma once

#include <AK/Assertions.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace AK {

// A non-owning view of UTF-16 text in one of the three storage kinds: ASCII
// and Latin-1 hold one byte a unit, UTF-16 two. Bits 62 and 63 of the length
// word mark Latin-1 and UTF-16; with both clear the view holds ASCII.
class Utf16View {
public:
    static constexpr size_t unknown_code_point_length = 0xffffffff;
    static constexpr u64 latin1_bit = 1ULL << 62;
    static constexpr u64 utf16_bit = 1ULL << 63;
    static constexpr u64 length_mask = latin1_bit - 1;

    Utf16View() = default;
    Utf16View(u16 const* units, size_t length, size_t length_in_code_points = unknown_code_point_length)
        : Utf16View(units, length, utf16_bit, length_in_code_points)
    {
    }
    Utf16View(Span<u16 const> units)
        : Utf16View(units.data(), units.size())
    {
    }

    // The caller vouches that every byte is below 0x80.
    static Utf16View from_ascii(ReadonlyBytes bytes) { return {bytes.data(), bytes.size(), 0, unknown_code_point_length}; }
    static Utf16View from_latin1(ReadonlyBytes bytes) { return {bytes.data(), bytes.size(), latin1_bit, unknown_code_point_length}; }

    size_t length_in_code_units() const { return m_length_word & length_mask; }
    bool is_empty() const { return length_in_code_units() == 0; }
    bool has_ascii_storage() const { return (m_length_word & (latin1_bit | utf16_bit)) == 0; }
    bool has_latin1_storage() const { return m_length_word & latin1_bit; }
    bool has_utf16_storage() const { return m_length_word & utf16_bit; }
    bool has_8bit_storage() const { return !has_utf16_storage(); }
    u64 length_word() const { return m_length_word; }
    size_t length_in_code_points_if_known() const { return m_length_in_code_points; }

    ReadonlyBytes bytes() const
    {
        VERIFY(has_8bit_storage());
        return {static_cast<u8 const*>(m_data), length_in_code_units()};
    }
    Span<u16 const> units() const
    {
        VERIFY(has_utf16_storage());
        return {static_cast<u16 const*>(m_data), length_in_code_units()};
    }
    void const* data() const { return m_data; }

    u16 code_unit_at(size_t index) const
    {
        VERIFY(index < length_in_code_units());
        if (has_utf16_storage())
            return static_cast<u16 const*>(m_data)[index];
        return static_cast<u8 const*>(m_data)[index];
    }

    // Reads the code point at index and moves index past it; a surrogate
    // without its partner reads as its own value.
    u32 decode_at(size_t& index) const;

    // Whether the units are well-formed; 8-bit text always is. The second
    // form also gives the length of the well-formed prefix.
    bool validate() const;
    bool validate(size_t& valid_code_units) const;
    bool is_ascii() const;

    // Equal text in any storage kinds is equal.
    bool equals(Utf16View const&) const;
    bool equals_utf8(StringView) const;
    bool operator==(Utf16View const& other) const { return equals(other); }

    // One-at-a-time over the unit values, the same for every storage kind.
    u32 hash() const;

private:
    friend class Utf16StringData;
    friend class Utf16String;

    Utf16View(void const* data, size_t length, u64 kind_bits, size_t length_in_code_points)
        : m_data(data)
        , m_length_word(length | kind_bits)
        , m_length_in_code_points(length_in_code_points)
    {
        VERIFY(length <= length_mask);
        VERIFY(data != nullptr || length == 0);
        if (!m_data)
            m_data = &s_empty;
    }

    static constexpr u16 s_empty = 0;

    void const* m_data{&s_empty};
    u64 m_length_word{0};
    size_t m_length_in_code_points{unknown_code_point_length};
};

}

using AK::Utf16View;
