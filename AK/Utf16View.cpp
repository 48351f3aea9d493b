/*
 * Implements decoding, validation, comparison and hashing for views whose units are one or two
 * bytes wide. The storage kind picks the cheapest path: 8-bit text cannot hold surrogates, so it
 * needs no validation, and text of equal width is compared as raw memory. Comparison and hashing
 * both work on unit values, so equal text hashes alike in any storage.
 */
#include <AK/Utf16Conversions.h>
#include <AK/Utf16View.h>
#include <AK/Utf8View.h>
#include <cstring>

namespace AK {

using namespace Utf16Conversions;

u32 Utf16View::decode_at(size_t& index) const
{
    size_t const remaining_code_units = length_in_code_units() - index;
    VERIFY(remaining_code_units > 0);
    u32 const unit = code_unit_at(index++);
    // Units 0xD83D 0xDE00 read as U+1F600 and move index by two. A high surrogate in last place
    // has one remaining unit, so nothing past the end is read.
    if (is_high_surrogate(unit) && remaining_code_units > 1) {
        u32 const next = code_unit_at(index);
        if (is_low_surrogate(next)) {
            ++index;
            return decode_surrogate_pair(unit, next);
        }
    }
    return unit;
}

bool Utf16View::validate() const
{
    return has_8bit_storage() || Utf16Conversions::validate(units());
}

bool Utf16View::validate(size_t& valid_code_units) const
{
    valid_code_units = has_8bit_storage() ? length_in_code_units() : valid_prefix_length(units());
    return valid_code_units == length_in_code_units();
}

bool Utf16View::is_ascii() const
{
    if (has_ascii_storage())
        return true;
    // Latin-1 storage may still hold nothing but ASCII, so its bytes are scanned too.
    return has_utf16_storage() ? Utf16Conversions::is_ascii(units()) : Utf16Conversions::is_ascii(bytes());
}

bool Utf16View::equals(Utf16View const& other) const
{
    size_t const length = length_in_code_units();
    if (length != other.length_in_code_units())
        return false;
    if (length == 0)
        return true;
    // ASCII and Latin-1 both use one byte a unit, so only the width has to match for a memory
    // compare.
    if (has_utf16_storage() == other.has_utf16_storage()) {
        size_t const unit_width = has_utf16_storage() ? 2 : 1;
        return std::memcmp(m_data, other.m_data, length * unit_width) == 0;
    }
    auto const& wide = has_utf16_storage() ? *this : other;
    auto const& narrow = has_utf16_storage() ? other : *this;
    auto const* units = static_cast<u16 const*>(wide.m_data);
    auto const* bytes = static_cast<u8 const*>(narrow.m_data);
    for (size_t i = 0; i < length; ++i) {
        if (units[i] != bytes[i])
            return false;
    }
    return true;
}

bool Utf16View::equals_utf8(StringView text) const
{
    // Each ASCII unit is one UTF-8 byte, so the lengths must match. The empty test keeps a
    // possibly null text pointer away from memcmp.
    if (has_ascii_storage())
        return length_in_code_units() == text.length()
            && (text.is_empty() || std::memcmp(m_data, text.characters_without_null_termination(), text.length()) == 0);

    ReadonlyBytes const text_bytes{text.bytes(), text.length()};
    if (Utf16Conversions::is_ascii(text_bytes))
        return equals(from_ascii(text_bytes));

    // Lengths cannot be compared up front here, as U+00E9 is one unit but two bytes; both sides
    // are decoded in step instead.
    size_t index = 0;
    size_t offset = 0;
    while (index < length_in_code_units() && offset < text.length()) {
        if (decode_at(index) != Utf8View::decode_at(text, offset))
            return false;
    }
    // Both sides must be used up, or a mere prefix would count as equal.
    return index == length_in_code_units() && offset == text.length();
}

template<typename Unit>
static u32 hash_units(Unit const* units, size_t length)
{
    u32 hash = 0;
    for (size_t i = 0; i < length; ++i) {
        hash += units[i];
        // Multiplying by 1025 equals adding the hash shifted left by 10; likewise 9 below stands
        // for a shift by 3 and 32769 for one by 15.
        hash *= 1025;
        hash ^= hash >> 6;
    }
    hash *= 9;
    hash ^= hash >> 11;
    hash *= 32769;
    return hash;
}

u32 Utf16View::hash() const
{
    if (has_utf16_storage())
        return hash_units(static_cast<u16 const*>(m_data), length_in_code_units());
    return hash_units(static_cast<u8 const*>(m_data), length_in_code_units());
}

}
