#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <cstddef>
#include <string_view>

namespace webrtc {

// Well-formed UTF-8 in the strict sense: no encoded surrogates, no overlong
// forms, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view);
// The length of the longest well-formed prefix.
std::size_t valid_utf8_prefix_length(std::string_view);

// Text received from the browser may carry encoded UTF-16 surrogates or other
// ill-formed sequences. Valid text is returned in its own storage; otherwise
// each maximal subpart of an ill-formed sequence becomes one U+FFFD.
ak::String string_from_utf8_lossy_owned(ak::String bytes);

}
