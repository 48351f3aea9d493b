#pragma once

// Flat entry points that answer questions about a filter tree given in its
// wire encoding. Bytes that do not decode to exactly one tree give no bounds
// and false from the flagged-blur query; the colour-chain query answers true
// for them. A null pointer with a non-zero length stops the process.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

typedef struct GfxFilterRect {
    float x;
    float y;
    float width;
    float height;
} GfxFilterRect;

// present is 1 with bounds and 0 for an unbounded output or bytes that do not
// decode.
typedef struct GfxFilterBounds {
    uint32_t present;
    GfxFilterRect rect;
} GfxFilterBounds;

// The output's bounds when the source image covers rect.
GfxFilterBounds gfx_filter_bounds_from_encoding(uint8_t const* bytes, size_t length, GfxFilterRect rect);
// Also what some operations may draw beyond their plain bounds.
GfxFilterBounds gfx_filter_widened_bounds_from_encoding(uint8_t const* bytes, size_t length, GfxFilterRect rect);
bool gfx_filter_encoding_contains_flagged_blur(uint8_t const* bytes, size_t length);
// False only for a complete encoding of a chain of per-pixel colour steps
// that starts from the source image.
bool gfx_filter_encoding_is_not_simple_color_chain(uint8_t const* bytes, size_t length);

#ifdef __cplusplus
}
#endif
