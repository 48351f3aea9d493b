/*
 * Detects paint-graph colour glyphs by reading the COLR table directly, and draws outlines with
 * whichever harfbuzz call the version at build time has.
 */
#include <ZazUri/Font/FontSettings.h>
#include <ZazUri/Font/FontTable.h>
#include <ZazUri/Font/HarfBuzzCompat.h>

namespace Gfx {

bool face_has_color_paint(hb_face_t* face)
{
    static constexpr size_t base_glyph_list_offset_field = 14;

    FontTable const colr(face, text_order_tag("COLR"));
    // Checking the later field first also covers the version at offset 0, so a short table gives
    // false instead of failing a read's VERIFY.
    if (!colr.contains(base_glyph_list_offset_field, 4) || colr.read_u16(0) < 1)
        return false;
    size_t const base_glyph_list = colr.read_u32(base_glyph_list_offset_field);
    return base_glyph_list != 0 && colr.contains(base_glyph_list, 4) && colr.read_u32(base_glyph_list) != 0;
}

void draw_glyph(hb_font_t* font, hb_codepoint_t glyph, hb_draw_funcs_t* funcs, void* draw_data)
{
#if HB_VERSION_ATLEAST(7, 0, 0)
    hb_font_draw_glyph(font, glyph, funcs, draw_data);
#else
    hb_font_get_glyph_shape(font, glyph, funcs, draw_data);
#endif
}

}
