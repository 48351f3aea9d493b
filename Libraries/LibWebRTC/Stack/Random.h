#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <cstddef>
#include <cstdint>
#include <span>

namespace webrtc::stack {

// Bytes from the kernel's generator (getrandom), which works inside the
// sandbox; a failure ends the process, as no secret may come from less.
void fill_random(std::span<std::uint8_t>);
std::uint64_t random_u64();
// Text of ICE characters (letters, digits, "+", "/"), each carrying six bits.
ak::String random_ice_text(std::size_t length);

}
