/*
 * Converts pattern text between encodings and code points. Both readers walk their input once and
 * put U+FFFD in place of what is not well formed, so their results hold no surrogates;
 * append_scalar_value applies the same replacement when writing UTF-8.
 */
#include <AK/SecondHalf/Utf8.h>
#include <VavIvizu/parser/code_points.h>
#include <utility>

namespace regex::parser {

namespace {

    constexpr std::uint32_t replacement_character = 0xFFFD;

}

void append_scalar_value(ak::String& text, std::uint32_t code_point)
{
    ak::append_utf8(text, is_scalar_value(code_point) ? code_point : replacement_character);
}

ak::Vector<std::uint32_t> code_points_from_utf8(std::string_view text)
{
    ak::Vector<std::uint32_t> code_points;
    // A code point takes at least one byte, so the byte count is enough room.
    code_points.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        auto const sequence = ak::decode_utf8_lenient(text, offset);
        code_points.push_back(sequence.code_point);
        offset += sequence.length;
    }
    return code_points;
}

ak::Vector<std::uint32_t> code_points_from_utf16(std::span<std::uint16_t const> units)
{
    ak::Vector<std::uint32_t> code_points;
    code_points.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t const unit = units[i];
        // The bound is checked before the next unit is read. D83D DE00 joins to 1F600, and the
        // extra step skips the second half.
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
