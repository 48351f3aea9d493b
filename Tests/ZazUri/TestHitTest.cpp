/*
 * Checks whether points lie inside paths and rounded rectangles. Small tables fix the edge rules:
 * boundaries, open subpaths, both fill rules and NaN. A randomised test then compares contains
 * with cairo_in_fill on curved and self-crossing paths. For that, dense_outline turns a path into
 * fine polylines and is_near drops points so close to them that the two flattenings could rightly
 * disagree. The rounded rectangle tests run the integer and float versions on the same cases and
 * finish with a rectangle that ends beyond the 32-bit range.
 */
#include "CairoPaths.h"
#include "PathTestHelpers.h"
#include <ZazUri/SecondHalf/path/hit_test.h>
#include <ZazUri/SecondHalf/path/path.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

using gfx::geometry::RectI;
using gfx::path::FillRule;
using gfx::path::PathGeometry;
using gfx::path::PointF;
using gfx::path::RectF;
using gfx::path::hit_test::contains;
using gfx::path::hit_test::CornerRadii;
using gfx::path::hit_test::rounded_rect_contains;
using gfx::path::hit_test::rounded_rect_contains_f32;
using PathTests::build;

namespace {

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

// The direction sets the sign of the winding: a square inside another adds to the outer winding
// when drawn the same way and cancels it when drawn the opposite way. Even-odd gives the same
// answer for both.
void square(PathGeometry& g, float from, float to, bool clockwise)
{
    g.move_to(from, from);
    if (clockwise) {
        g.line_to(to, from);
        g.line_to(to, to);
        g.line_to(from, to);
    } else {
        g.line_to(from, to);
        g.line_to(to, to);
        g.line_to(to, from);
    }
    g.close();
}

}

TEST(HitTest, PathContainment)
{
    struct Case {
        char const* name;
        PathGeometry path;
        PointF point;
        bool non_zero;
        bool even_odd;
    };
    // The path has no close, yet points on its left side count as inside, so containment must add
    // the missing edge from (0, 10) to (0, 0).
    auto const open_square = build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(10, 10); g.line_to(0, 10); });
    // In the inner square the winding is 1 + 1 = 2, inside for non-zero and outside for even-odd.
    // In the next path it is 1 - 1 = 0, outside for both.
    auto const same_direction = build([](auto& g) { square(g, 0, 30, true); square(g, 10, 20, true); });
    auto const opposite_directions = build([](auto& g) { square(g, 0, 30, true); square(g, 10, 20, false); });
    // A quad from (0, 0) through (5, 5) back to (10, 0), closed by its chord.
    auto const bump = build([](auto& g) { g.move_to(0, 0); g.quad_to(5, 10, 10, 0); g.close(); });
    auto const there_and_back = build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(0, 0); });
    // A point on a boundary counts as inside, except on a line drawn there and back, which
    // encloses nothing. The point (-1, 5) lies level with the curve's top, so a ray through it
    // touches the curve without crossing it, and that touch must not count as one crossing.
    Case const cases[] = {
        {"inside an open square", open_square, {5, 5}, true, true},
        {"outside it", open_square, {15, 5}, false, false},
        {"on an edge", open_square, {5, 0}, true, true},
        {"on a corner", open_square, {0, 0}, true, true},
        {"on the implicit closing edge", open_square, {0, 5}, true, true},
        {"inside both squares drawn the same way", same_direction, {15, 15}, true, false},
        {"between squares drawn the same way", same_direction, {5, 5}, true, true},
        {"inside both squares drawn opposite ways", opposite_directions, {15, 15}, false, false},
        {"between squares drawn opposite ways", opposite_directions, {5, 5}, true, true},
        {"under a quad", bump, {5, 4.9f}, true, true},
        {"above a quad", bump, {5, 5.1f}, false, false},
        {"on a quad's top", bump, {5, 5}, true, true},
        {"beside a quad on the ray through its top", bump, {-1, 5}, false, false},
        {"on a line drawn there and back", there_and_back, {5, 0}, false, false},
        {"a NaN path holds nothing", build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(not_a_number, 10); }), {5, 1}, false, false},
        {"a NaN point is nowhere", open_square, {not_a_number, 5}, false, false},
        {"no verbs", PathGeometry(), {0, 0}, false, false},
    };
    // Both rules are tried on every row because some points, such as (15, 15) in the squares drawn
    // the same way, are inside under one rule only.
    for (auto const& test_case : cases) {
        EXPECT_EQ(contains(test_case.path, FillRule::NonZero, test_case.point.x, test_case.point.y), test_case.non_zero) << test_case.name;
        EXPECT_EQ(contains(test_case.path, FillRule::EvenOdd, test_case.point.x, test_case.point.y), test_case.even_odd) << test_case.name;
    }
}

namespace {

struct Polyline {
    std::vector<PointF> points;
};

// The outline of a path by its own formulas, cut so finely (512 pieces a
// curve) that it strays less than 2e-4 from these curves; subpaths closed.
std::vector<Polyline> dense_outline(PathGeometry const& path)
{
    using gfx::path::PathVerb;
    std::vector<Polyline> outline;
    for (auto const& segment : path.segments()) {
        auto const& p = segment.points;
        // Filling treats open subpaths as closed, so the previous outline gets its first point
        // again before a new one starts. Without it, is_near would miss points along the implicit
        // edge.
        if (segment.verb == PathVerb::Move) {
            if (!outline.empty())
                outline.back().points.push_back(outline.back().points.front());
            outline.push_back({{p[0]}});
            continue;
        }
        constexpr int pieces = 512;
        // Starts at 1 because the point for t = 0 is already the last one in the outline.
        for (int i = 1; i <= pieces; ++i) {
            double const t = double(i) / pieces;
            double const u = 1 - t;
            // Forms a weighted mean of the control points. For quads and cubics the weights sum to
            // 1 and the division changes nothing but rounding; a conic needs it. With weight 3 at
            // t = 0.5 the weights are 0.25, 1.5 and 0.25, with sum 2.
            auto const mix = [&](auto weights) {
                double x = 0, y = 0, sum = 0;
                for (std::size_t k = 0; k < weights.size(); ++k) {
                    x += weights[k] * p[k].x;
                    y += weights[k] * p[k].y;
                    sum += weights[k];
                }
                return PointF{float(x / sum), float(y / sum)};
            };
            switch (segment.verb) {
            case PathVerb::Line:
            case PathVerb::Close:
                outline.back().points.push_back(p[1]);
                // A straight piece needs its end point only. Setting the counter to its last value
                // ends the loop, which a break inside the switch cannot do.
                i = pieces;
                break;
            case PathVerb::Quad:
                outline.back().points.push_back(mix(std::array{u * u, 2 * t * u, t * t}));
                break;
            case PathVerb::Conic:
                outline.back().points.push_back(mix(std::array{u * u, 2 * segment.weight * t * u, t * t}));
                break;
            case PathVerb::Cubic:
                outline.back().points.push_back(mix(std::array{u * u * u, 3 * t * u * u, 3 * t * t * u, t * t * t}));
                break;
            case PathVerb::Move:
                break;
            }
        }
    }
    // The last subpath has no Move after it to close it, so that happens here; a path without
    // segments has no outline to close.
    if (!outline.empty())
        outline.back().points.push_back(outline.back().points.front());
    return outline;
}

// Measures the distance to the pieces themselves, not to the lines through them, and compares
// squares so that no root is needed.
bool is_near(std::vector<Polyline> const& outline, double x, double y, double distance)
{
    for (auto const& polyline : outline) {
        for (std::size_t i = 1; i < polyline.points.size(); ++i) {
            double const ax = polyline.points[i - 1].x, ay = polyline.points[i - 1].y;
            double const dx = polyline.points[i].x - ax, dy = polyline.points[i].y - ay;
            double const length_squared = dx * dx + dy * dy;
            // The projection is clamped to the piece: from (0, 0) to (10, 0), the point (13, 4)
            // gives 1.3, clamped to 1, and so a distance of 5 from the end. A piece of length 0
            // would divide by zero and is treated as its start point.
            double const t = length_squared > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length_squared, 0.0, 1.0) : 0;
            double const ex = x - ax - t * dx;
            double const ey = y - ay - t * dy;
            if (ex * ex + ey * ey <= distance * distance)
                return true;
        }
    }
    return false;
}

}

// Both rules against cairo_in_fill on random points clear of the outline;
// cairo's flattening strays by at most 4e-4.
TEST(HitTest, ContainsWhatCairoFills)
{
    std::function<void(PathGeometry&)> const paths[] = {
        [](auto& g) { g.move_to(10, 10); g.line_to(90, 20); g.line_to(20, 90); g.line_to(80, 80); g.line_to(50, 5); },
        [](auto& g) { square(g, 5, 95, true); square(g, 20, 80, true); square(g, 35, 65, false); },
        [](auto& g) { g.move_to(10, 50); g.quad_to(50, -40, 90, 50); g.quad_to(50, 140, 10, 50); },
        [](auto& g) { g.move_to(10, 10); g.cubic_to(120, 90, -20, 90, 90, 10); },
        [](auto& g) { g.move_to(50, 10); g.cubic_to(100, 10, 0, 90, 50, 90); g.cubic_to(100, 90, 0, 10, 50, 10); },
        [](auto& g) { g.move_to(20, 50); g.arc_to(false, true, 80, 50, 30, 30, 0); g.arc_to(false, true, 20, 50, 30, 30, 0); g.move_to(30, 50); g.arc_to(true, true, 70, 50, 25, 15, 0.5f); },
        [](auto& g) { g.move_to(0, 50); g.line_to(100, 50); g.quad_to(50, 0, 0, 50); g.move_to(50, 0); g.cubic_to(50, 100, 60, 100, 60, 0); },
        [](auto& g) { g.move_to(10, 10); g.conic_to(90, 10, 90, 90, 3); g.conic_to(10, 90, 10, 10, 0.2f); },
    };
    // The fixed seed makes a failure repeatable with the same standard library. The range reaches
    // past 0 and 100, so points outside the shapes are drawn too.
    std::mt19937 random(106);
    std::uniform_real_distribution<float> coordinate(-5, 105);
    // One pixel is enough because cairo_in_fill looks at the current path and ignores the size of
    // the surface.
    PathTests::CairoCanvas canvas(1, 1);
    auto* cairo = canvas.cairo();
    PathTests::draw_finely(cairo, 4e-4);
    int compared = 0;
    for (auto const& steps : paths) {
        auto const path = build(steps);
        auto const outline = dense_outline(path);
        // Cairo keeps its current path between queries, so the previous shape must be dropped or
        // both would be tested together.
        cairo_new_path(cairo);
        PathTests::add_to_cairo(cairo, path);
        for (int point = 0; point < 1250; ++point) {
            // Two separate statements fix the order of the draws; as arguments of one call, x and
            // y could be drawn either way round.
            float const x = coordinate(random);
            float const y = coordinate(random);
            // The outline strays by less than 2e-4 and cairo by at most 4e-4, together less than
            // 1e-3. Points beyond that distance must get the same answer from both sides.
            if (is_near(outline, x, y, 1e-3))
                continue;
            ++compared;
            // The fill rule is state of the cairo context and not an argument of the query, so it
            // is set before each of the two questions.
            cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_WINDING);
            EXPECT_EQ(contains(path, FillRule::NonZero, x, y), bool(cairo_in_fill(cairo, x, y))) << PathTests::describe(path) << " at " << x << "," << y;
            cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_EVEN_ODD);
            EXPECT_EQ(contains(path, FillRule::EvenOdd, x, y), bool(cairo_in_fill(cairo, x, y))) << PathTests::describe(path) << " at " << x << "," << y;
        }
    }
    // 8 paths with 1250 points make 10000 candidates. Fewer than 100 may be skipped, so a faulty
    // is_near that rejects nearly everything cannot make the test pass.
    EXPECT_GT(compared, 9900);
}

TEST(HitTest, ThePathTypeUsesTheCallersRule)
{
    gfx::path::Path path;
    // The path's own rule is even-odd, yet (5, 5) is inside when the caller asks for non-zero: the
    // winding there is 2. Had the stored rule won, the first expectation would fail.
    path.set_fill_rule(FillRule::EvenOdd);
    path.move_to(0, 0);
    path.line_to(10, 0);
    path.line_to(10, 10);
    path.line_to(0, 10);
    path.close();
    path.move_to(2, 2);
    path.line_to(8, 2);
    path.line_to(8, 8);
    path.line_to(2, 8);
    EXPECT_TRUE(path.contains(FillRule::NonZero, 5, 5));
    EXPECT_FALSE(path.contains(FillRule::EvenOdd, 5, 5));
}

TEST(HitTest, RoundedRectangles)
{
    CornerRadii const fives{{5, 5}, {5, 5}, {5, 5}, {5, 5}};
    struct Case {
        char const* name;
        CornerRadii radii;
        int x;
        int y;
        bool expected;
    };
    // The third pair belongs to the bottom-right corner. For (9, 9) the scaled distances from the
    // ellipse's centre are 4/5 and 2/3, and 0.64 + 0.44 = 1.08 is more than 1, so the point is cut
    // off.
    CornerRadii const only_bottom_right{{0, 0}, {0, 0}, {5, 3}, {0, 0}};
    // A corner needs both radii to be rounded. With one of them 0 there is no ellipse, and a test
    // that divides by the radius would divide by zero.
    CornerRadii const half_rounded_top_left{{5, 0}, {0, 0}, {0, 0}, {0, 0}};
    // With radii of 5 the ellipse's centre is (5, 5): the point (2, 2) gives 0.36 + 0.36 = 0.72
    // and is inside, while (1, 1) gives 0.64 + 0.64 = 1.28 and is cut.
    Case const cases[] = {
        {"the centre", fives, 5, 5, true},
        {"the middle of an edge", fives, 0, 5, true},
        {"inside a corner's ellipse", fives, 2, 2, true},
        {"a cut corner", fives, 0, 0, false},
        {"near a cut corner", fives, 1, 1, false},
        {"the far corner's ellipse", fives, 9, 9, false},
        {"the right edge is outside", fives, 10, 5, false},
        {"only the bottom-right corner is cut", only_bottom_right, 9, 9, false},
        {"the other corners stay square", only_bottom_right, 0, 0, true},
        {"a corner with one radius 0 stays square", half_rounded_top_left, 0, 0, true},
    };
    for (auto const& test_case : cases) {
        EXPECT_EQ(rounded_rect_contains(test_case.radii, RectI{0, 0, 10, 10}, test_case.x, test_case.y), test_case.expected) << test_case.name;
        EXPECT_EQ(rounded_rect_contains_f32(test_case.radii, RectF{0, 0, 10, 10}, float(test_case.x), float(test_case.y)), test_case.expected) << test_case.name;
    }

    // Radii 0 are the plain half-open rectangle.
    CornerRadii const none{};
    for (int y = -2; y <= 12; ++y) {
        for (int x = -2; x <= 12; ++x) {
            bool const plain = x >= 0 && x < 10 && y >= 0 && y < 10;
            EXPECT_EQ(rounded_rect_contains(none, RectI{0, 0, 10, 10}, x, y), plain) << x << "," << y;
            // The float version is asked at pixel centres, which keeps the expected answer: 9.5 is
            // still inside, while -0.5 and 10.5 are outside.
            EXPECT_EQ(rounded_rect_contains_f32(none, RectF{0, 0, 10, 10}, float(x) + 0.5f, float(y) + 0.5f), plain) << x << "," << y;
        }
    }
    EXPECT_FALSE(rounded_rect_contains_f32(fives, RectF{0, 0, 10, 10}, not_a_number, 5));
}

// The right and bottom ends are summed in 64 bits: a rectangle reaching past
// the 32-bit range still holds the points near its end.
TEST(HitTest, RoundedRectangleEndsDoNotOverflow)
{
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    CornerRadii const fives{{5, 5}, {5, 5}, {5, 5}, {5, 5}};
    // The rectangle starts 100 below the largest 32-bit value and is 200 wide, so its end lies 100
    // beyond that value. A 32-bit sum would not hold it.
    RectI const far{max - 100, max - 100, 200, 200};
    EXPECT_TRUE(rounded_rect_contains(CornerRadii{}, far, max - 1, max - 1));
    // This point is 100 across and 50 down from the rectangle's origin, clear of the corners. The
    // next one is the origin itself, which the radius of 5 cuts off, so the corner test works out
    // here as well.
    EXPECT_TRUE(rounded_rect_contains(fives, far, max, max - 50));
    EXPECT_FALSE(rounded_rect_contains(fives, far, max - 100, max - 100));
}
