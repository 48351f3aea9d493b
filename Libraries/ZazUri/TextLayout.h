#pragma once

// Shaping with harfbuzz, behind the flat entries of ZazUri/FFI/TextLayout.h.
// Nothing here keeps state between calls.

#include <AK/Span.h>
#include <AK/Types.h>
#include <AK/Utf16View.h>
#include <ZazUri/FFI/TextLayout.h>

struct hb_buffer_t;

namespace Gfx {

class Font;

// A buffer holding the text shaped with the font's features; the caller
// destroys it. ASCII text is always Latin and left to right; other text
// takes the direction byte's direction, or the one its script implies.
hb_buffer_t* gfx_create_shaping_buffer(Utf16View const& text, Font const&, u8 direction, u32 flags);

// The union of the visible glyphs' ink at scale; glyphs without ink, and
// empty boxes after the first, add nothing.
GfxRect gfx_union_glyph_extents(Font const&, Span<ShapedGlyph const> glyphs, float scale);

}
