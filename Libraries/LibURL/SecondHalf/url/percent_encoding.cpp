/*
 * Percent-encodes URL text onto the end of a caller's string, and decodes it back to raw bytes.
 * Encoding copies unchanged ASCII runs in bulk and sends the other code points through UTF-8, one
 * triplet per byte. Decoding works on bytes, so its result need not be valid UTF-8.
 */
#include <AK/SecondHalf/Utf8.h>
#include <LibURL/SecondHalf/url/percent_encoding.h>
#include <array>

namespace url {

namespace {

    constexpr char upper_hex_digits[] = "0123456789ABCDEF";

}

void percent_encode_octet(ak::String& out, std::uint8_t byte)
{
    // No terminating null, so the append must pass the length; 0x2F gives "%2F".
    char const encoded[3] = {'%', upper_hex_digits[byte >> 4], upper_hex_digits[byte & 0xF]};
    out.append(encoded, 3);
}

void percent_encode_code_point(ak::String& out, char32_t c)
{
    // U+00E9 becomes C3 A9, hence "%C3%A9".
    ak::String utf8;
    ak::append_utf8(utf8, c);
    for (auto byte : utf8)
        percent_encode_octet(out, static_cast<std::uint8_t>(byte));
}

void utf8_percent_encode(InputView view, PercentEncodeSet set, bool space_as_plus, ak::String& out)
{
    auto const needs_work = [set, space_as_plus](char c) { return (space_as_plus && c == ' ') || is_in_percent_encode_set(static_cast<unsigned char>(c), set); };
    for (std::size_t at = 0; at < view.length();) {
        auto const run_end = view.skip_ascii(at, needs_work);
        view.append_ascii(out, at, run_end);
        at = run_end;
        if (at == view.length())
            break;
        auto const decoded = view.decode_at(at);
        at += decoded.units;
        // Tested before encoding, so plus wins even when the set contains space.
        if (space_as_plus && decoded.code_point == ' ')
            out += '+';
        else
            percent_encode_code_point(out, decoded.code_point);
    }
}

ak::String percent_decode_bytes(std::string_view bytes)
{
    ak::String out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Malformed or cut-off escapes such as "%4" stay literal.
        if (bytes[at] == '%' && at + 2 < bytes.size() && ascii_hex_digit_value(static_cast<unsigned char>(bytes[at + 1])) >= 0 && ascii_hex_digit_value(static_cast<unsigned char>(bytes[at + 2])) >= 0) {
            out += static_cast<char>(ascii_hex_digit_value(static_cast<unsigned char>(bytes[at + 1])) << 4 | ascii_hex_digit_value(static_cast<unsigned char>(bytes[at + 2])));
            // Output is not rescanned: "%2541" yields "%41".
            at += 2;
            continue;
        }
        out += bytes[at];
    }
    return out;
}

ak::String percent_decode_view(InputView view)
{
    ak::String utf8;
    view.append_utf8(utf8);
    return percent_decode_bytes(utf8);
}

}
