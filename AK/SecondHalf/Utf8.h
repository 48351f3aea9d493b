#pragma once

// UTF-8 one code point at a time, for second-half code that walks text
// itself.

#include <AK/SecondHalf/Allocator.h>
#include <cstddef>
#include <optional>
#include <string_view>

namespace ak {

// The sequence at offset (inside the text), read leniently: an ill-formed
// one reads as U+FFFD over its maximal subpart, the longest prefix that a
// well-formed sequence could begin with, and at least one byte.
struct LenientUtf8Sequence {
    char32_t code_point;
    std::size_t length;
    bool well_formed;
};
LenientUtf8Sequence decode_utf8_lenient(std::string_view text, std::size_t offset);

// Strict decoding of the sequence at offset, which must lie inside the text:
// none for an ill-formed sequence. The offset moves past what was read, the
// maximal subpart of an ill-formed sequence.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& offset);

// Surrogates are written in three bytes, as generalized UTF-8 has them.
void append_utf8(String& out, char32_t code_point);

}
