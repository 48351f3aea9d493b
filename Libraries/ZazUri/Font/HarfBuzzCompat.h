#pragma once

// What the Debian 12 harfbuzz (6.0) does not offer yet, written over the
// table bytes.

struct hb_face_t;

namespace Gfx {

// Whether the face has paint-graph colour glyphs: a COLR table of version 1
// or later whose BaseGlyphList is not empty.
bool face_has_color_paint(hb_face_t*);

}
