#pragma once

// Flat entry points of colour arithmetic. A colour is a u32 in ARGB order:
// alpha in bits 24 to 31, then red, green and blue, each 0 to 255 and not
// premultiplied.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GfxHsv {
    // In degrees, from 0 up to (not including) 360.
    double hue;
    double saturation;
    double value;
} GfxHsv;

// From a at t = 0 to b at t = 1. Colours of different alpha and colour mix
// premultiplied, so that a transparent end adds no colour. Channels round
// half to even; one outside 0 to 255 (t beyond 0 to 1) keeps the low 8 bits
// of its integer value.
uint32_t gfx_color_mix(uint32_t a, uint32_t b, float t);

// The relative luminance of the sRGB colour, alpha ignored: 0 for black, 1
// for white.
double gfx_color_relative_luminance(uint32_t color);

// From 1 for equal luminances to 21 for black against white.
double gfx_color_contrast_ratio(uint32_t a, uint32_t b);

GfxHsv gfx_color_to_hsv(uint32_t color);

#ifdef __cplusplus
}
#endif
