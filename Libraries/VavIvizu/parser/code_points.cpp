#include <AK/SecondHalf/Utf8.h>
#include <VavIvizu/parser/code_points.h>
#include <utility>

namespace regex::parser {

namespace {

    constexpr std::uint32_t replacement_character = 0xFFFD;

    bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

    // The code point that starts at bytes[0], and how many bytes it takes. An
    // ill-formed start takes the bytes of its maximal valid prefix, at least
    // one, and gives U+FFFD.
    std::pair<std::uint32_t, std::size_t> decode_one(std::span<std::uint8_t const> bytes)
    {
        auto const lead = bytes[0];
        if (lead < 0x80)
            return {lead, 1};
        std::size_t length = 0;
        std::uint32_t code_point = 0;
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
            return {replacement_character, 1};
        }
        for (std::size_t i = 1; i < length; ++i) {
            if (i >= bytes.size())
                return {replacement_character, i};
            auto const byte = bytes[i];
            bool const fits = i == 1 ? byte >= second_low && byte <= second_high : is_continuation(byte);
            if (!fits)
                return {replacement_character, i};
            code_point = (code_point << 6) | (byte & 0x3F);
        }
        return {code_point, length};
    }

}

void append_scalar_value(ak::String& text, std::uint32_t code_point)
{
    ak::append_utf8(text, is_scalar_value(code_point) ? code_point : replacement_character);
}

ak::Vector<std::uint32_t> code_points_from_utf8(std::string_view text)
{
    std::span const bytes{reinterpret_cast<std::uint8_t const*>(text.data()), text.size()};
    ak::Vector<std::uint32_t> code_points;
    code_points.reserve(bytes.size());
    for (std::size_t offset = 0; offset < bytes.size();) {
        auto const [code_point, length] = decode_one(bytes.subspan(offset));
        code_points.push_back(code_point);
        offset += length;
    }
    return code_points;
}

ak::Vector<std::uint32_t> code_points_from_utf16(std::span<std::uint16_t const> units)
{
    ak::Vector<std::uint32_t> code_points;
    code_points.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t const unit = units[i];
        if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
            code_points.push_back(join_surrogates(unit, units[i + 1]));
            ++i;
        } else if (!is_scalar_value(unit)) {
            code_points.push_back(replacement_character);
        } else {
            code_points.push_back(unit);
        }
    }
    return code_points;
}

}
