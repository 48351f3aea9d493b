/*
 * Decodes and encodes UTF-8 one code point at a time. decode_utf8_lenient does the checking and
 * reports the length it consumed; decode_utf8 wraps it, turning an ill-formed sequence into none
 * and moving the caller's offset. Nothing is kept between calls, so a caller walks text by
 * advancing the offset until it reaches the end.
 */
#include <AK/SecondHalf/Utf8.h>
#include <cstdint>

namespace ak {

LenientUtf8Sequence decode_utf8_lenient(std::string_view text, std::size_t offset)
{
    constexpr char32_t replacement_character = 0xFFFD;
    auto const byte_at = [&](std::size_t index) { return static_cast<std::uint8_t>(text[offset + index]); };
    auto const lead = byte_at(0);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length;
    char32_t code_point;
    // The second byte's range is narrower after some leads: it rules out
    // overlong forms, surrogates and values above U+10FFFF.
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0)
            second_low = 0xA0;
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        // No sequence starts with these: 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 would
        // be overlong, and 0xF5 and up would exceed U+10FFFF.
        return {replacement_character, 1, false};
    }
    for (std::size_t index = 1; index < length; ++index) {
        if (offset + index >= text.size())
            return {replacement_character, index, false};
        auto const byte = byte_at(index);
        // On a misfit, index equals the bytes accepted so far, so the offending byte is left for
        // the next read: E2 82 41 gives length 2, and 0x41 then decodes by itself.
        bool const fits = index == 1 ? byte >= second_low && byte <= second_high : (byte & 0xC0) == 0x80;
        if (!fits)
            return {replacement_character, index, false};
        // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code_point = code_point << 6 | (byte & 0x3F);
    }
    return {code_point, length, true};
}

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& offset)
{
    auto const sequence = decode_utf8_lenient(text, offset);
    // The length is at least 1 even on failure, so a loop over the text always moves on.
    offset += sequence.length;
    if (!sequence.well_formed)
        return std::nullopt;
    return sequence.code_point;
}

void append_utf8(String& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xc0 | code_point >> 6);
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else if (code_point < 0x10000) {
        // U+20AC splits into 0x2, 0x02 and 0x2C, written as E2 82 AC.
        out += static_cast<char>(0xe0 | code_point >> 12);
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | code_point >> 18);
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    }
}

}
