#pragma once

// Flat entry points through which the library's second half asks the system
// for a font that draws a code point, and makes the same-style copies that
// font lists hand out while a font of theirs is still loading.

#include <ZazUri/FFI/Font.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A font with one reference for the caller, or null when the system has
// none. weight, width and slope are a font style's three members.
GfxFont const* gfx_find_fallback_font(uint32_t code_point, uint16_t weight, uint16_t width, uint8_t slope, uint8_t wants_emoji, float point_size);
// A new font of the same typeface and parameters, marked as a same-style
// copy, with one reference for the caller.
GfxFont const* gfx_font_with_same_style(GfxFont const* font);

#ifdef __cplusplus
}
#endif
