/*
 * Draws glyphs through harfbuzz and hands each outline to the caller as path data.
 * gfx_glyph_outline_to_path reuses one path for the whole run: it clears it, lets harfbuzz drive a
 * new builder through the shared draw callbacks, then passes a view of the result to the caller's
 * callback. The builder keeps the pen in harfbuzz's units and converts to pixels only when it
 * writes to the path.
 */
#include <AK/Assertions.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/HarfBuzzCompat.h>
#include <ZazUri/GlyphOutline.h>
#include <hb.h>

namespace Gfx {

// Only moves the pen. The path gets its move from start_subpath_if_needed once a segment follows,
// so a move with nothing drawn after it leaves no trace.
void GlyphOutlineBuilder::move_to(float x, float y)
{
    close_path();
    m_current_x = x;
    m_current_y = y;
}

void GlyphOutlineBuilder::line_to(float x, float y)
{
    if (is_current_point(x, y))
        return;
    // Has to run before the pen moves on: a new subpath starts at the old pen position, which is
    // where this segment begins.
    start_subpath_if_needed();
    m_current_x = x;
    m_current_y = y;
    gfx_path_line_to(m_path, pixel_x(x), pixel_y(y));
}

void GlyphOutlineBuilder::quadratic_to(float control_x, float control_y, float x, float y)
{
    // The control point counts too: a curve that ends where it began but bends away in between
    // still draws something.
    if (is_current_point(control_x, control_y) && is_current_point(x, y))
        return;
    start_subpath_if_needed();
    m_current_x = x;
    m_current_y = y;
    gfx_path_quad_to(m_path, pixel_x(control_x), pixel_y(control_y), pixel_x(x), pixel_y(y));
}

void GlyphOutlineBuilder::cubic_to(float control1_x, float control1_y, float control2_x, float control2_y, float x, float y)
{
    if (is_current_point(control1_x, control1_y) && is_current_point(control2_x, control2_y) && is_current_point(x, y))
        return;
    start_subpath_if_needed();
    m_current_x = x;
    m_current_y = y;
    gfx_path_cubic_to(m_path, pixel_x(control1_x), pixel_y(control1_y), pixel_x(control2_x), pixel_y(control2_y), pixel_x(x), pixel_y(y));
}

void GlyphOutlineBuilder::close_path()
{
    // Makes a second close harmless, which move_to and the final close after each glyph rely on.
    if (!m_open)
        return;
    gfx_path_close(m_path);
    m_open = false;
}

void GlyphOutlineBuilder::start_subpath_if_needed()
{
    if (m_open)
        return;
    m_open = true;
    gfx_path_move_to(m_path, pixel_x(m_current_x), pixel_y(m_current_y));
}

namespace {

    GlyphOutlineBuilder& builder_of(void* draw_data) { return *static_cast<GlyphOutlineBuilder*>(draw_data); }

    // Made once, by whichever call comes first, and shared by every call
    // after it on any thread.
    hb_draw_funcs_t* outline_draw_funcs()
    {
        static hb_draw_funcs_t* const funcs = [] {
            hb_draw_funcs_t* created = hb_draw_funcs_create();
            hb_draw_funcs_set_move_to_func(
                created, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) { builder_of(data).move_to(x, y); }, nullptr,
                nullptr);
            hb_draw_funcs_set_line_to_func(
                created, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) { builder_of(data).line_to(x, y); }, nullptr,
                nullptr);
            hb_draw_funcs_set_quadratic_to_func(
                created,
                [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float control_x, float control_y, float x, float y, void*) {
                    builder_of(data).quadratic_to(control_x, control_y, x, y);
                },
                nullptr, nullptr);
            hb_draw_funcs_set_cubic_to_func(
                created,
                [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float control1_x, float control1_y, float control2_x, float control2_y, float x,
                    float y, void*) { builder_of(data).cubic_to(control1_x, control1_y, control2_x, control2_y, x, y); },
                nullptr, nullptr);
            hb_draw_funcs_set_close_path_func(
                created, [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) { builder_of(data).close_path(); }, nullptr, nullptr);
            // From here on harfbuzz ignores changes to the callbacks, so threads can share them
            // without a lock.
            hb_draw_funcs_make_immutable(created);
            return created;
        }();
        return funcs;
    }

    // The glyph id sits in bits 32 to 47 of the word: 0x0001002A00000000 gives 0x002A.
    hb_codepoint_t glyph_id_of(uint64_t glyph_word) { return static_cast<hb_codepoint_t>((glyph_word >> 32) & 0xFFFF); }

}

}

using namespace Gfx;

extern "C" void gfx_glyph_outline_to_path(GfxFont const* font, uint64_t const* glyphs, size_t glyph_count, GfxGlyphOutlineCallback callback, void* context)
{
    VERIFY(font);
    VERIFY(glyphs || glyph_count == 0);
    VERIFY(callback);

    hb_font_t* const harfbuzz_font = font->harfbuzz_font();
    GfxPath* const path = gfx_path_create();
    for (size_t index = 0; index < glyph_count; ++index) {
        gfx_path_clear(path);
        int x_scale = 0;
        int y_scale = 0;
        hb_font_get_scale(harfbuzz_font, &x_scale, &y_scale);
        // A scale of 0 would divide by zero below; such a glyph gets an empty path. At 16 pixels
        // and a scale of 1024 the factor is 1/64, so 640 units become 10 pixels.
        if (x_scale > 0 && y_scale > 0) {
            GlyphOutlineBuilder builder(path, font->pixel_size() / static_cast<float>(x_scale), font->pixel_size() / static_cast<float>(y_scale));
            draw_glyph(harfbuzz_font, glyph_id_of(glyphs[index]), outline_draw_funcs(), &builder);
            builder.close_path();
        }
        // Runs for each glyph, drawn or not, so the callback sees every index in order.
        GfxPathView view{};
        gfx_path_get_data(path, &view);
        callback(context, index, &view);
    }
    gfx_path_destroy(path);
}
