/*
 * shape() hands UTF-16 text, the options and a local Result to gfx_shape_text, which reports back
 * through collect(). collect() copies the glyphs and totals into that Result, so they remain valid
 * after the call. utf16_of() turns code points into the text shape() takes.
 */
#pragma once

// Shapes through the flat entry as the library's other half does, keeping
// what the one emit call handed over.

#include <ZazUri/FFI/TextLayout.h>
#include <cstdint>
#include <string>
#include <vector>

namespace ShapeText {

struct Options {
    uint8_t direction{0};
    uint32_t flags{0};
    float letter_spacing{0};
    float word_spacing{0};
};

struct Result {
    std::vector<ShapedGlyph> glyphs;
    // Later calls overwrite the other fields, so this count is what reveals a missing or repeated
    // emit.
    int emit_calls{0};
    bool glyphs_pointer_was_null{false};
    uint64_t trailing_whitespace_units{0};
    uint8_t unsafe_to_reuse{0};
    float width{0};
    float trailing_whitespace_width{0};
};

inline void collect(void* context, ShapedGlyph const* glyphs, uint64_t glyph_count, uint64_t trailing_whitespace_units, uint8_t unsafe_to_reuse,
    float width, float trailing_whitespace_width)
{
    auto& result = *static_cast<Result*>(context);
    ++result.emit_calls;
    // Kept separately because an empty glyphs vector looks the same for a null pointer and for a
    // zero count.
    result.glyphs_pointer_was_null = glyphs == nullptr;
    result.glyphs.assign(glyphs, glyphs + glyph_count);
    result.trailing_whitespace_units = trailing_whitespace_units;
    result.unsafe_to_reuse = unsafe_to_reuse;
    result.width = width;
    result.trailing_whitespace_width = trailing_whitespace_width;
}

inline Result shape(GfxFont const* font, std::u16string const& text, Options options = {})
{
    Result result;
    gfx_shape_text(font, reinterpret_cast<uint16_t const*>(text.data()), text.size(), options.direction, options.flags, &result,
        options.letter_spacing, options.word_spacing, collect);
    return result;
}

inline std::u16string utf16_of(std::u32string const& code_points)
{
    std::u16string units;
    for (char32_t code_point : code_points) {
        if (code_point < 0x10000) {
            units.push_back(static_cast<char16_t>(code_point));
            continue;
        }
        code_point -= 0x10000;
        // U+1F600 leaves 0xF600 after the subtraction; its upper ten bits, 0x3D, give 0xD83D and
        // its lower ten, 0x200, give 0xDE00.
        units.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    }
    return units;
}

}
