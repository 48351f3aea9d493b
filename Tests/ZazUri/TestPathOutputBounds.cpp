// Stroking and sampling a path that may come from another process: past a
// fixed number of output verbs or samples they give up with an empty result,
// instead of taking memory without limit.

#include "MallocBackedAllocator.h"
#include "PathTestHelpers.h"
#include <ZazUri/SecondHalf/path/encoding.h>
#include <ZazUri/SecondHalf/path/measure.h>
#include <ZazUri/SecondHalf/path/path.h>
#include <ZazUri/SecondHalf/path/stroke.h>
#include <gtest/gtest.h>

using gfx::path::LineCap;
using gfx::path::Path;
using gfx::path::PathGeometry;
using gfx::path::StrokeStyle;
using PathTests::build;
using PathTests::describe;

namespace {

StrokeStyle style(float width, LineCap cap = LineCap::Butt)
{
    StrokeStyle style;
    style.width = width;
    style.cap = cap;
    return style;
}

// Short lines side by side, each its own subpath.
PathGeometry separate_lines(std::size_t count)
{
    return build([=](auto& g) {
        for (std::size_t i = 0; i < count; ++i) {
            g.move_to(0, 4.0f * static_cast<float>(i));
            g.line_to(1, 4.0f * static_cast<float>(i));
        }
    });
}

// One subpath of unit steps along the x axis.
PathGeometry unit_steps(std::size_t count)
{
    return build([=](auto& g) {
        g.move_to(0, 0);
        for (std::size_t i = 1; i <= count; ++i)
            g.line_to(static_cast<float>(i), 0);
    });
}

}

// 1000 cubics whose control points lie a million units away encode in 25 KB
// and ask for the most pieces a curve is cut into, 4096 each: stroked, some
// twenty million verbs; sampled, four million samples.
TEST(PathOutputBounds, SteepCubicsFromAnotherProcessFailCleanlyInLittleMemory)
{
    auto const steep = build([](auto& g) {
        g.move_to(0, 0);
        for (int i = 0; i < 1000; ++i) {
            float const side = i % 2 ? 1e6f : -1e6f;
            g.cubic_to(1e6f, side, -1e6f, -side, static_cast<float>(i + 1), 0);
        }
    });
    auto const encoded = gfx::path::encoding::encode(steep);
    EXPECT_LT(encoded.size(), 26'000u);
    auto const path = Path::decode(encoded);
    ASSERT_EQ(path.geometry(), steep);

    constexpr std::size_t memory_ceiling = 100 * 1024 * 1024;
    MallocBackedAllocator::take_peak_bytes();
    EXPECT_TRUE(path.stroke(style(2)).geometry().is_empty());
    EXPECT_LT(MallocBackedAllocator::take_peak_bytes(), memory_ceiling);
    EXPECT_TRUE(path.sample_by_distance().empty());
    EXPECT_LT(MallocBackedAllocator::take_peak_bytes(), memory_ceiling);
}

// A line with round caps strokes into 17 verbs: its quadrilateral and two
// circles.
TEST(PathOutputBounds, StrokingGivesUpPastItsVerbBound)
{
    std::size_t const fitting = gfx::path::max_stroke_verbs / 17;
    auto const at_the_bound = gfx::path::stroke(separate_lines(fitting), style(2, LineCap::Round));
    EXPECT_EQ(at_the_bound.verbs().size(), fitting * 17);
    EXPECT_TRUE(gfx::path::stroke(separate_lines(fitting + 1), style(2, LineCap::Round)).is_empty());
}

// A sparse pattern draws one short dash whatever the path's length, so only
// the flattened path's size decides.
TEST(PathOutputBounds, StrokingGivesUpOnAPathThatFlattensPastItsVertexBound)
{
    auto one_dash = style(2);
    one_dash.dash_pattern = {1, 1e9f};
    std::size_t const steps = gfx::path::max_flattened_vertices - 1;
    auto const at_the_bound = gfx::path::stroke(unit_steps(steps), one_dash);
    EXPECT_EQ(describe(at_the_bound), "M0,-1 L1,-1 L1,1 L0,1 Z");
    EXPECT_TRUE(gfx::path::stroke(unit_steps(steps + 1), one_dash).is_empty());
}

// Each unit step of a straight line adds the sample at its end to the one
// at the start.
TEST(PathOutputBounds, SamplingGivesUpPastItsSampleBound)
{
    std::size_t const steps = gfx::path::measure::max_distance_samples - 1;
    auto const at_the_bound = gfx::path::measure::sample_by_distance(unit_steps(steps));
    ASSERT_EQ(at_the_bound.size(), gfx::path::measure::max_distance_samples);
    EXPECT_EQ(at_the_bound.back().distance, static_cast<float>(steps));
    EXPECT_TRUE(gfx::path::measure::sample_by_distance(unit_steps(steps + 1)).empty());
}
