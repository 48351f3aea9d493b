#pragma once

#include <AK/Span.h>
#include <AK/Types.h>

// Validation, length computation and conversion between UTF-16, Latin-1 and
// UTF-8, in plain byte loops. Every output pointer must have room for the
// length that the matching length function reports.
namespace AK::Utf16Conversions {

constexpr bool is_high_surrogate(u32 unit) { return unit >= 0xd800 && unit <= 0xdbff; }
constexpr bool is_low_surrogate(u32 unit) { return unit >= 0xdc00 && unit <= 0xdfff; }
constexpr bool is_surrogate(u32 unit) { return unit >= 0xd800 && unit <= 0xdfff; }

constexpr u32 decode_surrogate_pair(u32 high, u32 low)
{
    return 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);
}

bool is_ascii(ReadonlyBytes);
bool is_ascii(Span<u16 const>);
// Every unit at most 0xFF.
bool fits_in_latin1(Span<u16 const>);

// The number of units before the first unpaired surrogate.
size_t valid_prefix_length(Span<u16 const>);
bool validate(Span<u16 const>);

// UTF-8 length of well-formed UTF-16: 1, 2 or 3 bytes a unit, 4 a pair. Every
// surrogate unit counts 2, so an unpaired one is under-counted.
size_t utf8_length(Span<u16 const>);
// Writes well-formed UTF-16 as UTF-8; returns the bytes written, or 0
// without a guarantee on the output when an unpaired surrogate is found.
size_t convert_to_utf8(Span<u16 const>, u8* out);

// The same for any UTF-16, with U+FFFD (three bytes) in place of every
// unpaired surrogate.
size_t utf8_length_replacing_unpaired_surrogates(Span<u16 const>);
size_t convert_to_utf8_replacing_unpaired_surrogates(Span<u16 const>, u8* out);

size_t utf8_length_from_latin1(ReadonlyBytes);
size_t convert_latin1_to_utf8(ReadonlyBytes, u8* out);

// Units all at most 0xFF, written one byte each.
void narrow_to_latin1(Span<u16 const>, u8* out);
void widen_latin1(ReadonlyBytes, u16* out);

// For valid UTF-8: the number of UTF-16 units it becomes, and the conversion.
size_t utf16_length_from_utf8(ReadonlyBytes);
size_t convert_utf8_to_utf16(ReadonlyBytes, u16* out);
// For valid UTF-8 without a code point above U+00FF.
size_t convert_utf8_to_latin1(ReadonlyBytes, u8* out);

// Copies the units with U+FFFD in place of every unpaired surrogate.
void copy_replacing_unpaired_surrogates(Span<u16 const>, u16* out);

}
