/*
 * Checks how the Y, U and V planes of a frame are placed in one buffer, and which frames get no
 * layout. Expected offsets and sizes are written out as numbers, so a change in rounding or
 * alignment shows up directly. The last test covers the unpadded plane sizes and the requirement
 * that planes given to YUVData have exactly those sizes.
 */
#include <AK/Try.h>
#include <LibMediaCodecs/VideoFramePlaneLayout.h>
#include <LibMediaCodecs/YUVData.h>
#include <gtest/gtest.h>
#include <string>

using namespace Media;

namespace {

// The view need not end in a null character, so the length is passed along with the pointer.
std::string error_text(Error const& error)
{
    auto view = error.string_literal();
    return {view.characters_without_null_termination(), view.length()};
}

// The first flag halves the chroma width, the second the chroma height; odd sizes round up.
constexpr ChromaSubsampling s_420{true, true};
constexpr ChromaSubsampling s_444{false, false};
constexpr ChromaSubsampling s_422{true, false};

}

TEST(VideoFramePlaneLayout, PlanesStartOn64ByteBoundaries)
{
    struct Case {
        FrameSize size;
        u8 bit_depth;
        ChromaSubsampling subsampling;
        VideoFramePlaneLayout expected;
    };
    // For 17 x 9 at 8 bits with both flags set, Y takes 153 bytes and U starts at 192, the next
    // multiple of 64. Chroma is 9 x 5, so U takes 45 and ends at 237, which puts V at 256. The
    // total, 301, is the end of V and is not rounded up.
    Case const cases[] = {
        {{16, 9}, 8, s_420, {144, 192, 40, 256, 40, 296}},
        {{16, 9}, 10, s_420, {288, 320, 80, 448, 80, 528}},
        {{17, 9}, 8, s_420, {153, 192, 45, 256, 45, 301}},
        // Without subsampling the chroma planes are as wide as the frame.
        {{17, 9}, 8, s_444, {153, 192, 153, 384, 153, 537}},
        {{17, 9}, 8, s_422, {153, 192, 81, 320, 81, 401}},
        // A Y plane that ends on a boundary is followed at once.
        {{16, 8}, 8, s_420, {128, 128, 32, 192, 32, 224}},
        // Depths from 9 bits on take two bytes a sample.
        {{2, 2}, 9, s_420, {8, 64, 2, 128, 2, 130}},
        {{16384, 16384}, 12, s_420, {536870912, 536870912, 134217728, 671088640, 134217728, 805306368}},
        {{32767, 1}, 8, s_444, {32767, 32768, 32767, 65536, 32767, 98303}},
    };
    for (auto const& test : cases) {
        auto layout = MUST(VideoFramePlaneLayout::compute(test.size, test.bit_depth, test.subsampling));
        auto const& expected = test.expected;
        SCOPED_TRACE(testing::Message() << test.size.width << "x" << test.size.height << " at " << int(test.bit_depth));
        EXPECT_EQ(layout.y_size, expected.y_size);
        EXPECT_EQ(layout.u_offset, expected.u_offset);
        EXPECT_EQ(layout.u_size, expected.u_size);
        EXPECT_EQ(layout.v_offset, expected.v_offset);
        EXPECT_EQ(layout.v_size, expected.v_size);
        EXPECT_EQ(layout.total_size, expected.total_size);
    }
}

TEST(VideoFramePlaneLayout, RefusesEmptyOversizedAndBadDepthFrames)
{
    struct Case {
        FrameSize size;
        u8 bit_depth;
        char const* error;
    };
    // In the 32767 x 16385 case both sides are within the side limit, so it is the product that is
    // refused.
    Case const cases[] = {
        // Emptiness is found before the depth is looked at.
        {{0, 0}, 13, "YUVData size is empty"},
        {{-4, 4}, 8, "YUVData size is empty"},
        {{16, 9}, 13, "Invalid YUVData bit depth"},
        {{16, 9}, 0, "Invalid YUVData bit depth"},
        {{32768, 1}, 8, "Video frame is larger than the frame size limit"},
        {{1, 32768}, 8, "Video frame is larger than the frame size limit"},
        {{32767, 32767}, 8, "Video frame is larger than the frame size limit"},
        {{32767, 16385}, 8, "Video frame is larger than the frame size limit"},
        {{0x7fffffff, 0x7fffffff}, 12, "Video frame is larger than the frame size limit"},
    };
    for (auto const& test : cases) {
        auto layout = VideoFramePlaneLayout::compute(test.size, test.bit_depth, s_420);
        ASSERT_TRUE(layout.is_error()) << test.size.width << "x" << test.size.height;
        EXPECT_EQ(error_text(layout.error()), test.error) << test.size.width << "x" << test.size.height;
    }
}

TEST(YUVData, PlaneSizesMustMatchTheComputedOnes)
{
    // The largest possible sizes are computed without overflowing.
    auto largest = MUST(YUVData::compute_plane_sizes({0x7fffffff, 0x7fffffff}, 12, s_420));
    // Half of 0x7fffffff rounds up to 0x40000000, and 12 bits take two bytes, so a chroma plane
    // has 2^61 bytes. The total stays below 2^64 and has no padding between planes.
    EXPECT_EQ(largest.u_size, u64(0x40000000) * 0x40000000 * 2);
    EXPECT_EQ(largest.total_size, largest.y_size + 2 * largest.u_size);

    auto data = MUST(YUVData::create({16, 9}, 8, s_420, {}, {0, 144}, {192, 40}, {256, 40}));
    EXPECT_EQ(data.u().offset, 192u);
    EXPECT_EQ(data.cicp(), CICP{});

    // U is one byte longer than its 8 x 5 samples; nothing else differs from the accepted call
    // above.
    auto mismatch = YUVData::create({16, 9}, 8, s_420, {}, {0, 144}, {192, 41}, {256, 40});
    ASSERT_TRUE(mismatch.is_error());
    EXPECT_EQ(error_text(mismatch.error()), "YUVData plane data size mismatch");
}
