#pragma once

// UTF-16 checks and conversion to UTF-8, done by the first half.

#include <AK/SecondHalf/Allocator.h>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ak {

bool validate_utf16(std::span<std::uint16_t const>);
// The number of units before the first unpaired surrogate.
std::size_t valid_utf16_prefix_length(std::span<std::uint16_t const>);
// Exact for well-formed UTF-16; every surrogate unit counts two bytes.
std::size_t utf16_utf8_length(std::span<std::uint16_t const>);
// Writes into destination, which holds utf16_utf8_length bytes; returns the
// bytes written, 0 when the units are not well-formed.
std::size_t convert_utf16_to_utf8(std::span<std::uint16_t const>, char* destination);

// Appends the well-formed prefix of the units as UTF-8 and returns the
// number of units it took.
std::size_t append_utf16_as_utf8(Vector<std::uint8_t>& destination, std::span<std::uint16_t const>);

}
