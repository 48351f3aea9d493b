/*
 * Checks how text runs become one Path of glyph outlines, on a straight baseline or along a guide.
 * A small font built from tables supplies a triangle, a square and a blank glyph; sequence_of()
 * makes runs of them, and each case lists the expected glyphs with their transforms.
 * expect_outlines() fetches the untransformed outlines from the same font, maps them through those
 * transforms and compares the result with the path. The baseline cases rely on an ascent of 8,
 * which is asserted first.
 */
#include "FontFiles.h"
#include "GlyphOutlines.h"
#include "PanicExpectation.h"
#include "SfntBuilder.h"
#include <ZazUri/Font/Font.h>
#include <ZazUri/SecondHalf/font/font.h>
#include <ZazUri/SecondHalf/path/path.h>
#include <ZazUri/SecondHalf/text/text_layout.h>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

using gfx::AffineTransform;
using gfx::font::FontHandle;
using gfx::path::Path;
using gfx::path::PathGeometry;
using gfx::text_layout::Glyph;
using gfx::text_layout::GlyphSequence;
using gfx::text_layout::GlyphSequenceWithFont;
using gfx::text_layout::Placement;
using gfx::text_layout::SharedArray;

namespace {

// The ids are positions in the glyph list of shapes_typeface(), where position 0 is an
// outline-free glyph. Reordering that list means changing these and the cmap entries.
constexpr uint32_t triangle = 1;
constexpr uint32_t square = 2;
constexpr uint32_t space = 3;

// Ascent 8 at 12 points (16 px): 512 of 1024 units. The triangle and the
// square have outlines, the space has none.
NonnullRefPtr<FontFiles::TestTypeface> shapes_typeface()
{
    auto tables = Sfnt::glyf_tables({
        {},
        {{{0, 0}, {100, 0}, {100, 100}}},
        {{{0, 0}, {0, 64}, {64, 64}, {64, 0}}},
        {},
    });
    tables["hhea"] = Sfnt::hhea(512, -200, 0, 4);
    tables["cmap"] = Sfnt::cmap({{' ', 3}, {'A', 1}, {'B', 2}});
    return Sfnt::typeface(tables, 1024);
}

struct TestGlyph {
    uint32_t glyph_id;
    float advance;
};

// Without placements the glyphs follow from their advances. With them the list may be shorter than
// the glyphs, which some cases use on purpose.
GlyphSequence sequence_of(std::vector<TestGlyph> const& glyphs, float y, std::optional<std::vector<Placement>> placements = {})
{
    std::vector<Glyph> words;
    for (auto const& glyph : glyphs)
        words.emplace_back(glyph.glyph_id, 1, true, glyph.advance);
    // Stays unset when no placements were given, so that a run without placements is not confused
    // with one whose placement list is empty.
    std::optional<SharedArray<Placement>> stored;
    if (placements)
        stored = SharedArray<Placement>::owned_copy_of(*placements);
    return GlyphSequence(SharedArray<Glyph>::owned_copy_of(words), std::move(stored), y);
}

struct Placed {
    uint32_t glyph_id;
    AffineTransform transform;
};

// Each glyph's outline as the font half reports it, mapped through its
// transform point by point.
void expect_outlines(Path const& path, GfxFont const* font, std::vector<Placed> const& placed, char const* name)
{
    std::vector<uint8_t> verbs;
    std::vector<float> points;
    for (auto const& [glyph_id, t] : placed) {
        // The outline comes from the font at its own size and at the origin, so the transform is
        // the only source of position and direction in the expected points.
        auto const outline = GlyphOutlines::outlines_of(font, {glyph_id}).front();
        verbs.insert(verbs.end(), outline.verbs.begin(), outline.verbs.end());
        for (size_t value = 0; value < outline.points.size(); value += 2) {
            float const x = outline.points[value];
            float const y = outline.points[value + 1];
            // The usual affine form: a and b are where the x axis goes, c and d where the y axis
            // goes, and e and f the shift. For a translation by 5,18 the point 1,2 becomes 6,20.
            points.insert(points.end(), {t.a * x + t.c * y + t.e, t.b * x + t.d * y + t.f});
        }
    }
    auto const& geometry = path.geometry();
    std::vector<uint8_t> actual_verbs;
    for (auto verb : geometry.verbs())
        actual_verbs.push_back(static_cast<uint8_t>(verb));
    // The sizes must agree before the loop below indexes both lists. A failed ASSERT leaves only
    // this helper, so a caller's loop goes on with its next case.
    ASSERT_EQ(actual_verbs, verbs) << name;
    // The geometry stores points and the expected list stores single floats, hence the factor 2.
    ASSERT_EQ(geometry.points().size() * 2, points.size()) << name;
    for (size_t index = 0; index < geometry.points().size(); ++index) {
        EXPECT_FLOAT_EQ(geometry.points()[index].x, points[2 * index]) << name << " point " << index;
        EXPECT_FLOAT_EQ(geometry.points()[index].y, points[2 * index + 1]) << name << " point " << index;
    }
    EXPECT_EQ(geometry.fill_rule(), gfx::path::FillRule::NonZero) << name;
    EXPECT_FALSE(path.identity().has_value()) << name;
    // A path with no outlines, as from an empty run, must not claim a subpath start.
    EXPECT_EQ(geometry.has_subpath_start(), !verbs.empty()) << name;
}

AffineTransform translation(float x, float y) { return {1, 0, 0, 1, x, y}; }

// The shapes font, and a provisional same-style copy of it.
struct ShapesFonts {
    // The declaration order matters: members are initialised from top to bottom, the fonts are
    // made from the typeface, and the handles from the fonts' pointers.
    NonnullRefPtr<FontFiles::TestTypeface> typeface{shapes_typeface()};
    NonnullRefPtr<Gfx::Font> font{typeface->font(12, {}, {}, {})};
    NonnullRefPtr<Gfx::Font> copy{Gfx::Font::create_same_style_copy(typeface, {}, {}, {}, 12)};
    FontHandle handle{FontHandle::from_raw(font.ptr())};
    FontHandle provisional{FontHandle::from_raw(copy.ptr())};
};

TEST(PathFromGlyphRuns, PlacesEachGlyphAtItsPenPositionOnTheBaseline)
{
    ShapesFonts const fonts;
    auto const& font = fonts.font;
    auto const& handle = fonts.handle;
    auto const& provisional = fonts.provisional;
    ASSERT_EQ(handle.snapshot().ascent, 8);

    auto const two = sequence_of({{triangle, 5}, {square, 7}}, 10);
    struct Case {
        char const* name;
        std::vector<GlyphSequenceWithFont> runs;
        std::vector<Placed> expected;
    };
    // On the baseline, y is the run's y plus the ascent: 10 + 8 = 18. The pen starts at 0 and
    // moves by each advance, so the square stands at 5, or at 5 + 3 = 8 after a space. Placements
    // replace both the pen and the run's y: 4 + 8 = 12 and -2 + 8 = 6, with the run's 10 unused.
    Case const cases[] = {
        {"advances 5 and 7, y 10, ascent 8", {{two, handle}}, {{triangle, translation(0, 18)}, {square, translation(5, 18)}}},
        {"placements", {{sequence_of({{triangle, 5}, {square, 7}}, 10, {{Placement(3, 4, 0, false), Placement(9, -2, 1, false)}}), handle}},
            {{triangle, translation(3, 12)}, {square, translation(9, 6)}}},
        {"a blank glyph still takes its place", {{sequence_of({{triangle, 5}, {space, 3}, {square, 7}}, 0), handle}},
            {{triangle, translation(0, 8)}, {square, translation(8, 8)}}},
        {"every run starts at x 0", {{two, handle}, {sequence_of({{square, 4}}, 20), handle}},
            {{triangle, translation(0, 18)}, {square, translation(5, 18)}, {square, translation(0, 28)}}},
        {"a provisional font's run is left out", {{two, provisional}, {sequence_of({{square, 4}}, 0), handle}}, {{square, translation(0, 8)}}},
        {"an empty run", {{sequence_of({}, 0), handle}}, {}},
    };
    for (auto const& test : cases)
        expect_outlines(Path::from_glyph_runs(test.runs), font.ptr(), test.expected, test.name);

    // The subpath start is the last Move's point, as in a decoded path.
    auto const path = Path::from_glyph_runs(std::vector<GlyphSequenceWithFont>{{two, handle}});
    EXPECT_EQ(path.geometry().subpath_start(), (gfx::PointF{5, 18}));
}

// Equal end points still give a Move and a Line, which makes a guide that has verbs but no length.
PathGeometry line_guide(float x0, float y0, float x1, float y1)
{
    PathGeometry guide;
    guide.move_to(x0, y0);
    guide.line_to(x1, y1);
    return guide;
}

TEST(PathFromGlyphRuns, AlongAGuideEachGlyphTurnsToTheDirectionUntilOneNoLongerFits)
{
    ShapesFonts const fonts;
    auto const& font = fonts.font;
    auto const& handle = fonts.handle;
    auto const& provisional = fonts.provisional;

    auto const horizontal = line_guide(0, 0, 100, 0);
    auto const two = sequence_of({{triangle, 5}, {square, 7}}, 10);
    // Here a and b are the guide's direction as a unit vector and x and y the point on it. The
    // matrix is a pure rotation: the glyph's x axis follows the direction and its y axis is a
    // quarter turn from it. Going up, with 0,-1, the y axis points to 1,0.
    auto const along = [](float a, float b, float x, float y) { return AffineTransform{a, b, -b, a, x, y}; };
    struct Case {
        char const* name;
        PathGeometry guide;
        float start_offset;
        std::vector<GlyphSequenceWithFont> runs;
        std::vector<Placed> expected;
    };
    // Positions are distances along the guide, offset plus pen: 10 + 5 = 15 for the square.
    // Neither the run's y of 10 nor the ascent moves a glyph off the guide, and a placement's y is
    // ignored too. A glyph that does not fit or has no placement ends the work for later runs as
    // well, whereas a provisional run is merely skipped.
    Case const cases[] = {
        {"start offset 10", horizontal, 10, {{two, handle}}, {{triangle, along(1, 0, 10, 0)}, {square, along(1, 0, 15, 0)}}},
        // 95 + 10 + 8 / 2 > 100: the third glyph and everything after it stay out.
        {"a glyph past the end ends the placing", horizontal, 10,
            {{sequence_of({{triangle, 5}, {square, 90}, {triangle, 8}}, 0), handle}, {two, handle}},
            {{triangle, along(1, 0, 10, 0)}, {square, along(1, 0, 15, 0)}}},
        {"a provisional run neither places nor stops", horizontal, 10, {{two, provisional}, {two, handle}},
            {{triangle, along(1, 0, 10, 0)}, {square, along(1, 0, 15, 0)}}},
        {"each run starts again at the offset", horizontal, 0, {{two, handle}, {sequence_of({{square, 4}}, 0), handle}},
            {{triangle, along(1, 0, 0, 0)}, {square, along(1, 0, 5, 0)}, {square, along(1, 0, 0, 0)}}},
        {"upwards", line_guide(0, 0, 0, -100), 0, {{two, handle}}, {{triangle, along(0, -1, 0, 0)}, {square, along(0, -1, 0, -5)}}},
        {"placements give x only", horizontal, 0,
            {{sequence_of({{triangle, 5}, {square, 7}}, 10, {{Placement(3, 4, 0, false), Placement(9, -2, 1, false)}}), handle}},
            {{triangle, along(1, 0, 3, 0)}, {square, along(1, 0, 9, 0)}}},
        {"placements that end before the glyphs end the placing", horizontal, 0,
            {{sequence_of({{triangle, 5}, {square, 7}}, 0, {{Placement(3, 4, 0, false)}}), handle}, {two, handle}},
            {{triangle, along(1, 0, 3, 0)}}},
        {"a guide without verbs", PathGeometry(), 0, {{two, handle}}, {}},
        {"a guide of no length", line_guide(5, 5, 5, 5), 0, {{two, handle}}, {}},
        {"a guide with a NaN", line_guide(0, 0, std::numeric_limits<float>::quiet_NaN(), 0), 0, {{two, handle}}, {}},
    };
    for (auto const& test : cases)
        expect_outlines(Path::from_glyph_runs_along_path(test.guide, test.runs, test.start_offset), font.ptr(), test.expected, test.name);

    // Only the first contour guides.
    auto two_contours = line_guide(0, 0, 6, 0);
    // The first contour is 6 long. The triangle's middle lies at 2.5 and fits; the square's lies
    // at 5 + 3.5 = 8.5 and does not, although the second contour would have room for it.
    two_contours.move_to(0, 50);
    two_contours.line_to(100, 50);
    expect_outlines(Path::from_glyph_runs_along_path(two_contours, std::vector<GlyphSequenceWithFont>{{two, handle}}, 0), font.ptr(),
        {{triangle, along(1, 0, 0, 0)}}, "first contour only");
}

TEST(PathFromGlyphRuns, StopsOnAGlyphWithoutPlacement)
{
    ShapesFonts const fonts;
    auto const& handle = fonts.handle;
    // Placements that end before the glyphs leave the second glyph without
    // a position.
    auto const broken = sequence_of({{triangle, 5}, {square, 7}}, 0, {{Placement(3, 4, 0, false)}});
    // On a straight baseline a missing placement is a panic, while along a guide the same run
    // simply ends the placing after its first glyph.
    EXPECT_TRUE(PathTests::stops_with_panic([&] { (void)Path::from_glyph_runs(std::vector<GlyphSequenceWithFont>{{broken, handle}}); },
        "index out of bounds: a glyph outline without a transform"));
}

}
