#pragma once

// The wire form of filter trees. A node is its kind byte followed by its
// fields, inputs nested in place, with no length, version or checksum:
//
//   optional input   presence byte 0 or 1, then the node when 1
//   required input   the node (the two sides of a Compose)
//   optional table   presence byte, then u32 256 and the 256 bytes
//   enumerations     u32; booleans one byte, 0 or 1; RectI four i32
//   Merge            u32 slot count, then per slot a presence byte and the
//                    node when present
//
// All numbers little-endian. Decoding checks every field and every
// enumeration's range, and never ends the process on bad input.

#include <ZazUri/SecondHalf/filter/filter_operation.h>

namespace gfx::filter {

// A level of nesting costs a sender one byte and every walk over the tree a
// frame of call stack; deeper trees are refused on decoding, which bounds
// every later walk over a decoded tree too.
constexpr unsigned max_nesting_depth = 256;

// A Merge's slot list: its count, then the slots.
wire::DecodeResult<ak::Vector<FilterInput>> decode_filter_sequence(wire::Decoder&);
// Count slots whose count the caller has read.
wire::DecodeResult<ak::Vector<FilterInput>> decode_filter_operations(wire::Decoder&, std::uint64_t count);

// Answers FilterOperation::is_not_simple_color_chain by reading only the
// bytes the answer needs. Bytes that are not exactly one node, and nesting
// past the limit, answer true.
bool encoding_is_not_simple_color_chain(std::span<std::uint8_t const>);

}
