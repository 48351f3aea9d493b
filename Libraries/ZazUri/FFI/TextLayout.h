#pragma once

// Flat entry points through which the library's second half shapes UTF-16
// text with a font of the first half and asks about the bounds of the glyphs
// it got back. Text is a pointer and a length in code units; a null pointer
// stands for the empty text only.

#include <ZazUri/FFI/Font.h>
#include <ZazUri/FFI/Path.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Direction bytes; any other value detects the direction from the text.
#define GFX_SHAPING_DIRECTION_LEFT_TO_RIGHT 3
#define GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT 4

// Shaping flags: the text continues a preceding text, or is continued by a
// following one, through a joiner (joining scripts take their connected
// forms at that end).
#define GFX_SHAPING_JOINS_PREVIOUS 0x1u
#define GFX_SHAPING_JOINS_NEXT 0x100u

// One positioned glyph; y grows downwards from the line's top.
typedef struct ShapedGlyph {
    // Pen position plus the glyph's offset.
    float x;
    float y;
    // Code units of the glyph's cluster; 0 for the second and later glyphs
    // of a cluster.
    uint64_t cluster_length;
    // Including spacing; 0 when the glyph is not visible.
    float advance;
    uint32_t glyph_id;
    uint32_t cluster_start;
    // 0 when every code point of the cluster is default-ignorable.
    uint8_t visible;
    uint8_t right_to_left;
    uint8_t padding[2];
} ShapedGlyph;

typedef struct GfxRect {
    float x;
    float y;
    float width;
    float height;
} GfxRect;

// Receives the glyphs of one shaping call; they are valid only during the
// call. glyphs is null when there are none.
typedef void (*GfxShapedTextEmit)(void* context, ShapedGlyph const* glyphs, uint64_t glyph_count, uint64_t trailing_whitespace_units,
    uint8_t unsafe_to_reuse, float width, float trailing_whitespace_width);

// Calls emit exactly once before it returns. Texts of more than INT32_MAX
// code units stop the process.
void gfx_shape_text(GfxFont const* font, uint16_t const* text_utf16, size_t length_in_code_units, uint8_t direction, uint32_t flags,
    void* context, float letter_spacing, float word_spacing, GfxShapedTextEmit emit);
// The sum of every glyph's advance, without spacing.
float gfx_measure_text_width(GfxFont const* font, uint16_t const* text_utf16, size_t length_in_code_units);
// The ink of the visible glyphs, at scale.
void gfx_glyph_run_bounds(GfxFont const* font, ShapedGlyph const* glyphs, size_t glyph_count, GfxRect* out_rect, float scale);
// Room enough for the glyphs of a synthetic bold or oblique font, from the
// font's bounding box.
void gfx_glyph_run_bounds_synthetic(GfxFont const* font, ShapedGlyph const* glyphs, size_t glyph_count, GfxRect* out_rect, float scale);

// Receives the outline of the glyph at glyph_index of the list: in pixels
// of the font's size, y growing downwards, the glyph's origin at (0, 0). The
// view is valid only during the call; a glyph without outline shows the
// empty view.
typedef void (*GfxGlyphOutlineCallback)(void* context, uint64_t glyph_index, GfxPathView const* view);

// Reports the outline of each glyph of the list, in order. The glyphs are the
// second half's 64-bit glyph words, whose bits 32-47 hold the glyph id.
void gfx_glyph_outline_to_path(GfxFont const* font, uint64_t const* glyphs, size_t glyph_count, GfxGlyphOutlineCallback callback, void* context);

// Receives one end of a glyph's ink within the band.
typedef void (*GfxBandIntervalPush)(void* context, float value);

// For each visible glyph whose ink meets the band from top to bottom (in the
// scaled run space, y growing downwards), pushes the left and then the right
// end of that ink, in glyph order. A scale that is not finite and positive
// pushes nothing.
void gfx_glyph_run_band_intervals(GfxFont const* font, ShapedGlyph const* glyphs, size_t glyph_count, void* context, GfxBandIntervalPush push,
    float scale, float top, float bottom);

#ifdef __cplusplus
}
#endif
