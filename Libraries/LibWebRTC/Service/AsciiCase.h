#pragma once

#include <algorithm>
#include <string_view>

namespace webrtc {

// Whether the text equals the lowercase ASCII word with its letters in any case.
inline bool equals_ignoring_ascii_case(std::string_view text, std::string_view lowercase)
{
    return std::ranges::equal(text, lowercase, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
}

}
