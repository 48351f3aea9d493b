/*
 * Drives the C interface to paths as a foreign caller would, through handles, plain calls and a
 * view of the data. OwnedPath destroys the handle when a test ends, also after a failed ASSERT,
 * and data_of() reads the current view. The tests cover the drawing rules, the view of a path with
 * a non-finite coordinate, and input that is undecodable, empty or an invalid pointer.
 */
#include "PanicExpectation.h"
#include <ZazUri/FFI/Path.h>
#include <ZazUri/SecondHalf/path/encoding.h>
#include <ZazUri/SecondHalf/path/geometry.h>
#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct PathDeleter {
    void operator()(GfxPath* path) const { gfx_path_destroy(path); }
};
using OwnedPath = std::unique_ptr<GfxPath, PathDeleter>;

GfxPathView data_of(GfxPath const* path)
{
    GfxPathView view{};
    gfx_path_get_data(path, &view);
    return view;
}

}

TEST(PathFFI, BuildsWithTheBuilderRules)
{
    OwnedPath path{gfx_path_create()};
    gfx_path_line_to(path.get(), 3, 4);
    gfx_path_quad_to(path.get(), 5, 6, 7, 8);
    gfx_path_cubic_to(path.get(), 1, 1, 2, 2, 3, 3);
    gfx_path_close(path.get());
    gfx_path_move_to(path.get(), 9, 9);
    gfx_path_move_to(path.get(), 10, 10);

    auto const view = data_of(path.get());
    // Copies the data out of the view before gfx_path_clear() below changes the path that it
    // describes.
    std::vector<std::uint8_t> const verbs(view.verbs, view.verbs + view.verb_count);
    std::vector<float> const coordinates(view.points, view.points + 2 * view.point_count);
    EXPECT_EQ(verbs, (std::vector<std::uint8_t>{GFX_PATH_VERB_MOVE, GFX_PATH_VERB_LINE, GFX_PATH_VERB_QUAD, GFX_PATH_VERB_CUBIC, GFX_PATH_VERB_CLOSE, GFX_PATH_VERB_MOVE}));
    // The first line had no Move before it, so one to 0,0 was added. The Move to 9,9 is gone
    // because a second Move followed it directly. Close adds neither a point nor a Move, which
    // leaves 8 points.
    EXPECT_EQ(coordinates, (std::vector<float>{0, 0, 3, 4, 5, 6, 7, 8, 1, 1, 2, 2, 3, 3, 10, 10}));
    EXPECT_EQ(view.weight_count, 0u);
    EXPECT_EQ(view.fill_rule, 0);

    gfx_path_clear(path.get());
    EXPECT_EQ(data_of(path.get()).verb_count, 0u);
}

TEST(PathFFI, ANonFinitePathShowsNoDataButItsFillRule)
{
    gfx::path::PathGeometry even_odd;
    even_odd.move_to(0, 0);
    even_odd.set_fill_rule(gfx::path::FillRule::EvenOdd);
    // The fill rule enters through an encoding of a single Move, so the NaN line then meets a
    // handle that is already even-odd.
    auto const bytes = gfx::path::encoding::encode(even_odd);
    OwnedPath path{gfx_path_create_from_encoding(bytes.data(), bytes.size())};
    gfx_path_line_to(path.get(), std::numeric_limits<float>::quiet_NaN(), 1);

    auto const view = data_of(path.get());
    EXPECT_EQ(view.verb_count, 0u);
    EXPECT_EQ(view.point_count, 0u);
    EXPECT_EQ(view.weight_count, 0u);
    EXPECT_EQ(view.fill_rule, 1);

    gfx_path_clear(path.get());
    EXPECT_EQ(data_of(path.get()).fill_rule, 0) << "clear returns to the empty record";
}

TEST(PathFFI, BytesThatDoNotDecodeGiveAnEmptyRecord)
{
    std::array<std::uint8_t, 3> const garbage{1, 2, 3};
    // A null pointer with length 0 counts as empty input and gives a handle like the garbage does.
    // With a length above 0 it panics, as the last test shows.
    for (auto const& path : {OwnedPath{gfx_path_create_from_encoding(garbage.data(), garbage.size())}, OwnedPath{gfx_path_create_from_encoding(nullptr, 0)}}) {
        ASSERT_NE(path, nullptr);
        auto const view = data_of(path.get());
        EXPECT_EQ(view.verb_count, 0u);
        EXPECT_EQ(view.fill_rule, 0);
    }
    gfx_path_destroy(nullptr);
}

TEST(PathFFI, ANullSliceWithALengthStops)
{
    EXPECT_TRUE(PathTests::stops_with_panic([] { gfx_path_create_from_encoding(nullptr, 5); }, "a non-empty slice from a null pointer"));
}
