#pragma once

// The compact byte form of a path record that crosses process boundaries:
//
//   offset 0   version, always 1
//          1   fill rule, 0 or 1
//          2   two reserved zero bytes
//          4   V, P, W: the verb, point and weight counts, u32 each
//         16   V verb bytes, zero-padded to a multiple of 4 (R bytes)
//     16 + R   P points, x then y, as f32
// 16 + R + 8P  W conic weights as f32
//
// All little-endian. The reader accepts only what the writer can produce from
// a well-formed, finite record, so every encoding decodes and every decoded
// record encodes back to the same bytes.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/SecondHalf/path/geometry.h>
#include <cstdint>
#include <optional>
#include <span>

namespace gfx::path::encoding {

constexpr std::uint8_t version = 1;
constexpr std::size_t header_size = 16;

// A record without verbs, with a non-finite coordinate, with a weight that is
// not finite and positive, or with a count beyond 32 bits is written as the
// 16-byte empty path with fill rule 0.
ak::Vector<std::uint8_t> encode(PathGeometry const&);

// Nothing when any check fails.
std::optional<PathGeometry> decode(std::span<std::uint8_t const>);

}
