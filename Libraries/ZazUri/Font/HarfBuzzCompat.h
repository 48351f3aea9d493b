#pragma once

// What the Debian 12 harfbuzz (6.0) does not offer yet: written over the
// table bytes, or over the older call that does the same.

#include <hb.h>

namespace Gfx {

// Whether the face has paint-graph colour glyphs: a COLR table of version 1
// or later whose BaseGlyphList is not empty.
bool face_has_color_paint(hb_face_t*);

// Draws the glyph's outline through the draw functions, at the font's scale
// and with y growing upwards. Releases before 7.0 name this call
// hb_font_get_glyph_shape.
void draw_glyph(hb_font_t*, hb_codepoint_t glyph, hb_draw_funcs_t*, void* draw_data);

}
