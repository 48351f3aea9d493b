/*
 * Checks the path verbs and points that glyph outlines turn into, in pixels with y downwards. The
 * builder is first driven by hand, then a small made font gives outlines whose points are known,
 * and then the glyphs of real fonts are compared piece by piece with FreeType's reading and by
 * their bounds with harfbuzz's extents. For the FreeType comparison both sides become lists of
 * contours: closing verbs are dropped on ours, and pieces that go nowhere on FreeType's. The last
 * test passes null arguments.
 */
#include "FontFiles.h"
#include "GlyphOutlines.h"
#include "SfntBuilder.h"
#include "ShapeText.h"
#include <ExpectFailure.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <ZazUri/FFI/Path.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/GlyphOutline.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <hb.h>
#include <sstream>
#include <string>

using namespace Gfx;
using GlyphOutlines::Outline;
using GlyphOutlines::outlines_of;

namespace {

// Short names for the tables below. A move or a line takes one point, a quadratic two, a cubic
// three and a close none.
constexpr uint8_t Move = GFX_PATH_VERB_MOVE;
constexpr uint8_t Line = GFX_PATH_VERB_LINE;
constexpr uint8_t Quad = GFX_PATH_VERB_QUAD;
constexpr uint8_t Cubic = GFX_PATH_VERB_CUBIC;
constexpr uint8_t Close = GFX_PATH_VERB_CLOSE;

// Bits, so that -0 and +0 differ.
bool same_floats(std::vector<float> const& a, std::vector<float> const& b)
{
    // Turning y downwards by plain negation makes 0 into -0, which == would let pass. The
    // four-iterator form also fails on different lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); });
}

std::string describe(std::vector<uint8_t> const& verbs, std::vector<float> const& points)
{
    std::ostringstream text;
    for (uint8_t verb : verbs)
        text << int(verb) << ' ';
    text << "|";
    for (float value : points)
        text << ' ' << value;
    return text.str();
}

// draw gets harfbuzz units with y upwards; points are the expected pixels with y downwards, two
// floats to a point.
struct BuilderCase {
    char const* name;
    std::function<void(GlyphOutlineBuilder&)> draw;
    std::vector<uint8_t> verbs;
    std::vector<float> points;
};

TEST(GlyphOutline, BuilderStartsSubpathsOnlyForPiecesThatMove)
{
    // Pixel size 16 over a harfbuzz scale of 1024.
    constexpr float factor = 16.0f / 1024;
    // The factor is 1/64, so 64 becomes 1 and 100 becomes 1.5625. A move is held back until a
    // piece leaves the current point: move, move, line gives one Move at the second position, and
    // a move alone gives nothing. An open subpath gets its Close from the next move or from the
    // final close_path, and a second close adds nothing.
    BuilderCase const cases[] = {
        {"square corner", [](auto& b) { b.move_to(0, 0), b.line_to(100, 0), b.line_to(100, 100), b.close_path(); }, {Move, Line, Line, Close},
            {0, 0, 1.5625f, 0, 1.5625f, -1.5625f}},
        {"line to the current point", [](auto& b) { b.move_to(0, 0), b.line_to(0, 0), b.line_to(64, 0); }, {Move, Line, Close}, {0, 0, 1, 0}},
        {"only the second of two moves", [](auto& b) { b.move_to(64, 64), b.move_to(0, 0), b.line_to(64, 0); }, {Move, Line, Close},
            {0, 0, 1, 0}},
        {"a move without drawing", [](auto& b) { b.move_to(64, 64); }, {}, {}},
        {"no close: closed at the end", [](auto& b) { b.move_to(0, 0), b.line_to(64, 0), b.line_to(64, 64); }, {Move, Line, Line, Close},
            {0, 0, 1, 0, 1, -1}},
        {"a move closes the open subpath",
            [](auto& b) { b.move_to(0, 0), b.line_to(64, 0), b.move_to(128, 0), b.line_to(128, 64); },
            {Move, Line, Close, Move, Line, Close}, {0, 0, 1, 0, 2, 0, 2, -1}},
        {"degenerate quadratic and cubic",
            [](auto& b) { b.move_to(64, 0), b.quadratic_to(64, 0, 64, 0), b.cubic_to(64, 0, 64, 0, 64, 0), b.close_path(); }, {}, {}},
        {"curves whose end is the current point",
            [](auto& b) { b.move_to(0, 0), b.quadratic_to(64, 64, 0, 0), b.cubic_to(0, 0, 0, 0, 64, 0); }, {Move, Quad, Cubic, Close},
            {0, 0, 1, -1, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"a line from the glyph origin", [](auto& b) { b.line_to(64, 0); }, {Move, Line, Close}, {0, 0, 1, 0}},
        {"two closes", [](auto& b) { b.move_to(0, 0), b.line_to(64, 0), b.close_path(), b.close_path(); }, {Move, Line, Close}, {0, 0, 1, 0}},
    };
    for (auto const& test : cases) {
        GfxPath* path = gfx_path_create();
        GlyphOutlineBuilder builder(path, factor, factor);
        test.draw(builder);
        // As the entry does after drawing a glyph.
        builder.close_path();
        // The view is copied into vectors, so nothing here reads the path's memory once it is
        // destroyed at the end of the round.
        GfxPathView view{};
        gfx_path_get_data(path, &view);
        std::vector<uint8_t> const verbs(view.verbs, view.verbs + view.verb_count);
        std::vector<float> const points(view.points, view.points + 2 * view.point_count);
        EXPECT_EQ(verbs, test.verbs) << test.name << ": " << describe(verbs, points);
        EXPECT_TRUE(same_floats(points, test.points)) << test.name << ": " << describe(verbs, points);
        gfx_path_destroy(path);
    }
}

// A triangle and a square, with a space glyph that has no outline; 1024
// units per em, so that at 12 points (16 px, scale 1024) a unit is 1/64 px.
NonnullRefPtr<Font> shapes_font()
{
    // The list's order gives the glyph ids: 0 and 3 are empty, 1 is the triangle and 2 the square.
    auto tables = Sfnt::glyf_tables({
        {},
        {{{0, 0}, {100, 0}, {100, 100}}},
        {{{0, 0}, {0, 64}, {64, 64}, {64, 0}}},
        {},
    });
    tables["cmap"] = Sfnt::cmap({{' ', 3}, {'A', 1}, {'B', 2}});
    return Sfnt::typeface(tables, 1024)->font(12, {}, {}, {});
}

TEST(GlyphOutline, ReportsEveryGlyphInOrderWithEmptyViewsForBlanks)
{
    auto const font = shapes_font();
    // A blank between drawn glyphs and a repeated glyph: the blank still gets its entry, so that
    // later indices keep matching the request, and the repeat gets the full outline again.
    auto const outlines = outlines_of(font.ptr(), {1, 3, 2, 1});
    ASSERT_EQ(outlines.size(), 4u);
    for (uint64_t index = 0; index < outlines.size(); ++index)
        EXPECT_EQ(outlines[index].index, index);
    // harfbuzz draws the closing edge of the triangle itself.
    EXPECT_EQ(outlines[0].verbs, (std::vector<uint8_t>{Move, Line, Line, Line, Close}));
    // 100 units are 100 / 64 = 1.5625 px; the last point is the edge back to the start.
    EXPECT_TRUE(same_floats(outlines[0].points, {0, 0, 1.5625f, 0, 1.5625f, -1.5625f, 0, 0})) << describe(outlines[0].verbs, outlines[0].points);
    EXPECT_TRUE(outlines[1].verbs.empty());
    EXPECT_TRUE(outlines[1].points.empty());
    EXPECT_EQ(outlines[2].verbs, (std::vector<uint8_t>{Move, Line, Line, Line, Line, Close}));
    EXPECT_TRUE(same_floats(outlines[2].points, {0, 0, 0, -1, 1, -1, 1, 0, 0, 0})) << describe(outlines[2].verbs, outlines[2].points);
    EXPECT_EQ(outlines[3].verbs, outlines[0].verbs);
    EXPECT_EQ(outlines[3].points, outlines[0].points);
    EXPECT_TRUE(outlines_of(font.ptr(), {}).empty());
}

// FreeType's reading of the same glyph, unhinted at the same pixel size,
// with y turned downwards: each contour as its start and pieces, pieces that
// leave the pen where it was (the closing line FreeType always draws) left
// out.
struct Contour {
    std::vector<uint8_t> verbs;
    std::vector<float> points;
};

// Collects what FT_Outline_Decompose reports. current_x and current_y follow the pen, so that a
// piece that moves can be told from one that stays in place.
struct FreeTypeDecomposition {
    std::vector<Contour> contours;
    float current_x{0};
    float current_y{0};

    // FreeType's coordinates are 26.6 fixed point, 64 to a pixel, with y upwards.
    static float x_of(FT_Vector const* v) { return static_cast<float>(v->x) / 64; }
    static float y_of(FT_Vector const* v) { return -static_cast<float>(v->y) / 64; }

    void piece(uint8_t verb, std::initializer_list<FT_Vector const*> points)
    {
        bool moves = false;
        // One point off the pen is enough: a curve that returns to its start still draws when a
        // control point lies elsewhere. The builder's table expects the same of its quadratic from
        // 0, 0 by 64, 64 back to 0, 0.
        for (auto const* point : points)
            moves |= x_of(point) != current_x || y_of(point) != current_y;
        if (!moves)
            return;
        // There is a contour to add to, because FreeType reports a move before a contour's pieces.
        auto& contour = contours.back();
        contour.verbs.push_back(verb);
        for (auto const* point : points)
            contour.points.insert(contour.points.end(), {x_of(point), y_of(point)});
        current_x = contour.points[contour.points.size() - 2];
        current_y = contour.points.back();
    }
};

std::vector<Contour> freetype_contours(FT_Face face, uint32_t glyph_id)
{
    FreeTypeDecomposition decomposition;
    // Loads the glyph into the face's slot, where it stays until the next load. The box comparison
    // reads that slot's outline after this call.
    EXPECT_EQ(FT_Load_Glyph(face, glyph_id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    // FT_Outline_Funcs takes move, line, quadratic and cubic in this order, then shift and delta,
    // both 0 for plain 26.6 coordinates. A callback that returns anything but 0 stops the walk.
    FT_Outline_Funcs const funcs{
        [](FT_Vector const* to, void* user) {
            auto& d = *static_cast<FreeTypeDecomposition*>(user);
            d.contours.push_back({{Move}, {d.x_of(to), d.y_of(to)}});
            d.current_x = d.x_of(to);
            d.current_y = d.y_of(to);
            return 0;
        },
        [](FT_Vector const* to, void* user) {
            static_cast<FreeTypeDecomposition*>(user)->piece(Line, {to});
            return 0;
        },
        [](FT_Vector const* control, FT_Vector const* to, void* user) {
            static_cast<FreeTypeDecomposition*>(user)->piece(Quad, {control, to});
            return 0;
        },
        [](FT_Vector const* control1, FT_Vector const* control2, FT_Vector const* to, void* user) {
            static_cast<FreeTypeDecomposition*>(user)->piece(Cubic, {control1, control2, to});
            return 0;
        },
        0,
        0,
    };
    EXPECT_EQ(FT_Outline_Decompose(&face->glyph->outline, &funcs, &decomposition), 0);
    std::vector<Contour> contours;
    for (auto& contour : decomposition.contours) {
        // A contour that never leaves its start draws nothing.
        if (contour.verbs.size() > 1)
            contours.push_back(std::move(contour));
    }
    return contours;
}

std::vector<Contour> contours_of(Outline const& outline)
{
    std::vector<Contour> contours;
    size_t point = 0;
    for (uint8_t verb : outline.verbs) {
        // FreeType reports no close, so ours is left out.
        if (verb == Close)
            continue;
        // Opens the contour that the lines below append to, so an outline with pieces has to begin
        // with a Move.
        if (verb == Move)
            contours.emplace_back();
        // point counts points, not floats: Move, Line, Quad use 1 + 1 + 2 points, the first 8
        // floats.
        size_t const count = verb == Cubic ? 3 : verb == Quad ? 2
                                                              : 1;
        contours.back().verbs.push_back(verb);
        contours.back().points.insert(contours.back().points.end(), outline.points.begin() + 2 * point, outline.points.begin() + 2 * (point + count));
        point += count;
    }
    return contours;
}

::testing::AssertionResult same_contours(std::vector<Contour> const& ours, std::vector<Contour> const& freetype)
{
    constexpr float tolerance = 1.0f / 64;
    if (ours.size() != freetype.size())
        return ::testing::AssertionFailure() << ours.size() << " contours, FreeType " << freetype.size();
    for (size_t index = 0; index < ours.size(); ++index) {
        auto const& a = ours[index];
        auto const& b = freetype[index];
        // Sizes are compared first, so that the loop cannot read past the shorter list. Contours
        // must also come in the same order and start at the same point.
        bool same = a.verbs == b.verbs && a.points.size() == b.points.size();
        for (size_t value = 0; same && value < a.points.size(); ++value)
            same = std::fabs(a.points[value] - b.points[value]) <= tolerance;
        if (!same)
            return ::testing::AssertionFailure() << "contour " << index << ": " << describe(a.verbs, a.points) << "\nFreeType: " << describe(b.verbs, b.points);
    }
    return ::testing::AssertionSuccess();
}

// harfbuzz's extents and FreeType's points are rounded to 64ths of a pixel.
constexpr float box_tolerance = 1.0f / 64 + 1e-5f;

// y grows downwards, so top is the smallest y. The infinities make the first point set all four
// edges.
struct Box {
    float left{INFINITY};
    float top{INFINITY};
    float right{-INFINITY};
    float bottom{-INFINITY};

    void include(float x, float y)
    {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    bool holds(Box const& other) const
    {
        return left <= other.left + box_tolerance && top <= other.top + box_tolerance && right >= other.right - box_tolerance
            && bottom >= other.bottom - box_tolerance;
    }
};

// Holding in both directions puts each of the four edges within the tolerance.
bool same_box(Box const& a, Box const& b) { return a.holds(b) && b.holds(a); }

struct FreeTypeCase {
    std::string path;
    std::u16string text;
};

TEST(GlyphOutline, OutlinesAndBoundsMatchFreeTypeAndHarfBuzzExtents)
{
    FreeTypeCase const cases[] = {
        {FontFiles::dejavu_sans, u"Hamburgefonstiv"},
        {FontFiles::noto_sans_arabic, u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u0643\u062A\u0627\u0628"},
        {FontFiles::noto_sans_devanagari, u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E \u0915\u094D\u0937\u0924\u094D\u0930"},
        // Cubic outlines.
        {FontFiles::cantarell, u"Hamburgefonstiv"},
    };
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (auto const& test : cases) {
        auto const font = FontFiles::TestTypeface::open(test.path)->font(12, {}, {}, {});
        ASSERT_EQ(font->pixel_size(), 16.0f);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, test.path.c_str(), 0, &face), 0) << test.path;
        // At 72 dpi a point is a pixel, so 16 * 64 in 26.6 points sets 16 px, the size checked
        // above; the width 0 means the same as the height.
        ASSERT_EQ(FT_Set_Char_Size(face, 0, 16 * 64, 72, 72), 0);

        std::vector<uint32_t> glyph_ids;
        // The ids come from shaping, so that joined Arabic and Devanagari forms are compared, not
        // just the glyph of each character.
        for (auto const& glyph : ShapeText::shape(font.ptr(), test.text).glyphs)
            glyph_ids.push_back(glyph.glyph_id);
        auto const outlines = outlines_of(font.ptr(), glyph_ids);
        ASSERT_EQ(outlines.size(), glyph_ids.size());
        for (size_t index = 0; index < glyph_ids.size(); ++index) {
            auto const& outline = outlines[index];
            uint32_t const glyph_id = glyph_ids[index];
            EXPECT_TRUE(same_contours(contours_of(outline), freetype_contours(face, glyph_id))) << test.path << " glyph " << glyph_id;
            EXPECT_EQ(outline.weight_count, 0u);

            hb_glyph_extents_t extents{};
            ASSERT_TRUE(hb_font_get_glyph_extents(font->harfbuzz_font(), glyph_id, &extents));
            // A blank such as the space has no points, and its box would stay infinite; a zero
            // width is all there is to compare.
            if (outline.points.empty()) {
                EXPECT_EQ(extents.width, 0) << test.path << " glyph " << glyph_id;
                continue;
            }
            Box ours;
            for (size_t value = 0; value < outline.points.size(); value += 2)
                ours.include(outline.points[value], outline.points[value + 1]);
            // The height is negative with y upwards: y_bearing 640 and height -704 give top -10
            // and bottom 1.
            Box const harfbuzz{extents.x_bearing / 64.0f, -extents.y_bearing / 64.0f, (extents.x_bearing + extents.width) / 64.0f,
                -(extents.y_bearing + extents.height) / 64.0f};
            // A contour of a single point draws nothing, but the box that
            // harfbuzz reads from the glyph holds it: DejaVu Sans's "u" has
            // one 27 units above its top.
            FT_Outline const& loaded = face->glyph->outline;
            // contours[] holds the index of each contour's last point. With ends 0 and 20, the
            // first contour starts and ends at 0 and is a lone point; the next starts at 1.
            bool has_lone_point = false;
            for (int contour = 0, start = 0; contour < loaded.n_contours; start = loaded.contours[contour++] + 1)
                has_lone_point |= loaded.contours[contour] == start;
            // Our box may then be smaller, so it is checked in one direction alone.
            if (has_lone_point)
                EXPECT_TRUE(harfbuzz.holds(ours)) << test.path << " glyph " << glyph_id;
            else
                EXPECT_TRUE(same_box(ours, harfbuzz)) << test.path << " glyph " << glyph_id;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

TEST(GlyphOutline, StopsOnNullArguments)
{
    auto const font = shapes_font();
    uint64_t const glyph = GlyphOutlines::word_of(1);
    std::vector<Outline> outlines;
    std::string const file = "Libraries/ZazUri/GlyphOutline.cpp";
    struct Case {
        char const* condition;
        std::function<void()> call;
    };
    // The null array comes with a count of 1, since the condition lets it pass for 0, as the call
    // after the loop shows.
    Case const cases[] = {
        {"font", [&] { gfx_glyph_outline_to_path(nullptr, &glyph, 1, GlyphOutlines::collect, &outlines); }},
        {"glyphs || glyph_count == 0", [&] { gfx_glyph_outline_to_path(font.ptr(), nullptr, 1, GlyphOutlines::collect, &outlines); }},
        {"callback", [&] { gfx_glyph_outline_to_path(font.ptr(), &glyph, 1, nullptr, &outlines); }},
    };
    for (auto const& test : cases)
        EXPECT_TRUE(TestSupport::stops_verifying(test.call, test.condition, file)) << test.condition;
    // An empty list may come without an array.
    gfx_glyph_outline_to_path(font.ptr(), nullptr, 0, GlyphOutlines::collect, &outlines);
    EXPECT_TRUE(outlines.empty());
}

}
