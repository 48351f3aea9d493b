#pragma once

// Queries and form values percent-encoded after conversion to a text
// encoding, the form decoder, and data: URLs.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/SecondHalf/url/input.h>
#include <LibURL/SecondHalf/url/percent_encoding.h>
#include <LibURL/SecondHalf/url/types.h>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace url {

// The canonical name of the encoding a label names, the encodings whose
// output is UTF-8 (UTF-16BE, UTF-16LE and replacement) named UTF-8; none
// for an unknown label.
std::optional<std::string_view> output_encoding_for_label(std::string_view label);

inline constexpr std::string_view utf8_encoding_name = "UTF-8";

// One output step: an unmappable code point as a numeric character
// reference, else a byte.
struct EncodedUnit {
    std::uint8_t byte{0};
    std::optional<char32_t> unmappable;
};
void percent_encode_byte(PercentEncodeSet, bool space_as_plus, ak::String& out, EncodedUnit);

// encoding is a canonical name from output_encoding_for_label.
void percent_encode_after_encoding(std::string_view encoding, InputView, PercentEncodeSet, bool space_as_plus, ak::String& out);

ak::String serialize_form_urlencoded(std::string_view encoding, std::span<std::pair<InputView, InputView> const> pairs);
ak::String decode_form_urlencoded_value(std::string_view bytes);

URL create_data_url(std::string_view mime_type, std::string_view body, bool is_base64);

}
