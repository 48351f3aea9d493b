#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace wire {

// An array element: a number of 1, 2, 4 or 8 bytes. Signed, unsigned and
// floating-point elements of one width travel alike, little-endian.
template<typename T>
concept Element = (std::is_integral_v<T> || std::is_floating_point_v<T>)&&!std::is_same_v<T, bool> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

static_assert(std::endian::native == std::endian::little, "elements are copied in host byte order");

using Byte = std::uint8_t;

// The largest u32: every size field is 32 bits wide.
constexpr std::uint64_t max_size = 0xffffffff;

}
