#pragma once

// UTF-8 text that the second half writes itself.

#include <AK/SecondHalf/Allocator.h>

namespace ak {

// Appends the UTF-8 form of a code point up to U+10FFFF; a surrogate is
// written as its three bytes, so callers that need valid UTF-8 replace it
// first.
void append_utf8(String&, char32_t code_point);

}
