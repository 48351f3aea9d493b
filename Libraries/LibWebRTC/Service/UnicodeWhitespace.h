#pragma once

#include <string_view>

namespace webrtc {

// The UTF-8 text without the code points of the Unicode White_Space property
// at either end.
std::string_view trim_unicode_whitespace(std::string_view);

}
