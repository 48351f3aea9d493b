/*
 * Checks lengths, positions at a distance and samples along paths, first on shapes with lengths
 * known by hand and then on curves, some measured against cairo. Paths come from build(), whose
 * callback issues the drawing calls. Contours splits a path into ContourMeasure objects holding
 * segments and length entries, while the measure functions take a whole path and let distance run
 * on from one contour to the next. The Path type offers the same three measurements as methods.
 */
#include "CairoPaths.h"
#include "PathTestHelpers.h"
#include <ZazUri/SecondHalf/path/measure.h>
#include <ZazUri/SecondHalf/path/path.h>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>

using gfx::path::ContourMeasure;
using gfx::path::Contours;
using gfx::path::CurveSegment;
using gfx::path::DistanceSample;
using gfx::path::PathGeometry;
using gfx::path::PointD;
using gfx::path::PointF;
using PathTests::build;
namespace measure = gfx::path::measure;

namespace {

// One such coordinate makes the whole path measure as if it were empty: length 0, no position and
// no samples.
constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

// Uses EXPECT because a fatal assertion cannot leave a function that returns a value. With no
// contour the caller gets an empty one, and its own checks fail next.
ContourMeasure only_contour(PathGeometry const& geometry)
{
    Contours contours(geometry);
    auto contour = contours.next();
    EXPECT_TRUE(contour.has_value());
    EXPECT_FALSE(contours.next().has_value());
    return contour ? std::move(*contour) : ContourMeasure();
}

// The contours measure 5 and 10, so the second one begins at distance 5 and the total is 15.
PathGeometry const two_lines = build([](auto& g) { g.move_to(0, 0); g.line_to(3, 4); g.move_to(10, 10); g.line_to(10, 20); });
PathGeometry const ten_unit_line = build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); });

// A circle of radius 10 as four quarter conics.
PathGeometry circle()
{
    return build([](auto& g) {
        // The cosine of 45 degrees: with this weight, and the control point on the corner of the
        // surrounding square, a conic is an exact quarter circle.
        float const w = std::numbers::sqrt2_v<float> / 2;
        g.move_to(10, 0);
        g.conic_to(10, 10, 0, 10, w);
        g.conic_to(-10, 10, -10, 0, w);
        g.conic_to(-10, -10, 0, -10, w);
        g.conic_to(10, -10, 10, 0, w);
        g.close();
    });
}

}

TEST(Measure, LengthEntriesAndSubdivision)
{
    // A line needs a single entry that covers t from 0 to 1; the sides 3 and 4 give the cumulative
    // length 5.
    auto const line = only_contour(build([](auto& g) { g.move_to(0, 0); g.line_to(3, 4); }));
    ASSERT_EQ(line.entries().size(), 1u);
    auto const entry = line.entries()[0];
    EXPECT_EQ(entry.segment_index, 0u);
    EXPECT_EQ(entry.t0, 0);
    EXPECT_EQ(entry.t1, 1);
    EXPECT_EQ(entry.cumulative, 5);

    auto const quad = only_contour(build([](auto& g) { g.move_to(0, 0); g.quad_to(50, 100, 100, 0); }));
    EXPECT_EQ(quad.entries().size(), 40u);
    EXPECT_EQ(quad.segments()[0].subdivision_count(), 40u);

    struct Case {
        char const* name;
        // Built from kind, weight and points; the weight matters for conics and is 1 for the other
        // kinds here.
        CurveSegment segment;
        unsigned expected;
    };
    // The counts fit a stray of at most 1/32 from the chords. The quad's second difference is 200
    // long, and the square root of 8 * 200 is 40. A conic weight of 4 doubles that to 80. The
    // cubic's differences are 100 and 200; the larger gives the square root of 24 * 200, about
    // 69.3, rounded up to 70.
    Case const cases[] = {
        {"a line", CurveSegment::line({0, 0}, {1e6, 0}), 1},
        {"a straight quad", {CurveSegment::Kind::Quad, 1, {PointD{0, 0}, {1, 1}, {2, 2}}}, 1},
        {"a conic counts a weight above 1", {CurveSegment::Kind::Conic, 4, {PointD{0, 0}, {50, 100}, {100, 0}}}, 80},
        {"a conic counts a weight below 1 as 1", {CurveSegment::Kind::Conic, 0.5, {PointD{0, 0}, {50, 100}, {100, 0}}}, 40},
        {"a NaN weight counts as 1", {CurveSegment::Kind::Conic, std::nan(""), {PointD{0, 0}, {50, 100}, {100, 0}}}, 40},
        {"a cubic takes the larger second difference", {CurveSegment::Kind::Cubic, 1, {PointD{0, 0}, {0, 0}, {0, 100}, {0, 0}}}, 70},
        {"at most 4096 pieces", {CurveSegment::Kind::Quad, 1, {PointD{0, 0}, {1e30, 1e30}, {0, 1}}}, 4096},
        {"an infinite weight is the most", {CurveSegment::Kind::Conic, INFINITY, {PointD{0, 0}, {1, 1}, {2, 0}}}, 4096},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(test_case.segment.subdivision_count(), test_case.expected) << test_case.name;
}

TEST(Measure, PositionsAlongPaths)
{
    struct Case {
        char const* name;
        PathGeometry path;
        float distance;
        PointF position;
        PointF tangent;
    };
    auto const lone_move = build([](auto& g) { g.move_to(4, 2); });
    // Distances below 0 stop at the start and those past the end stop at the last point. In
    // two_lines, 12 leaves 7 for the second contour, hence (10, 17), while exactly 5 still belongs
    // to the first. The triangle's sides 3 and 4 leave 3 of 10 for the closing edge, which leads
    // from (3, 4) to (1.2, 1.6).
    Case const cases[] = {
        {"before the start", ten_unit_line, -3, {0, 0}, {1, 0}},
        {"past the end", ten_unit_line, 100, {10, 0}, {1, 0}},
        {"in the second contour", two_lines, 12, {10, 17}, {0, 1}},
        {"at the end of the first contour", two_lines, 5, {3, 4}, {0.6f, 0.8f}},
        {"past every contour", two_lines, 1000, {10, 20}, {0, 1}},
        {"NaN runs past every contour", two_lines, not_a_number, {10, 20}, {0, 1}},
        {"a lone move", lone_move, 7, {4, 2}, {0, 0}},
        {"the closing edge of a triangle", build([](auto& g) { g.move_to(0, 0); g.line_to(3, 0); g.line_to(3, 4); g.close(); }), 10, {1.2f, 1.6f}, {-0.6f, -0.8f}},
        {"a degenerate start is skipped", build([](auto& g) { g.move_to(0, 0); g.line_to(0, 0); g.move_to(5, 5); g.line_to(5, 6); }), 0.5f, {5, 5.5f}, {0, 1}},
    };
    for (auto const& test_case : cases) {
        auto const found = measure::position_at_distance(test_case.path, test_case.distance);
        // Stops the test when nothing was found, since the result is dereferenced below.
        ASSERT_TRUE(found) << test_case.name;
        EXPECT_NEAR(found->position.x, test_case.position.x, 1e-5) << test_case.name;
        EXPECT_NEAR(found->position.y, test_case.position.y, 1e-5) << test_case.name;
        EXPECT_NEAR(found->tangent.x, test_case.tangent.x, 1e-6) << test_case.name;
        EXPECT_NEAR(found->tangent.y, test_case.tangent.y, 1e-6) << test_case.name;
    }
    // These paths have no point to offer, unlike a lone move, which yields its point with a zero
    // tangent.
    EXPECT_FALSE(measure::position_at_distance(PathGeometry(), 0));
    EXPECT_FALSE(measure::position_at_distance(build([](auto& g) { g.move_to(0, 0); g.line_to(not_a_number, 1); }), 0));
}

TEST(Measure, TotalLengths)
{
    struct Case {
        char const* name;
        PathGeometry path;
        double expected;
        // Multiplied by the expected length, so 0 demands an exact result; the straight cases can
        // meet that because their sides are whole numbers.
        double relative_tolerance;
    };
    // Chords straying 1/32 from a circle of radius 10 would fall short by about 1e-3 of its
    // length, so a tolerance of 1e-6 needs more than adding up chords.
    Case const cases[] = {
        {"two contours", two_lines, 15, 0},
        {"a lone move", build([](auto& g) { g.move_to(4, 2); }), 0, 0},
        {"a closed triangle measures its closing edge", build([](auto& g) { g.move_to(0, 0); g.line_to(3, 0); g.line_to(3, 4); g.close(); }), 12, 0},
        {"a circle of four conics", circle(), 20 * std::numbers::pi, 1e-6},
        {"a half circle by arc", build([](auto& g) { g.move_to(0, 0); g.arc_to(false, true, 200, 0, 100, 100, 0); }), 100 * std::numbers::pi, 1e-6},
        {"a NaN coordinate", build([](auto& g) { g.move_to(0, 0); g.line_to(not_a_number, 1); }), 0, 0},
        {"no verbs", PathGeometry(), 0, 0},
    };
    for (auto const& test_case : cases)
        EXPECT_NEAR(measure::total_length(test_case.path), test_case.expected, test_case.expected * test_case.relative_tolerance) << test_case.name;
}

// Random quadratics and cubics measured against cairo's flattening at a
// tolerance of 1e-4.
TEST(Measure, CurveLengthsMatchCairoFlattening)
{
    std::mt19937 random(50);
    std::uniform_real_distribution<float> coordinate(-100, 100);
    // One pixel is enough, as cairo only flattens paths here and paints nothing.
    PathTests::CairoCanvas canvas(1, 1);
    auto* cairo = canvas.cairo();
    PathTests::draw_finely(cairo, 1e-4);
    for (int round = 0; round < 200; ++round) {
        auto const path = build([&](auto& g) {
            g.move_to(coordinate(random), coordinate(random));
            // Even rounds draw a quadratic and odd rounds a cubic, 100 of each.
            if (round % 2 == 0)
                g.quad_to(coordinate(random), coordinate(random), coordinate(random), coordinate(random));
            else
                g.cubic_to(coordinate(random), coordinate(random), coordinate(random), coordinate(random), coordinate(random), coordinate(random));
        });
        // Drops the path of the previous round, which would otherwise be measured again.
        cairo_new_path(cairo);
        PathTests::add_to_cairo(cairo, path);
        // Returns a copy with curves replaced by lines; it must be freed with
        // cairo_path_destroy().
        auto* flat = cairo_copy_path_flat(cairo);
        double cairo_length = 0;
        double last_x = 0;
        double last_y = 0;
        // An element is a header followed by its points, and the header's length counts both, so
        // adding it leads to the next header.
        for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
            // The point follows the header. A close element has none, so this reading relies on
            // the paths here never closing.
            auto const* point = &flat->data[i + 1].point;
            // A move adds no length but still sets the last point below, where the next line
            // starts.
            if (flat->data[i].header.type == CAIRO_PATH_LINE_TO)
                cairo_length += std::hypot(point->x - last_x, point->y - last_y);
            last_x = point->x;
            last_y = point->y;
        }
        cairo_path_destroy(flat);
        EXPECT_NEAR(measure::total_length(path), cairo_length, cairo_length * 1e-3) << PathTests::describe(path);
    }
}

// The samples of a curve run along it in order of distance; each lies where
// the path is at its distance, and the curve strays less than 1/32 from the
// chord between neighbours.
TEST(Measure, SamplesFollowTheCurve)
{
    PathGeometry const paths[] = {
        circle(),
        build([](auto& g) { g.move_to(0, 0); g.cubic_to(300, 0, -200, 100, 100, 100); g.line_to(0, 150); }),
        build([](auto& g) { g.move_to(0, 0); g.quad_to(500, 500, 1000, 0); g.move_to(0, 10); g.line_to(0, 20); }),
    };
    for (auto const& path : paths) {
        auto const samples = measure::sample_by_distance(path);
        ASSERT_GE(samples.size(), 2u);
        // The last sample must reach the end of the path, whatever the number of samples.
        EXPECT_NEAR(samples.back().distance, measure::total_length(path), 1e-3);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            auto const& previous = samples[i - 1];
            auto const& sample = samples[i];
            EXPECT_GE(sample.distance, previous.distance);
            auto const at = measure::position_at_distance(path, sample.distance);
            ASSERT_TRUE(at);
            // A step of 0 means a vertex repeated for a new direction or a jump to another
            // contour; there is no stretch of curve between the two samples to check.
            double const step = sample.distance - previous.distance;
            if (step == 0)
                continue;
            EXPECT_NEAR(std::hypot(sample.tangent_x, sample.tangent_y), 1, 1e-6);
            auto const middle = measure::position_at_distance(path, (previous.distance + sample.distance) / 2);
            // Compares the point halfway by distance with the middle of the chord. A shift along
            // the chord counts as well, so the limit below allows 1e-3 more than 1/32.
            double const stray = std::hypot(middle->position.x - (previous.x + sample.x) / 2, middle->position.y - (previous.y + sample.y) / 2);
            EXPECT_LE(stray, 0.03125 + 1e-3) << "between samples " << i - 1 << " and " << i << " of " << PathTests::describe(path);
        }
    }
}

TEST(Measure, SamplesOfSimplePaths)
{
    struct Case {
        char const* name;
        PathGeometry path;
        std::vector<DistanceSample> expected;
    };
    // A sample lists x, y, distance and the tangent's x and y. After the move to (9, 9) the
    // distance is still 5 but the tangent is already that of the new line, which ends at distance
    // 6.
    Case const cases[] = {
        {"a line", ten_unit_line, {{0, 0, 0, 1, 0}, {10, 0, 10, 1, 0}}},
        {"a corner repeats the vertex with the new direction",
            build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(10, 5); }),
            {{0, 0, 0, 1, 0}, {10, 0, 10, 1, 0}, {10, 0, 10, 0, 1}, {10, 5, 15, 0, 1}}},
        {"a straight continuation does not", build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(12, 0); }),
            {{0, 0, 0, 1, 0}, {10, 0, 10, 1, 0}, {12, 0, 12, 1, 0}}},
        {"a move keeps the distance", build([](auto& g) { g.move_to(0, 0); g.line_to(3, 4); g.move_to(9, 9); g.line_to(9, 10); }),
            {{0, 0, 0, 0.6f, 0.8f}, {3, 4, 5, 0.6f, 0.8f}, {9, 9, 5, 0, 1}, {9, 10, 6, 0, 1}}},
        {"a lone move", build([](auto& g) { g.move_to(4, 2); }), {{4, 2, 0, 0, 0}}},
        {"a NaN coordinate", build([](auto& g) { g.move_to(0, 0); g.line_to(not_a_number, 0); }), {}},
    };
    // Compares exactly, so tangents such as 0.6f and 0.8f must come out as the nearest floats.
    auto const equal = [](DistanceSample const& a, DistanceSample const& b) {
        return a.x == b.x && a.y == b.y && a.distance == b.distance && a.tangent_x == b.tangent_x && a.tangent_y == b.tangent_y;
    };
    for (auto const& test_case : cases) {
        auto const samples = measure::sample_by_distance(test_case.path);
        // Must stop on a mismatch, since the loop uses the same index for both lists.
        ASSERT_EQ(samples.size(), test_case.expected.size()) << test_case.name;
        for (std::size_t i = 0; i < samples.size(); ++i)
            EXPECT_TRUE(equal(samples[i], test_case.expected[i])) << test_case.name << ", sample " << i << ": " << samples[i].x << "," << samples[i].y << " at " << samples[i].distance;
    }
}

// A segment whose coordinates are too coarse for the 1/32 tolerance spends
// its whole refinement budget, and no more.
TEST(Measure, RefinementStopsAtItsBudget)
{
    // Close to the largest float, about 3.4e38: the width of 6e38 would overflow in single
    // precision. Neighbouring floats here lie about 2e31 apart, so no refinement can reach 1/32.
    auto const huge = build([](auto& g) { g.move_to(-3e38f, 0); g.quad_to(0, 3e38f, 3e38f, 0); });
    auto const samples = measure::sample_by_distance(huge);
    // The move, 4096 subdivision points and at most 4096 - 4096 refinements.
    EXPECT_EQ(samples.size(), 1u + 4096u);
    auto const long_line = build([](auto& g) { g.move_to(-3e38f, -1e38f); g.line_to(3e38f, 1e38f); });
    // A line starts as one piece and so has 4096 - 1 refinements left, besides its two end points.
    EXPECT_LE(measure::sample_by_distance(long_line).size(), 2u + 4095u);
}

TEST(Measure, ThePathTypeMeasures)
{
    gfx::path::Path path;
    path.move_to(0, 0);
    path.line_to(3, 4);
    EXPECT_EQ(path.total_length(), 5);
    // Half of the length 5 is the middle of the line, (1.5, 2).
    EXPECT_EQ(path.position_at_distance(2.5f)->position.x, 1.5f);
    EXPECT_EQ(path.sample_by_distance().size(), 2u);
}
