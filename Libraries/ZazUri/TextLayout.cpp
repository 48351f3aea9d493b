/*
 * Shapes runs of UTF-16 text with harfbuzz into positioned glyphs, and answers geometry questions
 * about such runs: their width, their bounds and where they cross a horizontal band. Shaping goes
 * through one helper that returns a filled buffer, which its caller reads and then destroys. A
 * glyph's y is stored with the font's ascent subtracted, and the bounds and band functions add it
 * back to reach the baseline, so both sides must agree on this. Harfbuzz measures y upwards while
 * the results here run downwards, hence the sign changes on vertical values.
 */
#include <AK/Assertions.h>
#include <AK/Try.h>
#include <AK/Vector.h>
#include <ZazUri/BandCrossings.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/HarfBuzzCompat.h>
#include <ZazUri/TextLayout.h>
#include <algorithm>
#include <cmath>
#include <hb.h>
#include <limits.h>
#include <numbers>
#include <unicode/uchar.h>

namespace Gfx {

namespace {

    // harfbuzz positions are 26.6 fixed point at the font's scale.
    constexpr float harfbuzz_unit = 0.015625f;
    constexpr hb_codepoint_t zero_width_joiner = 0x200D;
    // Common words shape into fewer glyphs than this without touching the heap.
    constexpr size_t inline_glyph_capacity = 64;

    bool is_default_ignorable(u32 code_point)
    {
        // The first default-ignorable code point is U+00AD; below it ICU's answer
        // is always no.
        if (code_point < 0xAD)
            return false;
        return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    }

    // An empty range gives false. The loop has no step of its own and relies on decode_at to move
    // index past the code point it read.
    bool has_visible_code_point(Utf16View const& text, size_t start, size_t end)
    {
        for (size_t index = start; index < end;) {
            if (!is_default_ignorable(text.decode_at(index)))
                return true;
        }
        return false;
    }

    bool is_whitespace_unit(u16 unit)
    {
        // Tab to carriage return and the plain space. A no-break space doesn't count here, though
        // it takes word spacing below.
        return (unit >= 9 && unit <= 13) || unit == ' ';
    }

    size_t count_trailing_whitespace(Utf16View const& text)
    {
        // Counts back from the end and stops at the first other unit: two letters, a space and a
        // line feed give 2, and a text of whitespace alone gives its whole length.
        size_t count = 0;
        for (size_t index = text.length_in_code_units(); index > 0 && is_whitespace_unit(text.code_unit_at(index - 1)); --index)
            ++count;
        return count;
    }

    // Word spacing widens the glyphs of spaces, no-break spaces and line feeds.
    // None of them is a surrogate, so the unit at the cluster decides.
    bool takes_word_spacing(Utf16View const& text, u32 cluster)
    {
        if (cluster >= text.length_in_code_units())
            return false;
        u16 const unit = text.code_unit_at(cluster);
        return unit == 0x20 || unit == 0xA0 || unit == 0x0A;
    }

    // Every cluster ends where the next one in logical order starts: after it in
    // the buffer left to right, before it right to left.
    u32 cluster_length_at(Span<hb_glyph_info_t const> infos, size_t index, bool right_to_left, u32 text_length)
    {
        // index must be the first glyph of its cluster in buffer order, so that right to left the
        // glyph before it belongs to the next cluster. There, clusters 4, 2, 0 in a text of 5
        // units give lengths 1, 2, 2. Left to right, further glyphs of the same cluster are
        // skipped: 0, 0, 2, 3 give 2, 1, 2.
        u32 const cluster = infos[index].cluster;
        if (right_to_left) {
            if (index > 0)
                return infos[index - 1].cluster - cluster;
            return text_length - cluster;
        }
        for (size_t next = index + 1; next < infos.size(); ++next) {
            if (infos[next].cluster != cluster)
                return infos[next].cluster - cluster;
        }
        return text_length - cluster;
    }

    Utf16View view_of(uint16_t const* text_utf16, size_t length_in_code_units)
    {
        // The pointer may be null for an empty text, so it isn't passed on.
        if (length_in_code_units == 0)
            return Utf16View::from_ascii({});
        return Utf16View(text_utf16, length_in_code_units);
    }

    bool is_positive_area(GfxRect const& rect)
    {
        return rect.width > 0 && rect.height > 0;
    }

    GfxRect unite(GfxRect const& accumulated, GfxRect const& glyph)
    {
        // An empty box is ignored rather than merged, so the zero rectangle that a union starts
        // from doesn't pull the result towards the origin: uniting it with a box from x 10 to 15
        // gives that box and not 0 to 15.
        if (!is_positive_area(accumulated))
            return glyph;
        if (!is_positive_area(glyph))
            return accumulated;
        float const left = std::min(accumulated.x, glyph.x);
        float const top = std::min(accumulated.y, glyph.y);
        float const right = std::max(accumulated.x + accumulated.width, glyph.x + glyph.width);
        float const bottom = std::max(accumulated.y + accumulated.height, glyph.y + glyph.height);
        return {left, top, right - left, bottom - top};
    }

    // Synthetic bold strokes the outline, which spreads it by about a 24th of
    // the size on each side, and by at least a pixel.
    float synthetic_bold_widening(Font const& font, float scale)
    {
        // The one-pixel minimum is left to the callers. A 48-pixel font at scale 2 gives 4.
        return scale * font.pixel_size() / 24;
    }

    GfxRect synthetic_bounds_from_extents(Font const& font, Span<ShapedGlyph const> glyphs, float scale)
    {
        GfxRect bounds = gfx_union_glyph_extents(font, glyphs, scale);
        if (!(font.synthesis().flags & FontSynthesis::synthetic_bold))
            return bounds;
        float widening = synthetic_bold_widening(font, scale);
        if (widening < 1)
            widening = 1;
        // NaN compares false and so slips past the minimum above, which is why it is tested
        // separately. An empty box stays empty instead of growing into a small square.
        if (std::isnan(widening) || !is_positive_area(bounds))
            return bounds;
        return {bounds.x - widening, bounds.y - widening, bounds.width + 2 * widening, bounds.height + 2 * widening};
    }

}

// Returns a buffer of shaped glyphs that the caller must release with hb_buffer_destroy. The order
// of additions matters: harfbuzz takes context before the text only while the buffer is empty, and
// each later addition resets the context after it, so the previous joiner goes first and the next
// joiner last.
hb_buffer_t* gfx_create_shaping_buffer(Utf16View const& text, Font const& font, u8 direction, u32 flags)
{
    size_t const length_in_code_units = text.length_in_code_units();
    // harfbuzz takes the length as an int; a negative one would make it read
    // on to a NUL past the text.
    VERIFY(length_in_code_units <= INT32_MAX);
    int const length = static_cast<int>(length_in_code_units);

    hb_buffer_t* buffer = hb_buffer_create();
    // A joiner outside the item is context only: it shapes the neighbouring
    // letters without becoming a glyph.
    if (flags & GFX_SHAPING_JOINS_PREVIOUS)
        hb_buffer_add_codepoints(buffer, &zero_width_joiner, 1, 1, 0);
    // ASCII takes one UTF-8 byte per code unit, so clusters still count code units. Script and
    // direction are set outright, and the direction argument has no effect on this branch.
    if (text.has_ascii_storage()) {
        hb_buffer_add_utf8(buffer, static_cast<char const*>(text.data()), length, 0, -1);
        hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    } else {
        if (text.has_utf16_storage())
            hb_buffer_add_utf16(buffer, static_cast<uint16_t const*>(text.data()), length, 0, -1);
        else
            hb_buffer_add_latin1(buffer, static_cast<uint8_t const*>(text.data()), length, 0, -1);
        // Set before the guess, because harfbuzz fills in only the properties that are still
        // unset. A direction that matches neither constant is left to the guess.
        if (direction == GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT)
            hb_buffer_set_direction(buffer, HB_DIRECTION_RTL);
        else if (direction == GFX_SHAPING_DIRECTION_LEFT_TO_RIGHT)
            hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
    }
    if (flags & GFX_SHAPING_JOINS_NEXT)
        hb_buffer_add_codepoints(buffer, &zero_width_joiner, 1, 0, 0);

    Vector<hb_feature_t, 4> features;
    // Room is reserved first because unchecked_append relies on it. The features apply to the
    // whole buffer, from 0 to the largest index.
    MUST(features.try_ensure_capacity(font.features().size()));
    for (auto const& feature : font.features())
        features.unchecked_append(hb_feature_t{HB_TAG(feature.tag[0], feature.tag[1], feature.tag[2], feature.tag[3]), feature.value, 0, 0xFFFFFFFF});
    hb_shape(font.harfbuzz_font(), buffer, features.data(), static_cast<unsigned>(features.size()));
    return buffer;
}

// Unites the boxes of the visible glyphs in scaled pixels, skipping glyphs without extents.
// Harfbuzz reports extents in units of the font's scale: for a 16-pixel font with a font scale of
// 1024, drawn at scale 2, the factor is 2 * 16 / 1024 = 1/32, so a y_bearing of 704 puts the top
// 22 pixels above the baseline. An unusable font scale or an empty run gives a zero rectangle.
GfxRect gfx_union_glyph_extents(Font const& font, Span<ShapedGlyph const> glyphs, float scale)
{
    int x_scale = 0;
    int y_scale = 0;
    hb_font_get_scale(font.harfbuzz_font(), &x_scale, &y_scale);
    if (x_scale <= 0 || y_scale <= 0 || glyphs.is_empty())
        return {};
    float const x_factor = scale * font.pixel_size() / static_cast<float>(x_scale);
    float const y_factor = scale * font.pixel_size() / static_cast<float>(y_scale);
    GfxRect bounds{};
    for (auto const& glyph : glyphs) {
        hb_glyph_extents_t extents{};
        if (glyph.visible != 1 || !hb_font_get_glyph_extents(font.harfbuzz_font(), glyph.glyph_id, &extents))
            continue;
        float const origin_x = glyph.x * scale;
        float const origin_y = (glyph.y + font.ascent()) * scale;
        bounds = unite(bounds,
            {origin_x + static_cast<float>(extents.x_bearing) * x_factor, origin_y - static_cast<float>(extents.y_bearing) * y_factor,
                static_cast<float>(extents.width) * x_factor, -static_cast<float>(extents.height) * y_factor});
    }
    return bounds;
}

namespace {

    // One glyph's outline cut with the band, in pixels relative to the
    // glyph's origin.
    struct BandDrawing {
        BandCrossings crossings;
        double x_factor;
        double y_factor;

        // Outline coordinates run upwards, so y is negated: 640 at a factor of 1/64 becomes -10,
        // ten pixels above the baseline.
        BandPoint point(float x, float y) const { return {x * x_factor, -y * y_factor}; }
        BandPoint current_point(hb_draw_state_t const* state) const { return point(state->current_x, state->current_y); }
    };

    // The cast is unchecked: draw_data has to be the BandDrawing that was handed to draw_glyph.
    BandDrawing& band_drawing_of(void* draw_data) { return *static_cast<BandDrawing*>(draw_data); }

    // Made once, by whichever call comes first, and shared by every call
    // after it on any thread. Moves and closes need nothing: harfbuzz keeps
    // the current point and draws the closing line itself.
    hb_draw_funcs_t* band_draw_funcs()
    {
        static hb_draw_funcs_t* const funcs = [] {
            hb_draw_funcs_t* created = hb_draw_funcs_create();
            hb_draw_funcs_set_line_to_func(
                created,
                [](hb_draw_funcs_t*, void* data, hb_draw_state_t* state, float x, float y, void*) {
                    auto& drawing = band_drawing_of(data);
                    // Harfbuzz moves its current point on only after the callback, so state still
                    // holds the start of the segment here.
                    drawing.crossings.line(drawing.current_point(state), drawing.point(x, y));
                },
                nullptr, nullptr);
            hb_draw_funcs_set_quadratic_to_func(
                created,
                [](hb_draw_funcs_t*, void* data, hb_draw_state_t* state, float control_x, float control_y, float x, float y, void*) {
                    auto& drawing = band_drawing_of(data);
                    drawing.crossings.quadratic(drawing.current_point(state), drawing.point(control_x, control_y), drawing.point(x, y));
                },
                nullptr, nullptr);
            hb_draw_funcs_set_cubic_to_func(
                created,
                [](hb_draw_funcs_t*, void* data, hb_draw_state_t* state, float control1_x, float control1_y, float control2_x, float control2_y,
                    float x, float y, void*) {
                    auto& drawing = band_drawing_of(data);
                    drawing.crossings.cubic(drawing.current_point(state), drawing.point(control1_x, control1_y),
                        drawing.point(control2_x, control2_y), drawing.point(x, y));
                },
                nullptr, nullptr);
            // Has to follow the setters, because harfbuzz ignores changes to immutable functions.
            hb_draw_funcs_make_immutable(created);
            return created;
        }();
        return funcs;
    }

    // Whether the glyph's box, where harfbuzz knows it, can meet the band
    // (both relative to the glyph's baseline, y down).
    bool box_may_meet_band(hb_font_t* font, hb_codepoint_t glyph, double y_factor, double top, double bottom)
    {
        // Saves drawing glyphs that lie clear of the band. Unknown extents answer true, which
        // leaves the decision to the outline. With y_bearing 640, height -768 and a factor of 1/64
        // the box spans -10 to 2: a band from 3 to 5 misses it, while one that starts at 2 touches
        // it and counts.
        hb_glyph_extents_t extents{};
        if (!hb_font_get_glyph_extents(font, glyph, &extents))
            return true;
        double const box_top = -static_cast<double>(extents.y_bearing) * y_factor;
        double const box_bottom = -static_cast<double>(extents.y_bearing + extents.height) * y_factor;
        return !(top > box_bottom || bottom < box_top);
    }

}

}

using namespace Gfx;

// Shapes one run and reports it through a single call of emit. The glyph array is a local vector,
// so its pointer is valid only during that call and the callback must copy what it wants to keep.
extern "C" void gfx_shape_text(GfxFont const* font, uint16_t const* text_utf16, size_t length_in_code_units, uint8_t direction, uint32_t flags,
    void* context, float letter_spacing, float word_spacing, GfxShapedTextEmit emit)
{
    VERIFY(font);
    VERIFY(text_utf16 || length_in_code_units == 0);
    VERIFY(length_in_code_units <= INT32_MAX);
    VERIFY(emit);

    Utf16View const text = view_of(text_utf16, length_in_code_units);
    u32 const text_length = static_cast<u32>(length_in_code_units);
    hb_buffer_t* buffer = gfx_create_shaping_buffer(text, *font, direction, flags);
    unsigned glyph_count = 0;
    // Both arrays belong to the buffer, so it can be destroyed only after the loop has read them.
    hb_glyph_info_t const* info_array = hb_buffer_get_glyph_infos(buffer, &glyph_count);
    hb_glyph_position_t const* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    Span<hb_glyph_info_t const> const infos{info_array, glyph_count};
    bool const right_to_left = hb_buffer_get_direction(buffer) == HB_DIRECTION_RTL;

    Vector<ShapedGlyph, inline_glyph_capacity> glyphs;
    MUST(glyphs.try_ensure_capacity(glyph_count));
    size_t const trailing_whitespace_units = count_trailing_whitespace(text);
    size_t const trailing_whitespace_start = length_in_code_units - trailing_whitespace_units;
    float pen_x = 0;
    float pen_y = 0;
    float trailing_whitespace_width = 0;
    bool unsafe_to_reuse = false;
    // Kept across iterations: it is worked out at a cluster's first glyph and holds for the glyphs
    // that follow in that cluster.
    bool visible = false;
    for (size_t index = 0; index < glyph_count; ++index) {
        hb_glyph_info_t const& info = infos[index];
        hb_glyph_position_t const& position = positions[index];
        bool const unsafe_to_break = info.mask & HB_GLYPH_FLAG_UNSAFE_TO_BREAK;
        u32 cluster_length = 0;
        // Only the first glyph of a cluster in buffer order carries its length, and the others
        // keep 0, so the cluster's code units are counted once.
        if (index == 0 || info.cluster != infos[index - 1].cluster) {
            cluster_length = cluster_length_at(infos, index, right_to_left, text_length);
            if (info.cluster >= text_length) {
                visible = true;
            } else {
                size_t const cluster_end = std::min<size_t>(size_t{info.cluster} + cluster_length, length_in_code_units);
                visible = has_visible_code_point(text, info.cluster, cluster_end);
            }
            // A cluster longer than one unit, such as a ligature or a surrogate pair, marks the
            // whole run, and so does a glyph that harfbuzz says can't be split from its
            // neighbours.
            unsafe_to_reuse |= cluster_length > 1 || unsafe_to_break;
        } else {
            unsafe_to_reuse |= unsafe_to_break;
        }

        float const spacing = takes_word_spacing(text, info.cluster) ? letter_spacing + word_spacing : letter_spacing;
        // An x_advance of 320 is 5 pixels, so a space with letter spacing 1 and word spacing 2
        // advances by 8. Invisible glyphs are still emitted, but with no advance, so they leave
        // the pen where it is.
        float const advance = visible ? static_cast<float>(position.x_advance) * harfbuzz_unit + spacing : 0;
        glyphs.unchecked_append(ShapedGlyph{
            .x = pen_x + static_cast<float>(position.x_offset) * harfbuzz_unit,
            .y = pen_y - font->ascent() - static_cast<float>(position.y_offset) * harfbuzz_unit,
            .cluster_length = cluster_length,
            .advance = advance,
            .glyph_id = info.codepoint,
            .cluster_start = info.cluster,
            .visible = visible,
            .right_to_left = right_to_left,
            .padding = {},
        });
        if (visible) {
            pen_x += advance;
            pen_y -= static_cast<float>(position.y_advance) * harfbuzz_unit;
            // Without trailing whitespace the start equals the text's length, and clusters inside
            // the text add nothing.
            if (info.cluster >= trailing_whitespace_start)
                trailing_whitespace_width += advance;
        }
    }
    hb_buffer_destroy(buffer);
    emit(context, glyphs.is_empty() ? nullptr : glyphs.data(), glyphs.size(), trailing_whitespace_units, unsafe_to_reuse, pen_x,
        trailing_whitespace_width);
}

// Adds up the raw advances in a double and converts once at the end, so no rounding builds up: 640
// and 352 give 992 / 64 = 15.5. Unlike gfx_shape_text, it applies no spacing and no visibility
// test.
extern "C" float gfx_measure_text_width(GfxFont const* font, uint16_t const* text_utf16, size_t length_in_code_units)
{
    VERIFY(font);
    VERIFY(text_utf16 || length_in_code_units == 0);
    VERIFY(length_in_code_units <= INT32_MAX);

    hb_buffer_t* buffer = gfx_create_shaping_buffer(view_of(text_utf16, length_in_code_units), *font, 0, 0);
    unsigned glyph_count = 0;
    hb_glyph_position_t const* positions = hb_buffer_get_glyph_positions(buffer, &glyph_count);
    double width = 0;
    for (unsigned index = 0; index < glyph_count; ++index)
        width += positions[index].x_advance;
    hb_buffer_destroy(buffer);
    return static_cast<float>(width / 64);
}

extern "C" void gfx_glyph_run_bounds(GfxFont const* font, ShapedGlyph const* glyphs, size_t glyph_count, GfxRect* out_rect, float scale)
{
    VERIFY(font);
    VERIFY(glyphs || glyph_count == 0);
    VERIFY(out_rect);
    *out_rect = gfx_union_glyph_extents(*font, {glyphs, glyph_count}, scale);
}

// Bounds the run without looking up each glyph's extents where it can: it takes the range of the
// visible glyphs' origins and extends it by the font-wide box of the head table. Origins from 10
// to 50 with a box of -100 to 1100, at 1000 units per em, 20 pixels and scale 1, give 8 to 72. The
// rectangle is zeroed first, so a run without visible glyphs, or with a non-finite origin among
// them, leaves it empty.
extern "C" void gfx_glyph_run_bounds_synthetic(GfxFont const* font, ShapedGlyph const* glyphs, size_t glyph_count, GfxRect* out_rect, float scale)
{
    VERIFY(font);
    VERIFY(glyphs || glyph_count == 0);
    VERIFY(out_rect);
    *out_rect = {};
    if (glyph_count == 0)
        return;

    float min_x = INFINITY;
    float min_y = INFINITY;
    float max_x = -INFINITY;
    float max_y = -INFINITY;
    bool any_visible = false;
    for (auto const& glyph : Span<ShapedGlyph const>{glyphs, glyph_count}) {
        if (glyph.visible != 1)
            continue;
        float const origin_x = glyph.x * scale;
        float const origin_y = (glyph.y + font->ascent()) * scale;
        if (!std::isfinite(origin_x) || !std::isfinite(origin_y))
            return;
        min_x = std::min(min_x, origin_x);
        max_x = std::max(max_x, origin_x);
        min_y = std::min(min_y, origin_y);
        max_y = std::max(max_y, origin_y);
        any_visible = true;
    }
    if (!any_visible)
        return;

    auto const head = font->typeface().head_bounds();
    // A box that is empty or inverted, or has no em size to scale by, can't bound anything, so the
    // glyphs' own extents are used instead.
    if (head.x_min >= head.x_max || head.y_min >= head.y_max || head.units_per_em == 0) {
        *out_rect = synthetic_bounds_from_extents(*font, {glyphs, glyph_count}, scale);
        return;
    }
    float const factor = font->pixel_size() * scale / static_cast<float>(head.units_per_em);
    float left = min_x + static_cast<float>(head.x_min) * factor;
    float right = max_x + static_cast<float>(head.x_max) * factor;
    float const oblique_angle = font->synthesis().oblique_angle;
    if (oblique_angle != 0) {
        // A slant moves a point sideways in proportion to its height. At 45 degrees, with y from
        // -200 to 800 and a factor of 0.02, the shifts are -4 and 16, so left moves out by 4 and
        // right by 16. A negative angle swaps the signs, hence the minimum and maximum below.
        float const slant = tanf(oblique_angle * std::numbers::pi_v<float> / 180);
        float const bottom_shift = slant * static_cast<float>(head.y_min) * factor;
        float const top_shift = slant * static_cast<float>(head.y_max) * factor;
        float const smaller = std::min(bottom_shift, top_shift);
        float const larger = std::max(bottom_shift, top_shift);
        if (smaller < 0)
            left += smaller;
        if (larger > 0)
            right += larger;
    }
    // y_max is measured upwards, so it is subtracted from the highest origin; a negative y_min
    // moves the bottom down in the same way.
    float const top = min_y - static_cast<float>(head.y_max) * factor;
    float const bottom = max_y - static_cast<float>(head.y_min) * factor;
    float const widening = font->synthesis().flags & FontSynthesis::synthetic_bold ? std::max(1.0f, synthetic_bold_widening(*font, scale)) : 0;
    *out_rect = {left - widening, top - widening, right - left + 2 * widening, bottom - top + 2 * widening};
}

// Pushes two numbers for each glyph that crosses the band, the left end and then the right, in the
// order of the run. Intervals of neighbouring glyphs are neither sorted nor merged. top and bottom
// are in the same scaled pixels as the run.
extern "C" void gfx_glyph_run_band_intervals(GfxFont const* font, ShapedGlyph const* glyphs, size_t glyph_count, void* context, GfxBandIntervalPush push,
    float scale, float top, float bottom)
{
    VERIFY(font);
    VERIFY(glyphs || glyph_count == 0);
    VERIFY(push);

    hb_font_t* const harfbuzz_font = font->harfbuzz_font();
    int x_scale = 0;
    int y_scale = 0;
    hb_font_get_scale(harfbuzz_font, &x_scale, &y_scale);
    // The negated comparison refuses a NaN scale as well as zero and negative ones.
    if (!(scale > 0) || !std::isfinite(scale) || x_scale <= 0 || y_scale <= 0 || glyph_count == 0)
        return;
    double const factor = static_cast<double>(font->pixel_size()) * scale;
    double const x_factor = factor / x_scale;
    double const y_factor = factor / y_scale;

    // Gathered first, so that the caller's callback never runs while
    // harfbuzz draws.
    Vector<float, 2 * inline_glyph_capacity> ends;
    for (auto const& glyph : Span<ShapedGlyph const>{glyphs, glyph_count}) {
        if (glyph.visible != 1)
            continue;
        // The band is moved into the glyph's own coordinates: with y 8, ascent 12 and scale 2 the
        // baseline lies at 40, and a band from 42 to 44 becomes 2 to 4.
        double const baseline = (static_cast<double>(glyph.y) + font->ascent()) * scale;
        double const band_top = top - baseline;
        double const band_bottom = bottom - baseline;
        if (!box_may_meet_band(harfbuzz_font, glyph.glyph_id, y_factor, band_top, band_bottom))
            continue;
        // A fresh drawing for each glyph keeps its crossings apart from those of the glyph before.
        BandDrawing drawing{BandCrossings(band_top, band_bottom), x_factor, y_factor};
        draw_glyph(harfbuzz_font, glyph.glyph_id, band_draw_funcs(), &drawing);
        if (!drawing.crossings.has_extent())
            continue;
        double const origin_x = static_cast<double>(glyph.x) * scale;
        // The outline was cut relative to the glyph's origin, so the position in the run is added
        // only now, in double before narrowing to float.
        MUST(ends.try_append(static_cast<float>(drawing.crossings.minimum() + origin_x)));
        MUST(ends.try_append(static_cast<float>(drawing.crossings.maximum() + origin_x)));
    }
    for (float const end : ends)
        push(context, end);
}
