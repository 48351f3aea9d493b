#pragma once

// Patterns are read as code points, whatever text they came in.

#include <AK/SecondHalf/Allocator.h>
#include <cstdint>
#include <span>
#include <string_view>

namespace regex::parser {

inline bool is_high_surrogate(std::uint32_t value) { return value >= 0xD800 && value <= 0xDBFF; }
inline bool is_low_surrogate(std::uint32_t value) { return value >= 0xDC00 && value <= 0xDFFF; }
inline bool is_surrogate(std::uint32_t value) { return value >= 0xD800 && value <= 0xDFFF; }
inline bool is_scalar_value(std::uint32_t code_point) { return code_point <= 0x10FFFF && !is_high_surrogate(code_point) && !is_low_surrogate(code_point); }
inline std::uint32_t join_surrogates(std::uint32_t high, std::uint32_t low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }
// The two halves of a code point above U+FFFF.
inline std::uint32_t high_surrogate_of(std::uint32_t code_point) { return ((code_point - 0x10000) >> 10) + 0xD800; }
inline std::uint32_t low_surrogate_of(std::uint32_t code_point) { return (code_point & 0x3FF) | 0xDC00; }

// Appends the UTF-8 form of a scalar value; anything else becomes U+FFFD.
void append_scalar_value(ak::String&, std::uint32_t code_point);

// Each maximal ill-formed subsequence becomes one U+FFFD.
ak::Vector<std::uint32_t> code_points_from_utf8(std::string_view);
// A surrogate pair becomes one code point, an unpaired surrogate U+FFFD.
ak::Vector<std::uint32_t> code_points_from_utf16(std::span<std::uint16_t const>);

}
