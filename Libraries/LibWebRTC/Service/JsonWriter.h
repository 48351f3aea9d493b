#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <cstdint>
#include <string_view>

namespace webrtc {

// Compact JSON pieces appended to a text.

// Quoted, with the quotation mark, the backslash and the control characters
// escaped; everything else, non-ASCII included, as it is.
void append_json_string(ak::String&, std::string_view);

// The shortest text that reads back as the same double. A whole number keeps
// a ".0" so that it still reads as a floating-point number; very large and
// very small magnitudes use an exponent. NaN and infinities, which JSON
// cannot express, become null.
void append_json_number(ak::String&, double);
void append_json_number(ak::String&, std::int64_t);
void append_json_number(ak::String&, std::uint64_t);

}
