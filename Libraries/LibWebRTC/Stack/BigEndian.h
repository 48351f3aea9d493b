#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <cstdint>
#include <span>

namespace webrtc::stack {

// Network byte order for the stack's wire formats. Readers take an offset
// the caller has checked against the size.
inline std::uint16_t read_u16(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

inline std::uint32_t read_u32(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(bytes[offset]) << 24 | static_cast<std::uint32_t>(bytes[offset + 1]) << 16 | static_cast<std::uint32_t>(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

inline void write_u16(ak::Vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void write_u32(ak::Vector<std::uint8_t>& out, std::uint32_t value)
{
    write_u16(out, static_cast<std::uint16_t>(value >> 16));
    write_u16(out, static_cast<std::uint16_t>(value));
}

}
