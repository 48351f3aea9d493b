/*
 * Exercises the path record through building, finiteness, bounds, equality, appending,
 * transforming and walking segments. The table tests run a few builder steps through build and
 * compare text, so one string checks verbs, points and weights together. Three rules recur: a Move
 * directly after a Move replaces it, drawing after a Close restarts at the last Move's point, and
 * the finiteness flag matches the stored points. Two tests use random paths, one checked against
 * cairo and one against recomputed values.
 */
#include "PanicExpectation.h"
#include "PathTestHelpers.h"
#include <ZazUri/SecondHalf/path/geometry.h>
#include <array>
#include <cairo.h>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using gfx::path::AffineTransform;
using gfx::path::FillRule;
using gfx::path::PathGeometry;
using gfx::path::PathVerb;
using gfx::path::PointF;
using gfx::path::RectF;
using PathTests::build;
using PathTests::describe;

namespace {

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The last Move's point found the slow way, by walking the verbs from the
// start.
PointF last_move_point_by_walking(PathGeometry const& geometry)
{
    PointF found;
    std::size_t point = 0;
    // point is the index of the current verb's first point, so it is read before the verb's own
    // count is added. For M1,1 L2,2 Z M5,5 it runs 0, 1, 2, 2, because a Close holds no point, and
    // found ends as 5,5. Without a Move the result is a default PointF.
    for (auto const verb : geometry.verbs()) {
        if (verb == PathVerb::Move)
            found = geometry.points()[point];
        point += gfx::path::point_count_of(verb);
    }
    return found;
}

}

TEST(PathGeometry, BuilderKeepsTheRecordWellFormed)
{
    struct Case {
        char const* name;
        std::function<void(PathGeometry&)> steps;
        char const* expected;
    };
    // The expected text has one letter per verb, then its points; K is a conic with its weight
    // before the colon. Drawing needs an open subpath, so on an empty record or after a Close the
    // builder first adds a Move: M1,1 L2,2 Z and then line_to(5, 5) gains M1,1 L5,5.
    Case const cases[] = {
        {"two moves leave one", [](auto& g) { g.move_to(1, 2); g.move_to(3, 4); }, "M3,4"},
        {"a line on an empty record starts at the origin", [](auto& g) { g.line_to(3, 4); }, "M0,0 L3,4"},
        {"a quad on an empty record starts at the origin", [](auto& g) { g.quad_to(1, 2, 3, 4); }, "M0,0 Q1,2 3,4"},
        {"drawing after a close restarts at the last move",
            [](auto& g) { g.move_to(1, 1); g.line_to(2, 2); g.close(); g.line_to(5, 5); }, "M1,1 L2,2 Z M1,1 L5,5"},
        {"a cubic after a close restarts at the last move",
            [](auto& g) { g.move_to(1, 1); g.line_to(2, 2); g.close(); g.cubic_to(3, 3, 4, 4, 5, 5); }, "M1,1 L2,2 Z M1,1 C3,3 4,4 5,5"},
        {"the last move is the latest subpath's",
            [](auto& g) { g.move_to(1, 1); g.line_to(2, 2); g.close(); g.move_to(5, 5); g.line_to(6, 6); g.close(); g.line_to(7, 7); },
            "M1,1 L2,2 Z M5,5 L6,6 Z M5,5 L7,7"},
        {"a replaced move after a close is the last move",
            [](auto& g) { g.move_to(1, 1); g.line_to(2, 2); g.close(); g.move_to(5, 5); g.move_to(6, 6); g.close(); g.line_to(9, 9); },
            "M1,1 L2,2 Z M6,6 Z M6,6 L9,9"},
        {"close on an empty record does nothing", [](auto& g) { g.close(); }, ""},
        {"two closes add one", [](auto& g) { g.move_to(1, 1); g.line_to(2, 2); g.close(); g.close(); }, "M1,1 L2,2 Z"},
        {"a close right after a move is kept", [](auto& g) { g.move_to(1, 1); g.close(); }, "M1,1 Z"},
        {"a conic of weight 1 is a quad", [](auto& g) { g.move_to(0, 0); g.conic_to(1, 2, 3, 4, 1); }, "M0,0 Q1,2 3,4"},
        {"a conic keeps its weight", [](auto& g) { g.move_to(0, 0); g.conic_to(1, 2, 3, 4, 0.5f); }, "M0,0 K0.5:1,2 3,4"},
        {"a conic's weight is not checked", [](auto& g) { g.conic_to(1, 2, 3, 4, -2); }, "M0,0 K-2:1,2 3,4"},
    };
    for (auto const& test_case : cases) {
        auto const geometry = build(test_case.steps);
        EXPECT_EQ(describe(geometry), test_case.expected) << test_case.name;
        EXPECT_TRUE(geometry.all_finite()) << test_case.name;
        EXPECT_FALSE(geometry.has_subpath_start()) << test_case.name << ": the builder leaves the subpath start alone";
    }
}

TEST(PathGeometry, FinitenessFollowsTheStoredPoints)
{
    // The second move overwrites the first, so the NaN is no longer stored. A flag that could only
    // ever turn false would fail here.
    EXPECT_TRUE(build([](auto& g) { g.move_to(not_a_number, 0); g.move_to(1, 1); }).all_finite());
    EXPECT_FALSE(build([](auto& g) { g.move_to(0, 0); g.line_to(infinity, 1); }).all_finite());
    EXPECT_FALSE(build([](auto& g) { g.move_to(0, 0); g.line_to(1, 1); g.move_to(0, -infinity); }).all_finite());
    EXPECT_TRUE(build([](auto& g) { g.move_to(0, 0); g.line_to(1, 1); g.move_to(0, not_a_number); g.move_to(2, 2); }).all_finite());
    // Weights do not take part.
    EXPECT_TRUE(build([](auto& g) { g.conic_to(1, 1, 2, 2, not_a_number); }).all_finite());
    EXPECT_TRUE(build([](auto& g) { g.line_to(not_a_number, 1); g.clear(); }).all_finite());
}

TEST(PathGeometry, Bounds)
{
    struct Case {
        char const* name;
        std::function<void(PathGeometry&)> steps;
        RectF expected;
    };
    // RectF holds x, y, width and height. Over the cubic's four points x runs from -3 to 4 and y
    // from -1 to 7, which gives {-3, -1, 7, 8}, the box of the control points and not of the
    // curve. One NaN gives the default rectangle, even with finite points after it.
    Case const cases[] = {
        {"empty", [](auto&) {}, {}},
        {"a single move", [](auto& g) { g.move_to(5, 5); }, {5, 5, 0, 0}},
        {"a trailing move is left out", [](auto& g) { g.move_to(0, 0); g.line_to(2, 4); g.move_to(9, 9); }, {0, 0, 2, 4}},
        {"control points count", [](auto& g) { g.move_to(0, 0); g.cubic_to(-3, 7, 4, -1, 1, 1); }, {-3, -1, 7, 8}},
        {"a NaN anywhere", [](auto& g) { g.move_to(0, 0); g.line_to(2, not_a_number); g.line_to(5, 5); }, {}},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(build(test_case.steps).bounds(), test_case.expected) << test_case.name;
}

// Polylines with integer coordinates, which cairo's fixed-point paths hold
// exactly; every subpath draws at least one line, so both sides see the same
// points.
TEST(PathGeometry, BoundsOfPolylinesMatchCairo)
{
    std::mt19937 random(49);
    std::uniform_int_distribution<int> coordinate(-1000, 1000);
    std::uniform_int_distribution<int> count(1, 6);
    // A cairo context needs a target, but path extents ignore the surface's size, so one pixel is
    // enough.
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    for (int round = 0; round < 200; ++round) {
        auto* cairo = cairo_create(surface);
        PathGeometry geometry;
        for (int subpath = count(random); subpath > 0; --subpath) {
            auto const x = coordinate(random);
            auto const y = coordinate(random);
            geometry.move_to(x, y);
            cairo_move_to(cairo, x, y);
            for (int line = count(random); line > 0; --line) {
                auto const lx = coordinate(random);
                auto const ly = coordinate(random);
                geometry.line_to(lx, ly);
                cairo_line_to(cairo, lx, ly);
            }
            if (random() % 2) {
                geometry.close();
                cairo_close_path(cairo);
            }
        }
        double x1, y1, x2, y2;
        cairo_path_extents(cairo, &x1, &y1, &x2, &y2);
        cairo_destroy(cairo);
        // cairo reports two corners, while RectF wants an origin and a size. The values are whole
        // numbers and the sizes at most 2000, so narrowing to float loses nothing and exact
        // equality holds.
        EXPECT_EQ(geometry.bounds(), (RectF{float(x1), float(y1), float(x2 - x1), float(y2 - y1)})) << describe(geometry);
    }
    cairo_surface_destroy(surface);
}

TEST(PathGeometry, EqualityComparesBitsAndFillRule)
{
    auto const line = [](float x) { return build([x](auto& g) { g.move_to(0, 0); g.line_to(x, 1); }); };
    EXPECT_EQ(line(1), line(1));
    // Zero and minus zero are equal as floats but differ in the sign bit, so the records differ.
    // The next line is the reverse: NaN is unequal to itself as a float, but the same bits make
    // equal records.
    EXPECT_NE(line(0.0f), line(-0.0f));
    EXPECT_EQ(line(not_a_number), line(not_a_number));
    EXPECT_NE(line(1), build([](auto& g) { g.move_to(0, 0); g.quad_to(1, 1, 1, 1); }));
    EXPECT_NE(build([](auto& g) { g.conic_to(1, 1, 2, 2, 0.5f); }), build([](auto& g) { g.conic_to(1, 1, 2, 2, 0.25f); }));

    auto even_odd = line(1);
    even_odd.set_fill_rule(FillRule::EvenOdd);
    EXPECT_NE(even_odd, line(1));
    // The subpath start is not compared.
    auto canvas = build([](auto& g) { g.canvas_move_to(0, 0); g.canvas_line_to(1, 1); });
    EXPECT_EQ(canvas, line(1));
}

TEST(PathGeometry, AppendTakesOverVerbsAndSubpathStart)
{
    // The trailing move to 3,3 is there to be replaced: the Move that opens the appended record
    // takes its place, so the text has no M3,3.
    auto target = build([](auto& g) { g.move_to(1, 1); g.line_to(2, 2); g.move_to(3, 3); });
    auto const other = build([](auto& g) { g.canvas_move_to(5, 5); g.canvas_line_to(6, 6); g.close(); });
    target.set_fill_rule(FillRule::EvenOdd);
    target.append(other);
    EXPECT_EQ(describe(target), "M1,1 L2,2 M5,5 L6,6 Z");
    EXPECT_EQ(target.fill_rule(), FillRule::EvenOdd);
    EXPECT_TRUE(target.has_subpath_start());
    EXPECT_EQ(target.subpath_start().x, 5);
    target.line_to(7, 7);
    EXPECT_EQ(describe(target), "M1,1 L2,2 M5,5 L6,6 Z M5,5 L7,7");

    auto self = build([](auto& g) { g.move_to(1, 1); g.line_to(2, 2); g.close(); });
    // Source and target are the same object here, so append has to cope with its input growing
    // while it is copied.
    self.append(self);
    EXPECT_EQ(describe(self), "M1,1 L2,2 Z M1,1 L2,2 Z");
}

TEST(PathGeometry, AppendingANonFiniteRecordAddsNoVerbsButItsSubpathStart)
{
    auto target = build([](auto& g) { g.move_to(1, 1); g.line_to(2, 2); });
    // canvas_move_to sets the subpath start to 9,9 before the NaN makes the record non-finite.
    // Append then leaves out even the finite Move but takes the start over, so the target's
    // subpath start matches none of its points.
    auto const not_finite = build([](auto& g) { g.canvas_move_to(9, 9); g.canvas_line_to(not_a_number, 1); });
    target.append(not_finite);
    EXPECT_EQ(describe(target), "M1,1 L2,2");
    EXPECT_TRUE(target.all_finite());
    EXPECT_TRUE(target.has_subpath_start());
    EXPECT_EQ(target.subpath_start().x, 9);
}

TEST(PathGeometry, AppendTransformedMapsTheViewsPoints)
{
    auto target = build([](auto& g) { g.move_to(1, 1); g.line_to(2, 2); g.close(); g.move_to(4, 4); });
    auto const glyph = build([](auto& g) { g.move_to(0, 0); g.conic_to(1, 0, 1, 1, 0.5f); g.close(); });
    // The transform maps x to 2x + 10 and y to 3y + 20, so the conic's points 1,0 and 1,1 become
    // 12,20 and 12,23. The weight stays as it is, and the trailing move to 4,4 gives way to the
    // mapped Move.
    target.append_transformed(glyph.view(), AffineTransform{2, 0, 0, 3, 10, 20});
    EXPECT_EQ(describe(target), "M1,1 L2,2 Z M10,20 K0.5:12,20 12,23 Z");
    target.line_to(0, 0);
    EXPECT_EQ(describe(target), "M1,1 L2,2 Z M10,20 K0.5:12,20 12,23 Z M10,20 L0,0");

    auto overflowing = build([](auto& g) { g.move_to(0, 0); });
    // Glyph and matrix are both finite, but x = 1 maps to 3e38 + 3e38, past the float maximum of
    // about 3.4e38, and becomes infinity. Unlike append with a non-finite record, this stores the
    // points and the flag turns false.
    overflowing.append_transformed(glyph.view(), AffineTransform{3e38f, 0, 0, 1, 3e38f, 0});
    EXPECT_FALSE(overflowing.all_finite());

    auto unchanged = target;
    unchanged.append_transformed(PathGeometry().view(), AffineTransform{});
    EXPECT_EQ(unchanged, target);
}

TEST(PathGeometry, AViewWhoseCountsDisagreeIsRefusedBeforeItIsRead)
{
    auto const glyph = build([](auto& g) { g.move_to(0, 0); g.line_to(1, 1); });
    // Two Lines need two points, as the glyph's Move and Line do, so the counts fit and just the
    // leading Move is lacking.
    std::array<std::uint8_t, 2> const line_first{GFX_PATH_VERB_LINE, GFX_PATH_VERB_LINE};
    std::array<std::uint8_t, 2> const unknown{GFX_PATH_VERB_MOVE, 9};
    auto const with = [&](auto change) {
        auto view = glyph.view();
        change(view);
        return view;
    };
    GfxPathView const views[] = {
        with([](auto& v) { v.point_count = 7; }),
        with([](auto& v) { v.weight_count = 1; }),
        with([&](auto& v) { v.verbs = line_first.data(); }),
        with([&](auto& v) { v.verbs = unknown.data(); }),
        with([](auto& v) { v.points = nullptr; }),
    };
    for (auto const& view : views) {
        // With null points the counts still agree with the verbs, so that view stops at a
        // different check and the expected message differs.
        EXPECT_TRUE(PathTests::stops_with_panic([&] { PathGeometry().append_transformed(view, AffineTransform{}); },
            view.points ? "a path view's counts agree with its verbs" : "a non-empty slice from a null pointer"));
    }
}

TEST(PathGeometry, TransformedMapsPointsAndSubpathStart)
{
    auto const original = build([](auto& g) { g.canvas_move_to(1, 2); g.canvas_line_to(3, 4); });
    // x becomes y + 10 and y becomes x, so 1,2 goes to 12,1 and 3,4 to 14,3. The subpath start has
    // to go through the same mapping as the points.
    AffineTransform const swap_and_shift{0, 1, 1, 0, 10, 0};
    auto const moved = original.transformed(swap_and_shift);
    EXPECT_EQ(describe(moved), "M12,1 L14,3");
    EXPECT_EQ(moved.subpath_start().x, 12);
    EXPECT_EQ(moved.subpath_start().y, 1);
    EXPECT_EQ(describe(original), "M1,2 L3,4");

    auto in_place = original;
    in_place.transform(AffineTransform{infinity, 0, 0, 1, 0, 0});
    EXPECT_FALSE(in_place.all_finite());
    // This matrix would set the x of a finite point to 0, so the flag has to follow the mapped
    // points and not the finite matrix.
    in_place.transform(AffineTransform{0, 0, 0, 1, 0, 0});
    EXPECT_FALSE(in_place.all_finite()) << "0 × infinity stays NaN";
}

TEST(PathGeometry, FromPartsStartsAtTheLastMove)
{
    // The points are shared out in verb order: 1,1 to the first Move, 2,2 to the Line, none to the
    // Close, 5,6 to the second Move and the last two to the conic, which also takes the weight.
    auto const geometry = PathGeometry::from_parts({PathVerb::Move, PathVerb::Line, PathVerb::Close, PathVerb::Move, PathVerb::Conic},
        {{1, 1}, {2, 2}, {5, 6}, {7, 7}, {8, 8}}, {0.5f}, FillRule::EvenOdd);
    EXPECT_TRUE(geometry.has_subpath_start());
    EXPECT_EQ(geometry.subpath_start().x, 5);
    EXPECT_EQ(geometry.subpath_start().y, 6);
    EXPECT_EQ(geometry.fill_rule(), FillRule::EvenOdd);
    EXPECT_FALSE(PathGeometry::from_parts({}, {}, {}, FillRule::NonZero).has_subpath_start());
    EXPECT_TRUE(PathTests::stops_with_panic([] { PathGeometry::from_parts({PathVerb::Move}, {}, {}, FillRule::NonZero); },
        "the parts of a path geometry agree with its verbs"));
}

TEST(PathGeometry, SegmentsWalkTheVerbs)
{
    struct Case {
        char const* name;
        std::function<void(PathGeometry&)> steps;
        char const* expected;
    };
    // A segment carries its own start point: L 1,1 4,5 is a line from the current point, and Z 4,5
    // 1,1 is the closing line back to the subpath's Move. In the last case the second M 1,1 is the
    // Move that the builder added after the Close.
    Case const cases[] = {
        {"move, line, close", [](auto& g) { g.move_to(1, 1); g.line_to(4, 5); g.close(); }, "M 1,1 L 1,1 4,5 Z 4,5 1,1"},
        {"a trailing move yields nothing", [](auto& g) { g.move_to(1, 1); g.line_to(4, 5); g.move_to(9, 9); }, "M 1,1 L 1,1 4,5"},
        {"a lone move yields nothing", [](auto& g) { g.move_to(1, 1); }, ""},
        {"curves start at the current point",
            [](auto& g) { g.move_to(0, 0); g.quad_to(1, 1, 2, 0); g.conic_to(3, 1, 4, 0, 2); g.cubic_to(5, 1, 6, 1, 7, 0); },
            "M 0,0 Q 0,0 1,1 2,0 K2 2,0 3,1 4,0 C 4,0 5,1 6,1 7,0"},
        {"a close returns to the subpath start",
            [](auto& g) { g.move_to(1, 1); g.line_to(2, 2); g.close(); g.line_to(3, 3); },
            "M 1,1 L 1,1 2,2 Z 2,2 1,1 M 1,1 L 1,1 3,3"},
    };
    for (auto const& test_case : cases) {
        std::ostringstream text;
        auto const geometry = build(test_case.steps);
        for (auto const& segment : geometry.segments()) {
            // tellp is 0 while nothing is written, which keeps a space from the front. The letters
            // follow the numeric order of the PathVerb values, so reordering the enum means
            // changing this string too.
            text << (text.tellp() ? " " : "") << "MLQKCZ"[static_cast<int>(segment.verb)];
            if (segment.verb == PathVerb::Conic)
                text << segment.weight;
            for (auto const point : segment.used_points())
                text << ' ' << point.x << ',' << point.y;
        }
        EXPECT_EQ(text.str(), test_case.expected) << test_case.name;
    }
}

TEST(PathGeometry, SegmentQueries)
{
    using gfx::path::Segment;
    Segment const line{PathVerb::Line, 1, {{{1, 2}, {3, 4}}}};
    EXPECT_EQ(line.end_point().x, 3);
    EXPECT_FALSE(line.is_degenerate());
    EXPECT_TRUE((Segment{PathVerb::Cubic, 1, {{{1, 2}, {1, 2}, {1, 2}, {1, 2}}}}.is_degenerate()));
    EXPECT_FALSE((Segment{PathVerb::Quad, 1, {{{1, 2}, {1, 2}, {1, 2.5f}}}}.is_degenerate()));
    // NaN compares unequal to itself, so two points with the same NaN do not count as coinciding.
    EXPECT_FALSE((Segment{PathVerb::Line, 1, {{{not_a_number, 2}, {not_a_number, 2}}}}.is_degenerate()));
}

// Any mix of the builder's operations keeps the invariants: counts agree with
// the verbs, a Move comes first and after each Close, the finiteness flag is
// exact, and drawing after a Close starts at the last Move's point.
TEST(PathGeometry, RandomBuildsKeepTheInvariants)
{
    std::mt19937 random(4949);
    std::uniform_int_distribution<int> operation(0, 10);
    std::uniform_int_distribution<int> small(-4, 4);
    // About one coordinate in 50 is NaN, so finite and non-finite records both come up, and a
    // later move can replace a NaN Move and turn the flag back.
    auto const coordinate = [&] { return random() % 50 == 0 ? not_a_number : float(small(random)); };
    auto const piece = build([](auto& g) { g.move_to(7, 7); g.conic_to(8, 8, 9, 7, 0.5f); g.close(); });

    for (int round = 0; round < 300; ++round) {
        PathGeometry geometry;
        for (int step = 0; step < 25; ++step) {
            switch (operation(random)) {
            case 0:
            case 1:
                geometry.move_to(coordinate(), coordinate());
                break;
            case 2:
            case 3:
                geometry.line_to(coordinate(), coordinate());
                break;
            case 4:
                geometry.quad_to(coordinate(), coordinate(), coordinate(), coordinate());
                break;
            case 5:
                geometry.conic_to(coordinate(), coordinate(), coordinate(), coordinate(), random() % 2 ? 1.0f : 0.5f);
                break;
            case 6:
                geometry.cubic_to(coordinate(), coordinate(), coordinate(), coordinate(), coordinate(), coordinate());
                break;
            case 7:
            case 8:
                geometry.close();
                break;
            case 9:
                geometry.append(piece);
                break;
            case 10:
                geometry.append_transformed(piece.view(), AffineTransform{1, 0, 0, 1, float(small(random)), 0});
                break;
            }
            auto const verbs = geometry.verbs();
            // count_verbs works on raw bytes, and passing verbs.size() as their number relies on
            // PathVerb being one byte wide.
            std::span const bytes{reinterpret_cast<std::uint8_t const*>(verbs.data()), verbs.size()};
            auto const counts = gfx::path::count_verbs(bytes);
            ASSERT_TRUE(counts) << describe(geometry);
            ASSERT_EQ(counts->points, geometry.points().size());
            ASSERT_EQ(counts->conics, geometry.weights().size());
            bool const finite = std::all_of(geometry.points().begin(), geometry.points().end(), [](PointF p) { return std::isfinite(p.x) && std::isfinite(p.y); });
            ASSERT_EQ(geometry.all_finite(), finite) << describe(geometry);
            if (!verbs.empty() && verbs.back() == PathVerb::Close) {
                // A copy is drawn on so that the probe does not change the path being built. After
                // a Close, line_to adds a Move and a Line, one point each, so the second point
                // from the end is the restart point.
                auto drawn = geometry;
                drawn.line_to(100, 100);
                auto const restart = drawn.points()[drawn.points().size() - 2];
                auto const expected = last_move_point_by_walking(geometry);
                // The restart point may hold a NaN, which would fail an ordinary comparison even
                // when copied correctly, so the 64 bits of both floats are compared.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(restart), std::bit_cast<std::uint64_t>(expected)) << describe(geometry);
            }
        }
    }
}
