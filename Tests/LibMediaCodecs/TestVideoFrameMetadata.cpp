#include <LibMediaCodecs/VideoFrameMetadata.h>
#include <gtest/gtest.h>

using namespace Media;

static VideoFrameMetadata valid_metadata()
{
    VideoFrameMetadata metadata;
    metadata.duration = Duration::from_milliseconds(40);
    metadata.size = {1920, 1080};
    metadata.bit_depth = 10;
    metadata.subsampling = {true, true};
    metadata.color.cicp = {9, 16, 9, 0};
    return metadata;
}

TEST(VideoFrameMetadata, ValidityRule)
{
    struct Case {
        char const* change;
        void (*apply)(VideoFrameMetadata&);
        bool valid;
    };
    Case const cases[] = {
        {"none", [](auto&) {}, true},
        {"duration -1 ns", [](auto& m) { m.duration = Duration(-1, 999999999); }, false},
        {"duration 0", [](auto& m) { m.duration = {}; }, true},
        {"timestamp -1 ns", [](auto& m) { m.timestamp = Duration(-1, 999999999); }, true},
        {"bit depth 9", [](auto& m) { m.bit_depth = 9; }, false},
        {"bit depth 12", [](auto& m) { m.bit_depth = 12; }, true},
        {"bit depth 16", [](auto& m) { m.bit_depth = 16; }, false},
        {"width 0", [](auto& m) { m.size.width = 0; }, false},
        {"height -1", [](auto& m) { m.size.height = -1; }, false},
        {"32767 x 1", [](auto& m) { m.size = {32767, 1}; }, true},
        {"32768 x 1", [](auto& m) { m.size = {32768, 1}; }, false},
        {"16384 x 16384", [](auto& m) { m.size = {16384, 16384}; }, true},
        {"32767 x 32767", [](auto& m) { m.size = {32767, 32767}; }, false},
        {"range 3", [](auto& m) { m.color.cicp.range = 3; }, false},
        {"unspecified colour", [](auto& m) { m.color.cicp = {}; }, true},
        // HDR metadata plays no part in validity.
        {"mastering display", [](auto& m) { m.color.mastering_display = MasteringDisplay{.red_x = -1}; }, true},
    };
    for (auto const& test : cases) {
        auto metadata = valid_metadata();
        test.apply(metadata);
        EXPECT_EQ(metadata.is_valid(), test.valid) << test.change;
    }
}

TEST(CICP, CodePointsInTheirValidSets)
{
    auto valid_values = [](u8 CICP::*field) {
        u64 bits[4]{};
        for (unsigned value = 0; value < 256; ++value) {
            CICP cicp;
            cicp.*field = static_cast<u8>(value);
            if (cicp.is_valid())
                bits[value / 64] |= u64(1) << (value % 64);
        }
        EXPECT_EQ(bits[1] | bits[2] | bits[3], 0u);
        return bits[0];
    };
    auto set_of = [](std::initializer_list<int> values) {
        u64 bits = 0;
        for (int value : values)
            bits |= u64(1) << value;
        return bits;
    };
    EXPECT_EQ(valid_values(&CICP::color_primaries), set_of({1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 22}));
    EXPECT_EQ(valid_values(&CICP::transfer_characteristics), set_of({1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(valid_values(&CICP::matrix_coefficients), set_of({0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(valid_values(&CICP::range), set_of({0, 1, 2}));
}
