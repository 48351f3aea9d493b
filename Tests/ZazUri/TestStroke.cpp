/*
 * Checks the outline that gfx::path::stroke makes of a path, first piece by piece against
 * written-out text and then by area against cairo's own stroker. Paths come from build and styles
 * from style or dashed; the resulting geometry is turned into text by describe, probed at single
 * points, or filled by cairo. An outline is a row of closed pieces for edges, joins and caps that
 * may overlap, and is_union_of_positive_pieces checks the winding that lets a nonzero fill merge
 * them. Dashes are checked for where they are cut, for their order around a closed path, and for
 * the bound past which a pattern is ignored.
 */
#include "CairoPaths.h"
#include "PathTestHelpers.h"
#include <ZazUri/SecondHalf/path/hit_test.h>
#include <ZazUri/SecondHalf/path/path.h>
#include <ZazUri/SecondHalf/path/stroke.h>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <string>
#include <vector>

using gfx::path::FillRule;
using gfx::path::LineCap;
using gfx::path::LineJoin;
using gfx::path::Path;
using gfx::path::PathGeometry;
using gfx::path::PathVerb;
using gfx::path::StrokeStyle;
using PathTests::build;
using PathTests::describe;

namespace {

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

StrokeStyle style(float width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter, float miter_limit = 10)
{
    StrokeStyle style;
    style.width = width;
    style.cap = cap;
    style.join = join;
    style.miter_limit = miter_limit;
    return style;
}

// Leaves the join at a miter with limit 10, the defaults of style. An empty pattern is allowed and
// gives a solid stroke.
StrokeStyle dashed(float width, std::initializer_list<float> pattern, float offset = 0, LineCap cap = LineCap::Butt)
{
    auto result = style(width, cap);
    result.dash_pattern.assign(pattern.begin(), pattern.end());
    result.dash_offset = offset;
    return result;
}

// Runs along the x axis from the origin, so a distance along the path is also an x coordinate and
// the dash positions can be read directly from the expected outlines.
PathGeometry line(float length)
{
    return build([=](auto& g) { g.move_to(0, 0); g.line_to(length, 0); });
}

// Every subpath starts with a Move, ends with a Close and winds positively
// over all of its points (a conic's control point lies outside its arc, on
// the same side).
::testing::AssertionResult is_union_of_positive_pieces(PathGeometry const& geometry)
{
    // The pieces overlap, at corners for example. An even-odd fill would leave holes there, so the
    // outline has to ask for the nonzero rule.
    if (geometry.fill_rule() != FillRule::NonZero)
        return ::testing::AssertionFailure() << "fill rule " << static_cast<int>(geometry.fill_rule());
    auto const verbs = geometry.verbs();
    auto const points = geometry.points();
    std::size_t point = 0;
    std::size_t subpath_first_point = 0;
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        if (verbs[i] == PathVerb::Move) {
            if (i > 0 && verbs[i - 1] != PathVerb::Close)
                return ::testing::AssertionFailure() << "a subpath before verb " << i << " is open";
            subpath_first_point = point;
        }
        // The shoelace sum over the subpath's points gives twice its signed area. For M0,-1 L10,-1
        // L10,1 L0,1 the terms are 10, 20, 10 and 0, so 40 and an area of 20. Walked the other way
        // round it would be -20, and such a piece would cancel a positive one where they overlap.
        if (verbs[i] == PathVerb::Close) {
            double doubled_area = 0;
            for (std::size_t j = subpath_first_point; j < point; ++j) {
                auto const a = points[j];
                // The last point pairs with the subpath's first, as the closing edge is not stored
                // as a point.
                auto const b = points[j + 1 == point ? subpath_first_point : j + 1];
                doubled_area += double{a.x} * b.y - double{b.x} * a.y;
            }
            // Written as a negation so that a NaN area fails as well; a plain comparison with <= 0
            // would let it through. A piece of zero area fails too.
            if (!(doubled_area > 0)) {
                auto failure = ::testing::AssertionFailure() << "the subpath closed at verb " << i << " has area " << doubled_area / 2 << ":";
                for (std::size_t j = subpath_first_point; j < point; ++j)
                    failure << " " << points[j].x << "," << points[j].y;
                return failure;
            }
        }
        // Advanced after the checks, so at a Move it is the index of that verb's own point and at
        // a Close it is one past the subpath's last point.
        point += gfx::path::point_count_of(verbs[i]);
    }
    // An outline without verbs passes: a stroke that draws nothing has no pieces to check.
    if (!verbs.empty() && verbs.back() != PathVerb::Close)
        return ::testing::AssertionFailure() << "the last subpath is open";
    return ::testing::AssertionSuccess();
}

// Four quarter arcs of radius 1 as conics, each with its weight, control point and end point. The
// weight 0.707107 is the cosine of 45 degrees, which makes a conic with its control point at the
// corner an exact quarter circle.
std::string const circle_at_origin = "M1,0 K0.707107:1,1 0,1 K0.707107:-1,1 -1,0 K0.707107:-1,-1 0,-1 K0.707107:1,-1 1,0 Z";
std::string const circle_at_ten = "M11,0 K0.707107:11,1 10,1 K0.707107:9,1 9,0 K0.707107:9,-1 10,-1 K0.707107:11,-1 11,0 Z";
// The piece for the edge from 0,0 to 10,0 at width 2: half the width on each side, starting on the
// side of negative y, which gives the positive winding.
std::string const ten_unit_quad = "M0,-1 L10,-1 L10,1 L0,1 Z";

}

TEST(Stroke, ExactOutlines)
{
    struct Case {
        char const* name;
        PathGeometry path;
        StrokeStyle style;
        std::string expected;
    };
    auto const right_angle = build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(10, 10); });
    // The edge pieces come first, in path order, and the joins after them. The second edge runs
    // down x = 10 and so covers x from 9 to 11.
    auto const right_angle_edges = ten_unit_quad + " M11,0 L11,10 L9,10 L9,0 Z";
    // A right-angle miter is 1 / sin(45°) = 1.414 line widths long, so limit 1.5 keeps it and 1.4
    // bevels it. Pattern 4, 2 at offset 1 begins with the 3 units left of its first dash: on from
    // 0 to 3, off to 5, on to 9, off past the end. Offset -5 is the same place, as -5 + 6 = 1. The
    // closed square gets four joins, the one at its start last, and no caps although the style
    // asks for round ones.
    Case const cases[] = {
        {"butt caps", line(10), style(2), ten_unit_quad},
        {"square caps reach past both ends", line(10), style(2, LineCap::Square),
            ten_unit_quad + " M0,1 L-1,1 L-1,-1 L0,-1 Z M10,-1 L11,-1 L11,1 L10,1 Z"},
        {"round caps are circles", line(10), style(2, LineCap::Round), ten_unit_quad + " " + circle_at_origin + " " + circle_at_ten},
        {"a dot with round caps", build([](auto& g) { g.move_to(0, 0); g.line_to(0, 0); }), style(2, LineCap::Round), circle_at_origin},
        {"a dot with square caps", build([](auto& g) { g.move_to(0, 0); g.line_to(0, 0); }), style(2, LineCap::Square), "M-1,-1 L1,-1 L1,1 L-1,1 Z"},
        {"a dot with butt caps", build([](auto& g) { g.move_to(5, 5); g.line_to(5, 5); }), style(2), ""},
        {"a lone move", build([](auto& g) { g.move_to(5, 5); }), style(2, LineCap::Round), ""},
        {"a move and a close is a dot", build([](auto& g) { g.move_to(0, 0); g.close(); }), style(2, LineCap::Round), circle_at_origin},
        {"right-angle miter within the limit", right_angle, style(2, LineCap::Butt, LineJoin::Miter, 1.5f), right_angle_edges + " M10,0 L10,-1 L11,-1 L11,0 Z"},
        {"right-angle miter past the limit bevels", right_angle, style(2, LineCap::Butt, LineJoin::Miter, 1.4f), right_angle_edges + " M10,0 L10,-1 L11,0 Z"},
        {"bevel", right_angle, style(2, LineCap::Butt, LineJoin::Bevel), right_angle_edges + " M10,0 L10,-1 L11,0 Z"},
        {"round join is a wedge", right_angle, style(2, LineCap::Butt, LineJoin::Round), right_angle_edges + " M10,0 L10,-1 K0.707107:11,-1 11,0 Z"},
        {"a reversal with a round join is a full circle", build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(0, 0); }),
            style(2, LineCap::Butt, LineJoin::Round), ten_unit_quad + " M10,1 L0,1 L0,-1 L10,-1 Z " + circle_at_ten},
        {"a closed square joins at its start", build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(10, 10); g.line_to(0, 10); g.close(); }),
            style(2, LineCap::Round, LineJoin::Bevel),
            ten_unit_quad + " M11,0 L11,10 L9,10 L9,0 Z M10,11 L0,11 L0,9 L10,9 Z M-1,10 L-1,0 L1,0 L1,10 Z"
                            " M10,0 L10,-1 L11,0 Z M10,10 L11,10 L10,11 Z M0,10 L0,11 L-1,10 Z M0,0 L-1,0 L0,-1 Z"},
        {"an odd dash pattern strokes solid", line(10), dashed(2, {5}), ten_unit_quad},
        {"dashes from the offset", line(10), dashed(2, {4, 2}, 1), "M0,-1 L3,-1 L3,1 L0,1 Z M5,-1 L9,-1 L9,1 L5,1 Z"},
        {"a negative offset counts from the pattern's end", line(10), dashed(2, {4, 2}, -5), "M0,-1 L3,-1 L3,1 L0,1 Z M5,-1 L9,-1 L9,1 L5,1 Z"},
        {"a dash pattern with a negative entry strokes solid", line(10), dashed(2, {4, -2}), ten_unit_quad},
        {"a dash pattern with a NaN offset strokes solid", line(10), dashed(2, {4, 2}, not_a_number), ten_unit_quad},
        {"an all-zero dash pattern strokes solid", line(10), dashed(2, {0, 0}), ten_unit_quad},
    };
    for (auto const& test_case : cases) {
        // Comparing the text fixes the order and the starting point of each piece as well as its
        // shape, so a change that covers the same area in another order fails here.
        auto const stroked = gfx::path::stroke(test_case.path, test_case.style);
        EXPECT_EQ(describe(stroked), test_case.expected) << test_case.name;
        EXPECT_TRUE(is_union_of_positive_pieces(stroked)) << test_case.name;
    }
}

TEST(Stroke, NothingToStrokeGivesTheEmptyPath)
{
    struct Case {
        char const* name;
        PathGeometry path;
        float width;
    };
    Case const cases[] = {
        {"width 0", line(10), 0},
        {"negative width", line(10), -1},
        {"NaN width", line(10), not_a_number},
        {"infinite width", line(10), std::numeric_limits<float>::infinity()},
        {"a NaN coordinate", build([](auto& g) { g.move_to(0, 0); g.line_to(not_a_number, 1); }), 2},
        {"no verbs", PathGeometry(), 2},
    };
    for (auto const& test_case : cases) {
        // Round caps, because with them even a path of zero length would leave a circle. An empty
        // result therefore means that the input was refused, not that the caps had nothing to
        // draw.
        auto const stroked = gfx::path::stroke(test_case.path, style(test_case.width, LineCap::Round));
        EXPECT_TRUE(stroked.is_empty()) << test_case.name << ": " << describe(stroked);
        EXPECT_EQ(stroked.fill_rule(), FillRule::NonZero) << test_case.name;
    }
}

// A pattern that would cut the path into more than a million dashes strokes
// solid: the tiniest dashes on a long line would otherwise ask for a billion
// pieces.
TEST(Stroke, TooManyDashesStrokeSolid)
{
    // One period of the pattern is 0.002 long, so the line would hold 500 million periods of two
    // entries each. The solid stroke is a single piece.
    auto const long_line = line(1'000'000);
    EXPECT_EQ(gfx::path::stroke(long_line, dashed(2, {0.001f, 0.001f})), gfx::path::stroke(long_line, style(2)));

    // (999,998 / 2 + 1 subpath) × 2 entries is a million: still dashed.
    auto const at_the_bound = gfx::path::stroke(line(999'998), dashed(2, {1, 1}));
    // 499,999 periods of length 2 fit the line, each with one dash, and a dash is a Move, three
    // Lines and a Close.
    EXPECT_EQ(at_the_bound.verbs().size(), 499'999u * 5);
    // One unit more gives (999,999 / 2 + 1) × 2 = 1,000,001, just past the bound.
    EXPECT_EQ(gfx::path::stroke(line(999'999), dashed(2, {1, 1})), gfx::path::stroke(line(999'999), style(2)));

    // Each subpath starts the pattern afresh and may cross every entry of a
    // long pattern at once: 1000 short subpaths and 2000 entries, mostly
    // zero, would be two million dots.
    auto const short_subpaths = build([](auto& g) {
        // The lines are 1 long and 3 apart, so strokes of width 1 do not touch, and the lengths
        // add up to 1000.
        for (int i = 0; i < 1000; ++i) {
            g.move_to(0, 3.0f * i);
            g.line_to(1, 3.0f * i);
        }
    });
    // Round caps turn a dash of length zero into a dot. With butt caps such dashes would draw
    // nothing, as the dot cases above show.
    auto pattern = dashed(1, {}, 0, LineCap::Round);
    pattern.dash_pattern.assign(2000, 0);
    // Odd entries are gaps, so this is the one stretch with any length and the whole pattern is 10
    // long.
    pattern.dash_pattern[1] = 10;
    auto solid = pattern;
    solid.dash_pattern.clear();
    // (1000 / 10 + 1000) × 2000 is 2.2 million, past the bound, so the pattern is ignored.
    EXPECT_EQ(gfx::path::stroke(short_subpaths, pattern), gfx::path::stroke(short_subpaths, solid));
    // (1000 / 10 + 1000) × 900 is below a million.
    pattern.dash_pattern.resize(900);
    // 1100 × 900 is 990,000. The entry of 10 at index 1 survives the resize, and a gap that long
    // outlasts a line of length 1, so the dashed result cannot equal the solid one.
    EXPECT_NE(gfx::path::stroke(short_subpaths, pattern), gfx::path::stroke(short_subpaths, solid));
}

// The last dash of a closed subpath that starts on runs on through the start
// into the first dash, turning the corner with a join instead of two caps.
TEST(Stroke, DashesOfAClosedPathJoinThroughTheStart)
{
    auto const square = build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(10, 10); g.line_to(0, 10); g.close(); });
    // Offset 2 leaves 4 of the first dash: on from 0 to 4, then from 8 to 14, 18 to 24 and 28 to
    // 34, and again from 38. That last dash reaches the start at 40 while on, and goes on into the
    // first.
    auto const stroked = gfx::path::stroke(square, dashed(2, {6, 4}, 2));
    EXPECT_TRUE(is_union_of_positive_pieces(stroked));
    // The miter of the corner at the start, and no dash left at its ends.
    // On from 38 to 4 along the perimeter of 40, the start at 0.
    EXPECT_TRUE(gfx::path::hit_test::contains(stroked, FillRule::NonZero, -0.9f, -0.9f));
    // The closing side runs down from 0,10 to the start, so y = 1.5 lies at 38.5 along the
    // perimeter, within the joined dash. The last probe, y = 3, lies at 37 and is in the gap.
    EXPECT_TRUE(gfx::path::hit_test::contains(stroked, FillRule::NonZero, 0, 1.5f));
    EXPECT_TRUE(gfx::path::hit_test::contains(stroked, FillRule::NonZero, 3.5f, 0));
    EXPECT_FALSE(gfx::path::hit_test::contains(stroked, FillRule::NonZero, 5, 0));
    EXPECT_FALSE(gfx::path::hit_test::contains(stroked, FillRule::NonZero, 0, 3));
}

// The dashes of a closed subpath come out in order along it. When the
// pattern ends within a dash, that last dash runs on through the start into
// the first one; otherwise the first dash stays first. Either way the stroke
// is that of its dashes drawn as open subpaths, in that order.
TEST(Stroke, DashesOfAClosedPathComeInOrder)
{
    // Perimeter 40, from the start at (0, 0) along the x axis first.
    auto const square = build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(10, 10); g.line_to(0, 10); g.close(); });
    using Polyline = std::vector<gfx::path::PointF>;
    struct Case {
        char const* name;
        float offset;
        std::vector<Polyline> dashes;
    };
    // At offset 1 the dashes begin at 0, 5, 11, 17, 23, 29 and 35, and the last ends at 39, before
    // the start. At offset 3 only 1 unit is on at first and the later dashes begin at 3, 9 and so
    // on up to 39. The one at 39 takes over the first unit, so the joined dash is listed last and
    // the one at 3 comes first.
    Case const cases[] = {
        {"off from 39 to 41: the first dash stays first", 1,
            {{{0, 0}, {3, 0}}, {{5, 0}, {9, 0}}, {{10, 1}, {10, 5}}, {{10, 7}, {10, 10}, {9, 10}}, {{7, 10}, {3, 10}}, {{1, 10}, {0, 10}, {0, 7}},
                {{0, 5}, {0, 1}}}},
        {"on from 39 to 41: the last dash runs into the first", 3,
            {{{3, 0}, {7, 0}}, {{9, 0}, {10, 0}, {10, 3}}, {{10, 5}, {10, 9}}, {{9, 10}, {5, 10}}, {{3, 10}, {0, 10}, {0, 9}}, {{0, 7}, {0, 3}},
                {{0, 1}, {0, 0}, {1, 0}}}},
    };
    for (auto const& test_case : cases) {
        // Each dash becomes an open subpath that keeps the square's corners within it, so that
        // stroking it makes the same joins there.
        auto const dashes = build([&](auto& g) {
            for (auto const& dash : test_case.dashes) {
                g.move_to(dash.front().x, dash.front().y);
                for (auto const point : std::span(dash).subspan(1))
                    g.line_to(point.x, point.y);
            }
        });
        auto const stroked = gfx::path::stroke(square, dashed(2, {4, 2}, test_case.offset));
        // Both sides come from stroke, so this checks where the dashes are cut and in what order
        // they come. The outlines themselves are pinned down by the exact cases above.
        EXPECT_EQ(describe(stroked), describe(gfx::path::stroke(dashes, style(2)))) << test_case.name;
    }
}

TEST(Stroke, ThePathTypeStrokesIntoANewPathWithoutIdentity)
{
    Path path;
    path.move_to(0, 0);
    path.line_to(10, 0);
    ASSERT_TRUE(path.set_identity(7));
    // An identity stands for one path's contents, so the outline, which has other contents, starts
    // without one, and the source keeps its 7.
    auto const stroked = path.stroke(style(2));
    EXPECT_EQ(describe(stroked.geometry()), ten_unit_quad);
    EXPECT_FALSE(stroked.identity());
    EXPECT_EQ(path.identity(), 7u);
}

namespace {

struct DrawnPath {
    char const* name;
    std::function<void(PathGeometry&)> steps;
};

// Drawn in a box of about 100 by 100 units that drawn_path then doubles. Between them they have
// sharp corners, curves, a loop, arcs, and both open and closed ends, so joins as well as caps
// come into play.
DrawnPath const drawn_paths[] = {
    {"zigzag", [](auto& g) { g.move_to(10, 10); g.line_to(60, 20); g.line_to(30, 50); g.line_to(85, 75); }},
    {"closed triangle", [](auto& g) { g.move_to(10, 10); g.line_to(85, 20); g.line_to(40, 80); g.close(); }},
    {"quad", [](auto& g) { g.move_to(10, 70); g.quad_to(50, -30, 90, 70); }},
    {"s-shaped cubic", [](auto& g) { g.move_to(10, 50); g.cubic_to(30, -10, 70, 110, 90, 50); }},
    {"looping cubic", [](auto& g) { g.move_to(15, 15); g.cubic_to(100, 100, 0, 100, 85, 15); }},
    {"closed circle of arcs", [](auto& g) { g.move_to(20, 50); g.arc_to(false, true, 80, 50, 30, 30, 0); g.arc_to(false, true, 20, 50, 30, 30, 0); g.close(); }},
    {"open elliptic arc", [](auto& g) { g.move_to(50, 15); g.arc_to(true, false, 85, 50, 35, 25, 0.3f); }},
    {"two subpaths, one closed", [](auto& g) {
         g.move_to(10, 10); g.line_to(40, 10); g.quad_to(60, 40, 40, 60); g.close();
         g.move_to(60, 80); g.cubic_to(70, 60, 90, 90, 90, 60); }},
};

// The paths above, twice as large, so that strokes are wide against the
// flattening tolerances of both sides (ours 1/32 of a unit, cairo's 1/10 of a
// pixel).
constexpr float size = 2;
// Pixels for each unit. Our tolerance of 1/32 of a unit is then 1/8 of a pixel, close to cairo's
// 1/10.
constexpr int scale = 4;
// 100 × 2 × 4 = 800 pixels a side. Whatever reaches beyond that is cut off on both canvases alike.
constexpr int canvas_size = 100 * size * scale;

PathGeometry drawn_path(DrawnPath const& drawn)
{
    auto path = build(drawn.steps);
    // Scales the points before any stroking, so the line widths and dash lengths of the tests are
    // in the doubled units and do not grow with the path.
    path.transform({size, 0, 0, size, 0, 0});
    return path;
}

// The stroke's coverage by cairo, and by filling our outline with cairo; the
// area where they differ, in pixels.
struct Comparison {
    // Taken from cairo's stroke, so the tolerance is relative to an area that does not depend on
    // our outline.
    double stroke_area{0};
    // Sums absolute differences, so too much cover in one place cannot make up for too little in
    // another.
    double difference{0};
};

// Draws the same stroke on two canvases of equal size and scale: cairo strokes the path itself on
// one and fills our outline on the other. Cairo's rasterizer does the last step both times, so
// what differs comes from the strokers and their flattening.
Comparison compare_with_cairo(PathGeometry const& path, StrokeStyle const& style)
{
    PathTests::CairoCanvas theirs(canvas_size, canvas_size);
    // Set before the width and the dashes are used, so that cairo reads them in path units, as our
    // stroke does.
    cairo_scale(theirs.cairo(), scale, scale);
    PathTests::add_to_cairo(theirs.cairo(), path);
    cairo_set_line_width(theirs.cairo(), style.width);
    cairo_set_line_cap(theirs.cairo(), style.cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : style.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                                                                         : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(theirs.cairo(), style.join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : style.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                                                                              : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(theirs.cairo(), style.miter_limit);
    // Cairo takes doubles. For a solid style the vector is empty, and a count of 0 turns dashing
    // off.
    std::vector<double> const dashes(style.dash_pattern.begin(), style.dash_pattern.end());
    cairo_set_dash(theirs.cairo(), dashes.data(), static_cast<int>(dashes.size()), style.dash_offset);
    cairo_stroke(theirs.cairo());

    PathTests::CairoCanvas ours(canvas_size, canvas_size);
    cairo_scale(ours.cairo(), scale, scale);
    PathTests::add_to_cairo(ours.cairo(), gfx::path::stroke(path, style));
    // Nonzero winding, as the outline's pieces overlap and must add up to one area.
    cairo_set_fill_rule(ours.cairo(), CAIRO_FILL_RULE_WINDING);
    cairo_fill(ours.cairo());

    auto const expected = theirs.pixels();
    auto const actual = ours.pixels();
    Comparison comparison;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A pixel value from 0 to 255 is the covered part of that pixel, so an edge pixel counts
        // as a fraction.
        comparison.stroke_area += expected[i] / 255.0;
        comparison.difference += std::abs(expected[i] - actual[i]) / 255.0;
    }
    return comparison;
}

}

// Our outline filled by cairo covers what cairo's own stroker covers, within
// 0.5 % of the stroke's area, for every join and cap.
TEST(Stroke, CoversWhatCairoStrokes)
{
    for (auto const& drawn : drawn_paths) {
        auto const path = drawn_path(drawn);
        for (auto const join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
            for (auto const cap : {LineCap::Butt, LineCap::Round, LineCap::Square}) {
                // Width 20 is 80 pixels on the canvas, wide enough for the outer side of a curve
                // and the shape of a join to weigh in the sum.
                auto const comparison = compare_with_cairo(path, style(20, cap, join));
                EXPECT_LE(comparison.difference, comparison.stroke_area * 0.005)
                    << drawn.name << ", join " << static_cast<int>(join) << ", cap " << static_cast<int>(cap) << ": " << comparison.difference << " of " << comparison.stroke_area;
                EXPECT_TRUE(is_union_of_positive_pieces(gfx::path::stroke(path, style(20, cap, join)))) << drawn.name << ", join " << static_cast<int>(join);
            }
        }
    }
}

TEST(Stroke, DashesCoverWhatCairoDashes)
{
    struct Dashes {
        std::initializer_list<float> pattern;
        float offset;
        LineCap cap;
    };
    // Offset 14 starts within the first dash with 26 left, and -61 in a pattern of 70 is the same
    // as 9, with 21 left. At width 16 round and square caps add 8 at each end, so the gaps of 30
    // and 40 stay open.
    Dashes const dash_styles[] = {
        {{50, 30}, 0, LineCap::Butt},
        {{40, 30, 10, 30}, 14, LineCap::Round},
        {{30, 40}, -61, LineCap::Square},
    };
    for (auto const& drawn : drawn_paths) {
        auto const path = drawn_path(drawn);
        for (auto const& dashes : dash_styles) {
            auto const dash_style = dashed(16, dashes.pattern, dashes.offset, dashes.cap);
            auto const comparison = compare_with_cairo(path, dash_style);
            EXPECT_LE(comparison.difference, comparison.stroke_area * 0.005)
                << drawn.name << ", dash offset " << dashes.offset << ": " << comparison.difference << " of " << comparison.stroke_area;
            // Cairo fills overlapping pieces alike whether they wind one way or another, as long
            // as they do not cancel, so the winding is checked apart from the area.
            EXPECT_TRUE(is_union_of_positive_pieces(gfx::path::stroke(path, dash_style))) << drawn.name;
        }
    }
}
