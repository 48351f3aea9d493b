#pragma once

// Flat entry points of the second half's frozen font lists: an immutable copy
// of a font cascade list that any thread may ask which font draws a code
// point, without calling into the list.

#include <ZazUri/FFI/FontCascadeList.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A new frozen copy of the list with one reference for the caller. Reads the
// list, so it runs on the list owner's thread.
GfxFrozenFontList* gfx_frozen_font_list_create(GfxFontCascadeList* list);
// Borrowed: the frozen list keeps every font it answers with alive for as
// long as it lives. Any thread.
GfxFont const* gfx_frozen_font_list_font_for_code_point(GfxFrozenFontList const* list, uint32_t code_point, uint8_t wants_emoji,
    uint8_t explicit_presentation);
// Gives back one reference; null is allowed.
void gfx_frozen_font_list_unref(GfxFrozenFontList const* list);
// 1 when both describe the same cascade: the same fonts and ranges, the same
// pending fonts and the same system-fallback settings.
uint8_t gfx_frozen_font_lists_equal(GfxFrozenFontList const* list, GfxFrozenFontList const* other);

#ifdef __cplusplus
}
#endif
