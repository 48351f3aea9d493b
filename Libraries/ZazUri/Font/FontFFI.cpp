/*
 * Exposes fonts through C functions that check their pointers, forward to the font or its
 * typeface, and write larger results into memory the caller owns. The queries take no reference
 * for the caller, who must keep the font alive through gfx_font_ref and gfx_font_unref.
 */
#include <AK/Assertions.h>
#include <ZazUri/FFI/Font.h>
#include <ZazUri/Font/Font.h>

using Gfx::Font;

extern "C" void gfx_font_snapshot(GfxFont const* font, FontSnapshot* out_snapshot)
{
    VERIFY(font);
    VERIFY(out_snapshot);
    *out_snapshot = FontSnapshot{
        font->id(),
        font->ascent(),
        font->descent(),
        font->line_gap(),
        font->x_height(),
        font->zero_advance(),
        font->pixel_size(),
        font->point_size(),
    };
}

extern "C" void gfx_font_width_metrics(GfxFont const* font, float* out_average_width, float* out_max_advance)
{
    VERIFY(font);
    VERIFY(out_average_width && out_max_advance);
    auto const metrics = font->width_metrics();
    *out_average_width = metrics.average_width;
    *out_max_advance = metrics.max_advance;
}

extern "C" uint32_t gfx_font_glyph_id_for_code_point(GfxFont const* font, uint32_t code_point)
{
    VERIFY(font);
    return font->typeface().glyph_id_for_code_point(code_point);
}

extern "C" bool gfx_font_contains_glyph(GfxFont const* font, uint32_t code_point)
{
    VERIFY(font);
    // Glyph 0 is the OpenType .notdef glyph, so it stands for a code point the font lacks.
    return font->typeface().glyph_id_for_code_point(code_point) != 0;
}

extern "C" bool gfx_font_is_emoji(GfxFont const* font)
{
    VERIFY(font);
    return font->is_emoji_font();
}

extern "C" uint8_t gfx_font_is_same_style_copy(GfxFont const* font)
{
    VERIFY(font);
    return font->is_same_style_copy() ? 1 : 0;
}

extern "C" FontMathConstants const* gfx_font_math_constants(GfxFont const* font)
{
    VERIFY(font);
    // The constants belong to the font, so the caller must hold a reference for as long as it
    // reads them.
    return &font->math_constants();
}

extern "C" void gfx_font_glyph_metrics(GfxFont const* font, uint32_t glyph_id, FontGlyphMetrics* out_metrics)
{
    VERIFY(font);
    VERIFY(out_metrics);
    *out_metrics = font->glyph_metrics(glyph_id);
}

extern "C" uint32_t gfx_font_math_variants(GfxFont const* font, uint32_t glyph_id, uint8_t horizontal, FontMathVariant* out_variants, size_t capacity)
{
    VERIFY(font);
    VERIFY(out_variants || capacity == 0);
    // Only 1 means horizontal; 0 and other values such as 2 mean vertical. The result is the full
    // count, so capacity 0 with a null buffer just asks how many there are, and a result above
    // capacity means the list was cut.
    return font->math_variants(glyph_id, horizontal == 1, {out_variants, capacity});
}

extern "C" uint32_t gfx_font_math_assembly(GfxFont const* font, uint32_t glyph_id, uint8_t horizontal, FontMathPart* out_parts, size_t capacity,
    float* out_italics_correction)
{
    VERIFY(font);
    VERIFY(out_parts || capacity == 0);
    VERIFY(out_italics_correction);
    // The correction is written even when capacity is 0.
    return font->math_assembly(glyph_id, horizontal == 1, {out_parts, capacity}, *out_italics_correction);
}

extern "C" void gfx_font_ref(GfxFont const* font)
{
    VERIFY(font);
    font->ref();
}

extern "C" void gfx_font_unref(GfxFont const* font)
{
    VERIFY(font);
    // This may drop the last reference, after which the pointer must not be used.
    font->unref();
}
