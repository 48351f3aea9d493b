#pragma once

// Flat entry points through which the library's second half asks a font of
// the first half about its metrics, glyphs, emoji nature and MATH data, and
// holds references on it. Pixel values are at the font's size.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
namespace Gfx {
class Font;
}
typedef Gfx::Font GfxFont;
extern "C" {
#else
#    include <stdbool.h>
typedef struct GfxFont GfxFont;
#endif

#define GFX_FONT_MATH_CONSTANT_COUNT 56

typedef struct FontSnapshot {
    uint64_t id;
    float ascent;
    float descent;
    float line_gap;
    float x_height;
    float zero_advance;
    float pixel_size;
    float point_size;
} FontSnapshot;

typedef struct FontGlyphMetrics {
    float advance;
    // Top above and bottom below the baseline, both positive away from it.
    float ascent;
    float descent;
} FontGlyphMetrics;

typedef struct FontMathVariant {
    uint32_t glyph_id;
    float advance;
} FontMathVariant;

typedef struct FontMathPart {
    uint32_t glyph_id;
    float start_connector_length;
    float end_connector_length;
    float full_advance;
    uint8_t is_extender;
} FontMathPart;

typedef struct FontMathConstants {
    uint8_t has_math_data;
    // In harfbuzz's hb_ot_math_constant_t order; the three percentages as
    // they are, the rest in pixels.
    float constants[GFX_FONT_MATH_CONSTANT_COUNT];
    float min_connector_overlap_horizontal;
    float min_connector_overlap_vertical;
    uint8_t has_underline_thickness;
    float underline_thickness;
} FontMathConstants;

void gfx_font_snapshot(GfxFont const* font, FontSnapshot* out_snapshot);
void gfx_font_width_metrics(GfxFont const* font, float* out_average_width, float* out_max_advance);
uint32_t gfx_font_glyph_id_for_code_point(GfxFont const* font, uint32_t code_point);
bool gfx_font_contains_glyph(GfxFont const* font, uint32_t code_point);
bool gfx_font_is_emoji(GfxFont const* font);
uint8_t gfx_font_is_same_style_copy(GfxFont const* font);
// The record belongs to the font and lives as long as it.
FontMathConstants const* gfx_font_math_constants(GfxFont const* font);
void gfx_font_glyph_metrics(GfxFont const* font, uint32_t glyph_id, FontGlyphMetrics* out_metrics);
// Both write at most capacity records and return how many there are, which
// may be more: the caller asks again with more room.
uint32_t gfx_font_math_variants(GfxFont const* font, uint32_t glyph_id, uint8_t horizontal, FontMathVariant* out_variants, size_t capacity);
uint32_t gfx_font_math_assembly(GfxFont const* font, uint32_t glyph_id, uint8_t horizontal, FontMathPart* out_parts, size_t capacity,
    float* out_italics_correction);
void gfx_font_ref(GfxFont const* font);
void gfx_font_unref(GfxFont const* font);

#ifdef __cplusplus
}
#endif
