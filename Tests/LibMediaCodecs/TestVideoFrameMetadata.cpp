/*
 * Pins down which frame descriptions are valid, which colour code points are accepted, and how a
 * description travels as bytes. The validity test applies one change at a time to a known good
 * description and compares the verdict. The decoding test does the same one level lower: it
 * overwrites bytes of one encoded record and compares the resulting error text. Its offsets hold
 * as long as that record has its optional fields set, since an absent one takes a single byte.
 */
#include "RecordCodecHelpers.h"
#include <LibMediaCodecs/VideoFrameMetadata.h>
#include <gtest/gtest.h>

using namespace Media;

// The baseline must itself be valid, since the cases below change it and attribute a refusal to
// that change.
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
        // A plain function pointer is enough because the lambdas capture nothing; the conversion
        // also fixes their auto& parameter to VideoFrameMetadata&.
        void (*apply)(VideoFrameMetadata&);
        bool valid;
    };
    // Duration(-1, 999999999) is minus one second plus 999999999 ns, so -1 ns, the negative value
    // closest to zero. The size cases separate two limits: 32768 fails on the side length, while
    // 32767 x 32767 has permitted sides and fails on its 1073676289 pixels.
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
    // Tries all 256 values of one field while the others keep their defaults, and returns the
    // accepted ones as a bit set. This relies on a default CICP being valid. Value 22, for
    // example, sets bit 22 of the first word.
    auto valid_values = [](u8 CICP::*field) {
        u64 bits[4]{};
        for (unsigned value = 0; value < 256; ++value) {
            CICP cicp;
            cicp.*field = static_cast<u8>(value);
            if (cicp.is_valid())
                bits[value / 64] |= u64(1) << (value % 64);
        }
        // No accepted value may reach 64, so the first word holds the whole answer.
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

// Setting each optional field gives the record its full length. The timestamp is -2 s plus half a
// second, so -1.5 s, which also takes a negative value through the round trip.
static VideoFrameMetadata metadata_with_every_field()
{
    auto metadata = valid_metadata();
    metadata.timestamp = Duration(-2, 500000000);
    metadata.color.mastering_display = MasteringDisplay{0.708f, 0.292f, 0.17f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.329f, 1000, 0.005f};
    metadata.color.content_light_level = ContentLightLevel{1000, 400};
    metadata.color.maximum_scene_luminance = 750.5f;
    return metadata;
}

TEST(VideoFrameMetadata, WireForm)
{
    VideoFrameMetadata metadata;
    metadata.timestamp = Duration(1, 500000000);
    metadata.duration = Duration::from_milliseconds(40);
    metadata.size = {16, 9};
    metadata.bit_depth = 10;
    metadata.subsampling = {true, false};
    metadata.color.cicp = {9, 16, 9, 1};
    // Numbers are little-endian. A duration is 8 bytes of seconds and 4 of nanoseconds: 00 65 cd
    // 1d is 0x1dcd6500, or 500000000. Next come width, height, depth, two subsampling bytes and
    // four colour bytes; the last three zeros mark the absent optional fields. That makes 42
    // bytes.
    EXPECT_EQ(encoded_hex(metadata),
        "01 00 00 00 00 00 00 00 00 65 cd 1d "
        "00 00 00 00 00 00 00 00 00 5a 62 02 "
        "10 00 00 00 09 00 00 00 0a 01 00 "
        "09 10 09 01 00 00 00");

    auto full = metadata_with_every_field();
    auto buffer = encoded_record(full);
    // The 42 bytes of the short form plus 40 for the ten mastering display floats, 4 for the light
    // levels and 4 for the scene peak.
    EXPECT_EQ(buffer.data().size(), 90u);
    ReceivedMessage message{std::vector<u8>(buffer.data().bytes().begin(), buffer.data().bytes().end())};
    EXPECT_EQ(MUST(VideoFrameMetadata::decode(message.decoder)), full);
}

TEST(VideoFrameMetadata, DecodingChecksEachField)
{
    // Byte offsets in the encoding of metadata_with_every_field().
    constexpr size_t duration = 12, bit_depth = 32, subsampling_x = 33, primaries = 35, matrix = 37, range = 38;
    // Byte 39 marks the mastering display as present, so its floats start at 40. Adding or
    // resizing an earlier field shifts these offsets.
    constexpr size_t red_x = 40, red_y = 44, white_x = 68, maximum_luminance = 72, minimum_luminance = 76, scene_peak = 86;
    // Little-endian floats: 00 00 80 bf is 0xbf800000, which is -1.
    auto const nan = "00 00 c0 7f", infinity = "00 00 80 7f", zero = "00 00 00 00", minus_one = "00 00 80 bf";

    struct Patch {
        size_t offset;
        std::string hex;
    };
    struct Case {
        char const* name;
        std::vector<Patch> patches;
        std::string outcome;
    };
    std::string const invalid_cicp = "IPC: Invalid CICP metadata";
    std::string const invalid_chromaticity = "IPC: Invalid mastering display chromaticity";
    std::string const invalid_luminance = "IPC: Invalid mastering display luminance";
    std::string const impossible_frame = "Video frame metadata describes a frame that could not have been decoded";
    // Errors starting with "IPC" come from decoding a single part; impossible_frame comes from the
    // check of the complete record. A case that breaks both, range 3 with depth 9, therefore
    // reports the colour. The last case writes 0x3b9aca00, exactly 1000000000, one more than the
    // highest nanosecond count.
    Case const cases[] = {
        {"as encoded", {}, "ok"},
        {"range 3", {{range, "03"}}, invalid_cicp},
        {"matrix 3", {{matrix, "03"}}, invalid_cicp},
        {"matrix 0", {{matrix, "00"}}, "ok"},
        {"primaries 13", {{primaries, "0d"}}, invalid_cicp},
        {"primaries 22", {{primaries, "16"}}, "ok"},
        {"colour checked before the record", {{range, "03"}, {bit_depth, "09"}}, invalid_cicp},
        {"red y not a number", {{red_y, nan}}, invalid_chromaticity},
        {"white x infinite", {{white_x, infinity}}, invalid_chromaticity},
        {"negative chromaticity", {{red_x, minus_one}}, "ok"},
        {"maximum luminance infinite", {{maximum_luminance, infinity}}, invalid_luminance},
        {"minimum luminance not a number", {{minimum_luminance, nan}}, invalid_luminance},
        {"negative luminance", {{minimum_luminance, minus_one}}, "ok"},
        {"scene peak infinite", {{scene_peak, infinity}}, "IPC: Maximum scene luminance is not finite"},
        {"scene peak not a number", {{scene_peak, nan}}, "IPC: Maximum scene luminance is not finite"},
        {"scene peak 0", {{scene_peak, zero}}, "IPC: Maximum scene luminance is not positive"},
        {"scene peak -1", {{scene_peak, minus_one}}, "IPC: Maximum scene luminance is not positive"},
        {"duration -1 ns", {{duration, "ff ff ff ff ff ff ff ff ff c9 9a 3b"}}, impossible_frame},
        {"bit depth 9", {{bit_depth, "09"}}, impossible_frame},
        {"subsampling byte 2", {{subsampling_x, "02"}}, "IPC decode: Invalid bool value"},
        {"nanoseconds of 1e9", {{duration + 8, "00 ca 9a 3b"}}, "IPC: Invalid duration"},
    };
    auto const encoded = encoded_record(metadata_with_every_field());
    std::vector<u8> const original(encoded.data().bytes().begin(), encoded.data().bytes().end());
    for (auto const& test : cases) {
        auto bytes = original;
        for (auto const& patch : test.patches) {
            auto const patch_bytes = from_hex(patch.hex);
            // Overwrites in place, so the length stays 90. A patch must fit: the scene peak's four
            // bytes at 86 end exactly at the end.
            std::copy(patch_bytes.begin(), patch_bytes.end(), bytes.begin() + patch.offset);
        }
        EXPECT_EQ(decoding_outcome<VideoFrameMetadata>(bytes), test.outcome) << test.name;
    }

    auto truncated = original;
    // Leaves three of the four bytes of the scene peak, the last field read.
    truncated.pop_back();
    EXPECT_EQ(decoding_outcome<VideoFrameMetadata>(truncated), "Can't read past the end of the stream memory");
}
