/*
 * Checks how PathGeometry turns an elliptic arc into conics, a line or nothing. Arc bundles the
 * arguments of one call, and draw() makes the call after a Move to the start. Fixed cases compare
 * text, weights or whole geometries. The random test samples the drawn conics with
 * evaluate_conic() and measures them against ExpectedEllipse, which works from the arguments
 * alone, so an error in arc_to cannot slip into the expectation.
 */
#include "PathTestHelpers.h"
#include <ZazUri/SecondHalf/path/geometry.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>

using gfx::path::PathGeometry;
using gfx::path::PathVerb;
using gfx::path::PointF;
using PathTests::describe;

namespace {

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

// The cases fill this by position, so the order of the fields matters. The rotation is in radians,
// as its use in std::cos shows.
struct Arc {
    PointF start;
    PointF end;
    float radius_x;
    float radius_y;
    float rotation;
    bool large_arc;
    bool sweep;
};

PathGeometry draw(Arc const& arc)
{
    PathGeometry geometry;
    geometry.move_to(arc.start.x, arc.start.y);
    geometry.arc_to(arc.large_arc, arc.sweep, arc.end.x, arc.end.y, arc.radius_x, arc.radius_y, arc.rotation);
    return geometry;
}

struct Vector2 {
    double x;
    double y;
};

// The ellipse through both end points found geometrically: in the frame
// where it is the unit circle, its centre lies on the chord's perpendicular
// bisector; radii too small for the chord grow until it is a diameter. Of the
// two centres, the one whose arc in the sweep direction is larger than half a
// turn exactly when large_arc is set.
struct ExpectedEllipse {
    // Needs radii other than 0 and two different end points: the radii are divisors in
    // to_unit_frame(), and half the chord's length is a divisor below.
    explicit ExpectedEllipse(Arc const& arc)
        : cosine(std::cos(double{arc.rotation}))
        , sine(std::sin(double{arc.rotation}))
        , radius_x(std::fabs(double{arc.radius_x}))
        , radius_y(std::fabs(double{arc.radius_y}))
    {
        auto const a = to_unit_frame(arc.start);
        auto const b = to_unit_frame(arc.end);
        Vector2 const middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
        Vector2 const half_chord{(b.x - a.x) / 2, (b.y - a.y) / 2};
        double const half_length = std::hypot(half_chord.x, half_chord.y);
        scale = std::max(1.0, half_length);
        // The centre lies sqrt(scale² - half_length²) from the chord's middle. Dividing by
        // half_length makes this a factor for half_chord, which has that length. With half_length
        // 0.6 and scale 1 the distance is 0.8 and the factor 1.333, and 0.6 * 1.333 is 0.8 again.
        // When the chord sets the scale, the factor is 0 and the centre is the middle.
        double const offset = std::sqrt(std::max(0.0, scale * scale - half_length * half_length)) / half_length;
        Vector2 const normal{-half_chord.y * offset, half_chord.x * offset};
        for (double const side : {1.0, -1.0}) {
            centre = {middle.x + side * normal.x, middle.y + side * normal.y};
            // angle_of() reads centre, so the candidate must be stored first. The difference of
            // two atan2 results may point the wrong way round; one full turn corrects it. From 3.0
            // to -3.0 the span is -6.0, which for a positive sweep becomes 0.283.
            double span = angle_of(b) - angle_of(a);
            if (arc.sweep && span < 0)
                span += 2 * std::numbers::pi;
            if (!arc.sweep && span > 0)
                span -= 2 * std::numbers::pi;
            // At half_length 1 or more both candidates are the same point and the span is half a
            // turn, so comparing it with pi would be decided by rounding; the first candidate is
            // taken instead.
            if ((std::fabs(span) > std::numbers::pi) == arc.large_arc || half_length >= 1) {
                expected_span = span;
                break;
            }
        }
    }

    // In the frame where the ellipse's axes are the coordinate axes and its
    // radii are 1.
    Vector2 to_unit_frame(PointF point) const
    {
        double const x = cosine * point.x + sine * point.y;
        double const y = -sine * point.x + cosine * point.y;
        return {x / radius_x, y / radius_y};
    }
    // Relative distance from the ellipse: 0 on it, positive outside, negative inside. Dividing by
    // scale accounts for radii that had to grow.
    double radial_error(PointF point) const
    {
        auto const unit = to_unit_frame(point);
        return std::hypot(unit.x - centre.x, unit.y - centre.y) / scale - 1;
    }
    double angle_of(Vector2 unit) const { return std::atan2(unit.y - centre.y, unit.x - centre.x); }
    double angle_of(PointF point) const { return angle_of(to_unit_frame(point)); }

    double cosine;
    double sine;
    double radius_x;
    double radius_y;
    double scale{1};
    // In the unit frame, not in path coordinates. The constructor overwrites it for each side it
    // tries and leaves it at the one it accepts.
    Vector2 centre{};
    double expected_span{0};
};

// A conic is a weighted quadratic curve divided by the sum of its weights. For 0,0 to 1,-1 with
// control 0,-1, weight 0.7071 and t 0.5, the parts are 0.25, 0.3536 and 0.25 with sum 0.8536,
// giving 0.293,-0.707, which is at distance 1 from the centre 1,0.
PointF evaluate_conic(PointF from, PointF control, PointF to, double weight, double t)
{
    double const a = (1 - t) * (1 - t);
    double const b = 2 * weight * t * (1 - t);
    double const c = t * t;
    double const denominator = a + b + c;
    return {static_cast<float>((a * from.x + b * control.x + c * to.x) / denominator), static_cast<float>((a * from.y + b * control.y + c * to.y) / denominator)};
}

}

TEST(PathArc, HalfCircleIsTwoQuarterConics)
{
    Arc const arc{{0, 0}, {2, 0}, 1, 1, 0, false, true};
    auto const geometry = draw(arc);
    EXPECT_EQ(describe(geometry), "M0,0 K0.707107:0,-1 1,-1 K0.707107:2,-1 2,0");
    // A circular conic has the cosine of half its angle as weight: a quarter turn gives cos 45° =
    // 0.7071.
    EXPECT_EQ(geometry.weights()[0], 0.70710677f);
    EXPECT_EQ(geometry.weights()[1], 0.70710677f);
    // The last point must be the caller's end point bit for bit, not a computed neighbour.
    // Comparing bits also tells 0 from -0, which == does not.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(geometry.points().back().x), std::bit_cast<std::uint32_t>(2.0f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(geometry.points().back().y), std::bit_cast<std::uint32_t>(0.0f));

    auto other_way = arc;
    other_way.sweep = false;
    EXPECT_EQ(describe(draw(other_way)), "M0,0 K0.707107:0,1 1,1 K0.707107:2,1 2,0");
}

TEST(PathArc, RadiiTooSmallGrowToReachTheEnd)
{
    // The chord is 2 long and a radius of 0.5 spans only 1, so both radii double and the result
    // must equal the arc of radius 1.
    EXPECT_EQ(draw({{0, 0}, {2, 0}, 0.5f, 0.5f, 0, false, true}), draw({{0, 0}, {2, 0}, 1, 1, 0, false, true}));
    EXPECT_EQ(draw({{0, 0}, {2, 0}, -1, 1, 0, false, true}), draw({{0, 0}, {2, 0}, 1, 1, 0, false, true})) << "radii count by size";
}

TEST(PathArc, DegenerateArcs)
{
    struct Case {
        char const* name;
        Arc arc;
        char const* expected;
    };
    Case const cases[] = {
        {"radius x 0 is a line", {{0, 0}, {2, 0}, 0, 1, 0, false, true}, "M0,0 L2,0"},
        {"radius y 0 is a line", {{0, 0}, {2, 0}, 1, 0, 0, false, true}, "M0,0 L2,0"},
        {"an end at the start is a zero-length line", {{3, 4}, {3, 4}, 1, 1, 0, true, true}, "M3,4 L3,4"},
        {"a NaN radius adds nothing", {{0, 0}, {2, 0}, not_a_number, 1, 0, false, true}, "M0,0"},
        {"an infinite end adds nothing", {{0, 0}, {std::numeric_limits<float>::infinity(), 0}, 1, 1, 0, false, true}, "M0,0"},
        {"a NaN rotation adds nothing", {{0, 0}, {2, 0}, 1, 1, not_a_number, false, true}, "M0,0"},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(describe(draw(test_case.arc)), test_case.expected) << test_case.name;

    // Without a Move before it, the geometry starts at the origin. Path differs here: its first
    // arc only starts a subpath at the arc's end.
    PathGeometry from_nothing;
    from_nothing.arc_to(false, true, 2, 0, 0, 0, 0);
    EXPECT_EQ(describe(from_nothing), "M0,0 L2,0");
}

TEST(PathArc, PiecesAreAtMostAThirdOfATurn)
{
    // A chord of √3 on the unit circle spans 120° (the float just below √3,
    // so a hair less).
    auto const third = draw({{0, 0}, {1.7320508f, 0}, 1, 1, 0, false, true});
    // One Move and one conic: 120° still fits in a single piece, with weight cos 60° = 0.5. The
    // half turn below exceeds it and needs two.
    EXPECT_EQ(third.verbs().size(), 2u);
    EXPECT_EQ(third.weights()[0], 0.5f);
    EXPECT_EQ(draw({{0, 0}, {2, 0}, 1, 1, 0, true, true}).weights().size(), 2u);
}

// Arcs of every kind: each conic, evaluated at 17 parameters, lies on the
// ellipse through the end points, and the conics together sweep the expected
// angle in the expected direction.
TEST(PathArc, ConicsLieOnTheEllipse)
{
    std::mt19937 random(108);
    std::uniform_real_distribution<float> coordinate(-10, 10);
    // Chords reach about 28 while radii start at 1, so the rounds can meet both radii that fit and
    // radii that must grow.
    std::uniform_real_distribution<float> radius(1, 20);
    std::uniform_real_distribution<float> rotation(-7, 7);
    for (int round = 0; round < 1000; ++round) {
        Arc const arc{{coordinate(random), coordinate(random)}, {coordinate(random), coordinate(random)}, radius(random), radius(random),
            rotation(random), random() % 2 == 0, random() % 2 == 0};
        auto const geometry = draw(arc);
        ExpectedEllipse const ellipse(arc);
        ASSERT_FALSE(geometry.weights().empty());

        double swept = 0;
        for (auto const& segment : geometry.segments()) {
            if (segment.verb == PathVerb::Move)
                continue;
            ASSERT_EQ(segment.verb, PathVerb::Conic);
            auto previous = segment.points[0];
            for (int k = 0; k <= 16; ++k) {
                auto const point = evaluate_conic(segment.points[0], segment.points[1], segment.points[2], segment.weight, k / 16.0);
                ASSERT_LT(std::fabs(ellipse.radial_error(point)), 1e-5) << "round " << round << ", t = " << k / 16.0;
                auto step = ellipse.angle_of(point) - ellipse.angle_of(previous);
                // Brings the step into the range from -pi to pi, so that crossing the atan2 seam
                // does not count as a full turn: from 3.1 to -3.1 the raw step is -6.2 and the
                // true one 0.083. This works because neighbouring samples are far less than half a
                // turn apart.
                step = std::remainder(step, 2 * std::numbers::pi);
                ASSERT_TRUE(arc.sweep ? step >= -1e-6 : step <= 1e-6) << "round " << round;
                swept += step;
                previous = point;
            }
        }
        ASSERT_NEAR(swept, ellipse.expected_span, 1e-4) << "round " << round;
    }
}
