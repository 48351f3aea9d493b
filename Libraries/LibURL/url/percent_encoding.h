#pragma once

// The percent-encode sets, and percent-encoding and decoding over views.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/url/input.h>
#include <cstdint>
#include <string_view>

namespace url {

// Each set holds every code point below U+0020 and above U+007E and those
// of the sets before it, except that the special-query set is the query set
// and "'" alone.
enum class PercentEncodeSet : std::uint8_t {
    C0Control = 0,
    Fragment = 1,
    Query = 2,
    SpecialQuery = 3,
    Path = 4,
    Userinfo = 5,
    Component = 6,
    FormUrlencoded = 7,
};

bool is_in_percent_encode_set(char32_t, PercentEncodeSet);

// "%" and two uppercase hexadecimal digits for each UTF-8 byte.
void percent_encode_code_point(ak::String& out, char32_t);
void percent_encode_octet(ak::String& out, std::uint8_t);

void utf8_percent_encode(InputView, PercentEncodeSet, bool space_as_plus, ak::String& out);

// "%" and two hexadecimal digits become the byte they spell; everything else,
// a "%" not so followed too, is copied.
ak::String percent_decode_bytes(std::string_view);
// The view as UTF-8, percent-decoded.
ak::String percent_decode_view(InputView);

}
