/*
 * Turns strings and numbers into JSON tokens and appends them to a text the caller owns. Nothing
 * is cleared and no separator is added, so commas, colons and brackets are up to the caller.
 * Numbers pass through a stack buffer filled by std::to_chars, which keeps them independent of the
 * locale.
 */
#include <LibWebRTC/Service/JsonWriter.h>
#include <charconv>
#include <cmath>

namespace webrtc {

namespace {

    // Magnitudes written without an exponent.
    constexpr double smallest_plain_magnitude = 1e-5;
    constexpr double largest_plain_magnitude = 1e16;

}

void append_json_string(ak::String& text, std::string_view value)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    text.push_back('"');
    for (char const character : value) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
        // unsigned copy keeps UTF-8 text unescaped.
        auto const byte = static_cast<unsigned char>(character);
        switch (character) {
        case '"':
            text.append("\\\"");
            break;
        case '\\':
            text.append("\\\\");
            break;
        case '\b':
            text.append("\\b");
            break;
        case '\f':
            text.append("\\f");
            break;
        case '\n':
            text.append("\\n");
            break;
        case '\r':
            text.append("\\r");
            break;
        case '\t':
            text.append("\\t");
            break;
        default:
            if (byte < 0x20) {
                text.append("\\u00");
                text.push_back(hex_digits[byte >> 4]);
                text.push_back(hex_digits[byte & 0xf]);
            } else {
                text.push_back(character);
            }
        }
    }
    text.push_back('"');
}

void append_json_number(ak::String& text, double value)
{
    if (!std::isfinite(value)) {
        text.append("null");
        return;
    }
    char digits[32];
    auto const magnitude = std::fabs(value);
    // Zero lies below the smallest plain magnitude, so it is tested separately to come out as 0.0
    // instead of with an exponent.
    bool const plain = magnitude == 0 || (magnitude >= smallest_plain_magnitude && magnitude < largest_plain_magnitude);
    auto const format = plain ? std::chars_format::fixed : std::chars_format::scientific;
    auto const end = std::to_chars(digits, digits + sizeof(digits), value, format).ptr;
    std::string_view const written{digits, static_cast<std::size_t>(end - digits)};
    text.append(written);
    // Fixed format gives "3" for 3.0, hence the suffix; 1e16 is written "1e+16" and gets none.
    if (plain && written.find('.') == std::string_view::npos)
        text.append(".0");
}

void append_json_number(ak::String& text, std::int64_t value)
{
    char digits[24];
    auto const end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    text.append(digits, end);
}

void append_json_number(ak::String& text, std::uint64_t value)
{
    // The largest value has 20 digits, so the conversion cannot run out of room.
    char digits[24];
    auto const end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    text.append(digits, end);
}

}
