/*
 * Checks which stretch of x the glyphs of a run cover inside a horizontal band, given as a flat
 * list of left and right values, one pair for a glyph the band cuts. The band's edges and the
 * results are in the scaled run space, where y grows downwards from the baseline at 0, so bands
 * above it are negative. Fixed cases go through the C entry and its callback; a wider test calls
 * the C++ function and compares it with outlines filled by cairo. The last test passes null
 * arguments.
 */
#include "CairoPaths.h"
#include "FontFiles.h"
#include "SfntBuilder.h"
#include "ShapeText.h"
#include <ExpectFailure.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/SecondHalf/font/font.h>
#include <ZazUri/SecondHalf/path/path.h>
#include <ZazUri/SecondHalf/text/shaping_cache.h>
#include <ZazUri/SecondHalf/text/text_layout.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <hb.h>
#include <limits>
#include <string>
#include <vector>

using namespace Gfx;

namespace {

std::vector<float> band_intervals(Font const& font, std::vector<ShapedGlyph> const& glyphs, float scale, float top, float bottom)
{
    std::vector<float> values;
    // The lambda captures nothing, so that it converts to a plain function pointer; values reaches
    // it as the context argument.
    gfx_glyph_run_band_intervals(
        &font, glyphs.data(), glyphs.size(), &values, [](void* context, float value) { static_cast<std::vector<float>*>(context)->push_back(value); },
        scale, top, bottom);
    return values;
}

NonnullRefPtr<Font> dejavu_sans()
{
    static auto const bytes = FontFiles::read(FontFiles::dejavu_sans);
    return FontFiles::TestTypeface::create(bytes)->font(12, {}, {}, {});
}

// The record of one shaped glyph: at x 0, on the baseline at run y 0.
ShapedGlyph glyph_of(Font const& font, char16_t letter)
{
    auto const shaped = ShapeText::shape(&font, std::u16string(1, letter));
    EXPECT_EQ(shaped.glyphs.size(), 1u);
    return shaped.glyphs.front();
}

hb_glyph_extents_t extents_of(Font const& font, uint32_t glyph_id)
{
    hb_glyph_extents_t extents{};
    EXPECT_TRUE(hb_font_get_glyph_extents(font.harfbuzz_font(), glyph_id, &extents));
    return extents;
}

TEST(GlyphBand, OneBandThroughTheMiddleOfOSpansItsOuterEdges)
{
    auto const font = dejavu_sans();
    auto const o = glyph_of(*font, 'o');
    // harfbuzz measures in 64ths of a pixel with y upwards, and the height is negative. With
    // y_bearing 576 and height -592, say, middle is -(576 - 296) / 64 = -4.375, above the baseline
    // in the run's downward y.
    auto const box = extents_of(*font, o.glyph_id);
    // The bowl's widest points lie halfway up; within half a pixel of them
    // the outline stays within a few hundredths of a pixel of the box.
    float const middle = -(box.y_bearing + box.height / 2.0f) / 64;
    auto const values = band_intervals(*font, {o}, 1, middle - 0.5f, middle + 0.5f);
    // One pair although the band cuts both sides of the bowl: the hollow between them is not left
    // out. ASSERT, because the next lines index into values.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[0], box.x_bearing / 64.0f, 0.05f);
    EXPECT_NEAR(values[1], (box.x_bearing + box.width) / 64.0f, 0.05f);
}

TEST(GlyphBand, EdgeCasesPushNothingOrOffsetByThePenPosition)
{
    auto const font = dejavu_sans();
    auto const o = glyph_of(*font, 'o');
    auto const run = ShapeText::shape(font.ptr(), u"Hamburgefonstiv").glyphs;
    float const middle = -font->pixel_size() * 0.25f;
    auto invisible = o;
    invisible.visible = 0;
    struct Case {
        char const* name;
        std::vector<ShapedGlyph> glyphs;
        float scale;
        float top;
        float bottom;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const infinity = std::numeric_limits<float>::infinity();
    // A band around middle gives a pair for a visible o at a usable scale, so an empty result
    // there comes from the scale, the flag, the missing glyph or the swapped edges.
    Case const cases[] = {
        {"above every ascent", run, 1, -40, -font->ascent() - 1},
        {"below every descent", run, 1, font->pixel_size(), 40},
        {"scale 0", {o}, 0, middle - 1, middle + 1},
        {"negative scale", {o}, -1, middle - 1, middle + 1},
        {"NaN scale", {o}, nan, middle - 1, middle + 1},
        {"infinite scale", {o}, infinity, middle - 1, middle + 1},
        {"invisible glyph", {invisible}, 1, middle - 1, middle + 1},
        {"no glyphs", {}, 1, middle - 1, middle + 1},
        {"bottom above top", {o}, 1, middle + 1, middle - 1},
    };
    for (auto const& test : cases)
        EXPECT_TRUE(band_intervals(*font, test.glyphs, test.scale, test.top, test.bottom).empty()) << test.name;

    auto second = o;
    second.x = 10;
    // The band is in scaled space, so its edges are doubled along with the scale. The pen position
    // is scaled too: x 10 puts the second pair 20 further right.
    auto const values = band_intervals(*font, {o, second}, 2, 2 * (middle - 1), 2 * (middle + 1));
    ASSERT_EQ(values.size(), 4u);
    EXPECT_FLOAT_EQ(values[2], values[0] + 20);
    EXPECT_FLOAT_EQ(values[3], values[1] + 20);
    EXPECT_EQ(band_intervals(*font, {o}, 2, 2 * (middle - 1), 2 * (middle + 1)), (std::vector<float>{values[0], values[1]}));
}

TEST(GlyphBand, TouchingACurveOnlyAtItsTopPushesNothingForThatGlyph)
{
    // A tent whose top is the vertex of a parabola, 50 units up, and a
    // 64-unit square; at 16 px with 1024 units per em a unit is 1/64 px.
    auto tables = Sfnt::glyf_tables({
        {},
        {{{0, 0}, {50, 100, false}, {100, 0}}},
        {{{0, 0}, {0, 64}, {64, 64}, {64, 0}}},
        {},
    });
    tables["cmap"] = Sfnt::cmap({{'A', 1}, {'B', 2}});
    auto const font = Sfnt::typeface(tables, 1024)->font(12, {}, {}, {});
    auto tent = glyph_of(*font, 'A');
    auto square = glyph_of(*font, 'B');
    square.x = 2;
    float const tent_top = -50.0f / 64;
    // The band ends exactly at the tent's peak, so they share a point and no area, even though the
    // parabola's control point, 100 units up, lies inside the band. The square reaches y -1 and is
    // cut; moved by 2, it spans 2 to 3.
    EXPECT_EQ(band_intervals(*font, {tent, square}, 1, -3, tent_top), (std::vector<float>{2, 3}));
    // A little lower, the band cuts the tent's sides.
    auto const cut = band_intervals(*font, {tent, square}, 1, -3, tent_top + 0.25f);
    // The band now reaches down to 34 units, where the parabola passes x 22 and 78 units, about
    // 0.34 and 1.22 px, on either side of the peak at 50 / 64.
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_LT(cut[0], 50.0f / 64);
    EXPECT_GT(cut[1], 50.0f / 64);
}

// The extent of one glyph's ink in a band, from its outline filled by cairo
// at 4 times the run's scale: the leftmost and rightmost columns with any
// coverage in the band's rows, in run space.
struct Extent {
    float left{INFINITY};
    float right{-INFINITY};

    // A lone point leaves left equal to right, which counts as empty: one control point in a band
    // without ink asks for no pair.
    bool is_empty() const { return !(left < right); }
    void include(float x) { left = std::min(left, x), right = std::max(right, x); }
};

Extent cairo_ink_within_band(gfx::path::Path const& outline, float scale, float top, float bottom, float width)
{
    // Room on every side, so that ink above the baseline, at negative y, or left of x 0 still
    // lands on the canvas.
    constexpr float margin = 24;
    constexpr int oversampling = 4;
    int const columns = static_cast<int>((width * scale + 2 * margin) * oversampling);
    int const rows = static_cast<int>((bottom + 2 * margin) * oversampling);
    PathTests::CairoCanvas canvas(columns, rows);
    cairo_t* cairo = canvas.cairo();
    // cairo applies the latest call to a point first: the run's scale, then the margin in pixels,
    // then the oversampling. Calling translate last would scale the margin too and break the row
    // and column sums below.
    cairo_scale(cairo, oversampling, oversampling);
    cairo_translate(cairo, margin, margin);
    cairo_scale(cairo, scale, scale);
    PathTests::add_to_cairo(cairo, outline.geometry());
    cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cairo);

    auto const pixels = canvas.pixels();
    Extent ink;
    // Rows are counted from the margin: y -8 is row (-8 + 24) * 4 = 64. The edges must be
    // multiples of a quarter pixel, or the cast would shift the band.
    for (int row = static_cast<int>((top + margin) * oversampling); row < static_cast<int>((bottom + margin) * oversampling); ++row) {
        for (int column = 0; column < columns; ++column) {
            if (pixels[static_cast<size_t>(row) * columns + column] == 0)
                continue;
            // Both edges of the column are taken: column 100 covers 100 / 4 - 24 = 1 to 1.25.
            ink.include(static_cast<float>(column) / oversampling - margin);
            ink.include(static_cast<float>(column + 1) / oversampling - margin);
        }
    }
    return ink;
}

struct CairoCase {
    std::string font_path;
    std::u16string text;
    float scale;
};

struct Band {
    char const* name;
    float top;
    float bottom;
};

// Bands in the scaled run space, whose baseline is at 0, with edges on the
// raster's rows so that the rows compared are the band's own.
std::vector<Band> bands_for(Font const& font, float scale)
{
    float const x_height = font.x_height();
    float const ascent = font.ascent();
    // Scales the edge, then rounds it to the quarter pixel of a raster row: -0.75 at scale 1.5 is
    // -1.125, which becomes -1.25.
    auto const on_rows = [&](char const* name, float top, float bottom) {
        return Band{name, std::round(top * scale * 4) / 4, std::round(bottom * scale * 4) / 4};
    };
    return {
        on_rows("underline", 1, 2.5f),
        on_rows("descenders", 3, 4),
        on_rows("baseline", -0.75f, 0.75f),
        on_rows("middle of small letters", -x_height * 0.6f, -x_height * 0.4f),
        on_rows("top of small letters", -x_height - 0.25f, -x_height + 0.5f),
        on_rows("thin, through tall letters", -ascent * 0.6f - 0.25f, -ascent * 0.6f),
        on_rows("top of tall letters", -ascent * 0.75f, -ascent * 0.65f),
    };
}

TEST(GlyphBand, EachGlyphsPairIsItsInkFilledByCairoAndTheControlPointsWithin)
{
    using gfx::font::FontHandle;
    using gfx::text_layout::GlyphSequenceWithFont;
    CairoCase const cases[] = {
        {FontFiles::dejavu_sans, u"Hamburgefonstiv gypsy Qj", 1},
        {FontFiles::dejavu_sans, u"Hamburgefonstiv", 1.5f},
        // Cubic outlines.
        {FontFiles::cantarell, u"Hamburgefonstiv gypsy Qj", 1},
        {FontFiles::noto_sans_arabic, u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 1},
    };
    // Counts the pairs compared, so that the test cannot pass by finding every band empty.
    int compared = 0;
    for (auto const& test : cases) {
        auto const font = FontFiles::TestTypeface::open(test.font_path)->font(12, {}, {}, {});
        auto const handle = FontHandle::from_raw(font.ptr());
        auto const run = gfx::text_layout::shape_run_at(handle, reinterpret_cast<uint16_t const*>(test.text.data()), test.text.size(), 0, 0, 0, 0);
        auto const bands = bands_for(*font, test.scale);
        for (size_t index = 0; index < run.sequence.size(); ++index) {
            // Our function and the outline get the same one-glyph copy of the run, so both sides
            // have the glyph at the same place.
            auto glyph = run.sequence;
            glyph.keep_range(index, index + 1);
            GlyphSequenceWithFont const single[] = {{glyph, handle}};
            auto const outline = gfx::path::Path::from_glyph_runs(single);
            for (auto const& band : bands) {
                auto const ours = gfx::text_layout::glyph_run_band_intervals(handle, glyph, test.scale, band.top, band.bottom);
                // The curves' control points inside the band count as ink:
                // the pair may reach out to them, never short of the ink.
                auto expected = cairo_ink_within_band(outline, test.scale, band.top, band.bottom, run.width);
                // The outline is unscaled, hence the factor. A point right on an edge of the band
                // does not count.
                for (auto const point : outline.geometry().points()) {
                    if (band.top < point.y * test.scale && point.y * test.scale < band.bottom)
                        expected.include(point.x * test.scale);
                }
                std::string const where = test.font_path + " scale " + std::to_string(test.scale) + " glyph " + std::to_string(index) + ", " + band.name;
                if (expected.is_empty()) {
                    EXPECT_TRUE(ours.empty()) << where << ": " << ours[0] << ".." << ours[1] << " without ink";
                    continue;
                }
                ASSERT_EQ(ours.size(), 2u) << where << ": ink " << expected.left << ".." << expected.right;
                EXPECT_NEAR(ours[0], expected.left, 1) << where;
                EXPECT_NEAR(ours[1], expected.right, 1) << where;
                ++compared;
            }
        }
    }
    // Most glyphs meet most bands.
    EXPECT_GT(compared, 200);
}

TEST(GlyphBand, StopsOnNullArguments)
{
    auto const font = dejavu_sans();
    ShapedGlyph const glyph = glyph_of(*font, 'o');
    std::vector<float> values;
    GfxBandIntervalPush const push = [](void*, float) {};
    std::string const file = "Libraries/ZazUri/TextLayout.cpp";
    struct Case {
        char const* condition;
        std::function<void()> call;
    };
    // Each call has one null argument, with a glyph count of 1 where the array is null, since the
    // condition lets a null array pass for 0 glyphs. The text is the condition of the check that
    // should stop the call.
    Case const cases[] = {
        {"font", [&] { gfx_glyph_run_band_intervals(nullptr, &glyph, 1, &values, push, 1, -10, 0); }},
        {"glyphs || glyph_count == 0", [&] { gfx_glyph_run_band_intervals(font.ptr(), nullptr, 1, &values, push, 1, -10, 0); }},
        {"push", [&] { gfx_glyph_run_band_intervals(font.ptr(), &glyph, 1, &values, nullptr, 1, -10, 0); }},
    };
    for (auto const& test : cases)
        EXPECT_TRUE(TestSupport::stops_verifying(test.call, test.condition, file)) << test.condition;
}

}
