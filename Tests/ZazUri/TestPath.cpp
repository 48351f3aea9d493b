/*
 * Checks how Path behaves as an editable value: drawing, its write-once identity, copying,
 * transforming and the encoded form. The drawing cases run their steps through build(), turn the
 * geometry into text with describe() and compare that with an expected string. The identity has
 * tests of its own, because it takes no part in equality and so would not show up in a comparison
 * of paths.
 */
#include "PathTestHelpers.h"
#include <ZazUri/SecondHalf/path/path.h>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

using gfx::path::AffineTransform;
using gfx::path::FillRule;
using gfx::path::Path;
using PathTests::describe;

namespace {

// Runs the steps on a newly constructed path, so a case's first call meets a path without a
// subpath; that is the state in which line_to(4, 5) gives only M4,5.
Path build(std::function<void(Path&)> const& steps)
{
    Path path;
    steps(path);
    return path;
}

std::string debug_text(Path const& path)
{
    std::ostringstream text;
    text << path;
    return text.str();
}

}

TEST(Path, DrawsLikeACanvas)
{
    struct Case {
        char const* name;
        std::function<void(Path&)> steps;
        char const* expected;
    };
    // In the append case the Move to 9,9 has drawn nothing when the other path arrives, so the
    // result holds only the appended M1,1 L2,2.
    Case const cases[] = {
        {"a line on a new path only starts a subpath", [](auto& p) { p.line_to(4, 5); }, "M4,5"},
        {"a second line draws", [](auto& p) { p.line_to(4, 5); p.line_to(6, 7); }, "M4,5 L6,7"},
        {"a quad starts at its control point", [](auto& p) { p.quad_to(1, 2, 3, 4); }, "M1,2 Q1,2 3,4"},
        {"a cubic starts at its first control point", [](auto& p) { p.cubic_to(1, 2, 3, 4, 5, 6); }, "M1,2 C1,2 3,4 5,6"},
        {"close on a new path does nothing", [](auto& p) { p.close(); }, ""},
        {"close ends in a move to the start", [](auto& p) { p.move_to(0, 0); p.line_to(1, 0); p.close(); }, "M0,0 L1,0 Z M0,0"},
        {"a second close closes the empty subpath at the start", [](auto& p) { p.move_to(0, 0); p.line_to(1, 0); p.close(); p.close(); }, "M0,0 L1,0 Z M0,0 Z M0,0"},
        {"drawing goes on from the closed start",
            [](auto& p) { p.move_to(2, 2); p.line_to(3, 2); p.close(); p.line_to(2, 5); }, "M2,2 L3,2 Z M2,2 L2,5"},
        {"an arc on a new path only starts a subpath", [](auto& p) { p.arc_to(false, true, 2, 0, 1); }, "M2,0"},
        {"an elliptic arc on a new path only starts a subpath", [](auto& p) { p.elliptic_arc_to(true, false, 3, 1, 1, 2, 0.5f); }, "M3,1"},
        {"an arc with a subpath draws", [](auto& p) { p.move_to(0, 0); p.arc_to(false, true, 2, 0, 0); }, "M0,0 L2,0"},
        {"append keeps the target's open start", [](auto& p) { p.move_to(9, 9); p.append(build([](auto& q) { q.move_to(1, 1); q.line_to(2, 2); })); }, "M1,1 L2,2"},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(describe(build(test_case.steps).geometry()), test_case.expected) << test_case.name;
}

TEST(Path, EveryEditDiscardsTheIdentity)
{
    auto const other = build([](auto& p) { p.move_to(1, 1); p.line_to(2, 2); });
    struct Case {
        char const* name;
        std::function<void(Path&)> edit;
    };
    Case const edits[] = {
        {"move_to", [](auto& p) { p.move_to(1, 1); }},
        {"line_to", [](auto& p) { p.line_to(1, 1); }},
        {"quad_to", [](auto& p) { p.quad_to(1, 1, 2, 2); }},
        {"cubic_to", [](auto& p) { p.cubic_to(1, 1, 2, 2, 3, 3); }},
        {"close", [](auto& p) { p.close(); }},
        {"elliptic_arc_to", [](auto& p) { p.elliptic_arc_to(false, false, 5, 5, 1, 1, 0); }},
        {"arc_to", [](auto& p) { p.arc_to(false, false, 5, 5, 1); }},
        {"append", [&](auto& p) { p.append(other); }},
        {"set_fill_rule", [](auto& p) { p.set_fill_rule(FillRule::EvenOdd); }},
    };
    for (auto const& test_case : edits) {
        // Each edit needs a fresh copy, since the edit before it has changed its path and dropped
        // the identity.
        auto path = other;
        EXPECT_FALSE(path.identity()) << "a copy starts without one";
        // The identity must be there before the edit, or its absence afterwards would prove
        // nothing. The refused 8 must leave 7 in place.
        ASSERT_TRUE(path.set_identity(7));
        EXPECT_FALSE(path.set_identity(8)) << "written once";
        EXPECT_EQ(path.identity(), 7u);
        test_case.edit(path);
        EXPECT_FALSE(path.identity()) << test_case.name;
    }
}

TEST(Path, NewPathsStartWithoutAnIdentity)
{
    auto path = build([](auto& p) { p.move_to(1, 1); p.line_to(2, 2); });
    // With 3 set on the source, the assignment, copy, transform and decode below each have an
    // identity that they could wrongly take over.
    path.set_identity(3);
    Path assigned;
    assigned = path;
    EXPECT_FALSE(assigned.identity());
    EXPECT_FALSE(Path(path).identity());
    EXPECT_FALSE(path.transformed(AffineTransform{}).identity());
    EXPECT_FALSE(Path::decode(path.encode()).identity());
    EXPECT_EQ(Path::decode(path.encode()), path) << "the identity is not compared";
    EXPECT_EQ(debug_text(path), "Path { identity: 3 }");
    EXPECT_EQ(debug_text(Path()), "Path { identity: none }");
}

TEST(Path, WholePathOperations)
{
    auto path = build([](auto& p) { p.move_to(1, 2); p.line_to(3, 6); p.move_to(9, 9); });
    path.set_fill_rule(FillRule::EvenOdd);
    // The last Move, to 9,9, draws nothing and stays out of the bounds: x runs from 1 to 3 and y
    // from 2 to 6, so width is 2 and height 4. The transform below still shifts that Move, to
    // 19,9.
    EXPECT_EQ(path.bounds(), (gfx::path::RectF{1, 2, 2, 4}));
    EXPECT_EQ(describe(path.transformed(AffineTransform{1, 0, 0, 1, 10, 0}).geometry()), "M11,2 L13,6 M19,9");
    auto const view = path.view();
    EXPECT_EQ(view.verb_count, 3u);
    EXPECT_EQ(view.point_count, 3u);
    // points is a flat run of floats, two to a point, while point_count counts points: index 3 is
    // the y of the second point.
    EXPECT_EQ(view.points[3], 6);
    EXPECT_EQ(view.fill_rule, 1);

    EXPECT_EQ(Path::decode(path.encode()), path);
    // Bytes that cannot be decoded give an empty path with the NonZero rule, not an error that the
    // caller could test for.
    auto const garbage = Path::decode(std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_TRUE(garbage.geometry().is_empty());
    EXPECT_EQ(garbage.geometry().fill_rule(), FillRule::NonZero);
}
