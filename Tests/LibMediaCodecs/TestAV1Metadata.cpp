/*
 * Builds AV1 temporal units byte by byte and checks what parse_av1_metadata() finds in them. The
 * helpers nest: a payload gets its metadata type and trailing bits, then an OBU header and size,
 * and the finished OBUs are joined with +. Only the long Dolby Vision unit is put together by
 * hand, since obu() writes a single size byte.
 */
#include "HDRMetadataBuilders.h"
#include <LibMediaCodecs/Codecs/AV1Metadata.h>
#include <gtest/gtest.h>

using namespace Media;
using namespace TestSupport;

namespace {

// An OBU with its size field (sizes below 128 only).
ByteVector obu(u8 type, ByteVector const& payload)
{
    EXPECT_LT(payload.size(), 128u);
    // The type sits above the three low bits and 0x02 says that a size follows, so type 5 gives
    // 0x2A. A size below 128 is its own one-byte LEB128 form.
    return ByteVector{static_cast<u8>(type << 3 | 0x02), static_cast<u8>(payload.size())} + payload;
}

// The default trailing byte 0x80 is the stop bit followed by zeros. Tests pass other bytes to
// damage or lengthen the ending.
ByteVector metadata_obu(u8 metadata_type, ByteVector const& body, ByteVector const& trailing = {0x80})
{
    return obu(5, ByteVector{metadata_type} + body + trailing);
}

ByteVector content_light_level(u16 max_cll, u16 max_fall, ByteVector const& trailing = {0x80})
{
    return metadata_obu(1, content_light_level_payload(max_cll, max_fall), trailing);
}

// Red, green, blue and white chromaticities in 0.16 fixed point, then the
// luminances in 24.8 and 18.14 fixed point.
ByteVector mastering_display()
{
    BitWriter writer;
    for (u16 value : {44564, 20972, 17367, 45220, 9830, 3932, 20493, 21561})
        writer.bits(value, 16);
    // 1000 * 256 is 1000.0 with 8 fraction bits; 2 with 14 fraction bits is 2 / 16384, about
    // 0.00012.
    writer.bits(1000 * 256, 32).bits(2, 32);
    return metadata_obu(2, writer.data());
}

ByteVector const temporal_delimiter = obu(2, {});

}

TEST(AV1Metadata, ReadsMasteringDisplayInRedGreenBlueOrder)
{
    // The leading delimiter has no payload, so the walk must step over it to reach the metadata.
    auto const found = parse_av1_metadata(span_of(temporal_delimiter + mastering_display()));
    ASSERT_TRUE(found.mastering_display.has_value());
    auto const& display = *found.mastering_display;
    EXPECT_FLOAT_EQ(display.red_x, 44564 / 65536.0f);
    EXPECT_FLOAT_EQ(display.red_y, 20972 / 65536.0f);
    EXPECT_FLOAT_EQ(display.green_x, 17367 / 65536.0f);
    EXPECT_FLOAT_EQ(display.green_y, 45220 / 65536.0f);
    EXPECT_FLOAT_EQ(display.blue_x, 9830 / 65536.0f);
    EXPECT_FLOAT_EQ(display.blue_y, 3932 / 65536.0f);
    EXPECT_FLOAT_EQ(display.white_x, 20493 / 65536.0f);
    EXPECT_FLOAT_EQ(display.white_y, 21561 / 65536.0f);
    EXPECT_FLOAT_EQ(display.maximum_luminance, 1000.0f);
    EXPECT_FLOAT_EQ(display.minimum_luminance, 2 / 16384.0f);
}

TEST(AV1Metadata, WalksTheMetadataOBUsOfATemporalUnit)
{
    struct Case {
        char const* name;
        ByteVector temporal_unit;
        Optional<ContentLightLevel> content_light_level;
        Optional<float> scene_peak;
    };
    // The payload ends at the last nonzero byte, which must be exactly 0x80 for the OBU to count.
    // In the cut-short case 0x03E8 is a complete first value of 1000, but without the second one
    // nothing is reported. 0x92 is a delimiter header, 0x12, with the top bit set: what was found
    // before it stays, what follows is not read.
    Case const cases[] = {
        {"content light level", temporal_delimiter + content_light_level(1000, 400), ContentLightLevel{1000, 400}, {}},
        {"zero bytes after the trailing bit", content_light_level(1000, 400, {0x80, 0, 0}), ContentLightLevel{1000, 400}, {}},
        {"last byte 0x81", content_light_level(1000, 400, {0x81}), {}, {}},
        {"no trailing bit", content_light_level(1000, 400, {}), {}, {}},
        {"only zeros", obu(5, {0, 0}), {}, {}},
        {"later OBU replaces earlier", content_light_level(1000, 400) + content_light_level(600, 200), ContentLightLevel{600, 200}, {}},
        {"content light level cut short", metadata_obu(1, {0x03, 0xE8}), {}, {}},
        {"HDR10+", metadata_obu(4, hdr10plus_payload()), {}, 400.0f},
        {"other metadata types", metadata_obu(3, {0x11, 0x22}) + metadata_obu(0x7F, {}), {}, {}},
        {"metadata in a frame OBU", obu(6, ByteVector{1} + content_light_level_payload(1000, 400) + ByteVector{0x80}), {}, {}},
        // A malformed OBU ends the walk.
        {"after a forbidden bit", ByteVector{0x92, 0x00} + content_light_level(1000, 400), {}, {}},
        {"before a forbidden bit", content_light_level(1000, 400) + ByteVector{0x92, 0x00}, ContentLightLevel{1000, 400}, {}},
        {"nothing", {}, {}, {}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto const found = parse_av1_metadata(span_of(test.temporal_unit));
        EXPECT_EQ(found.content_light_level, test.content_light_level);
        EXPECT_EQ(found.maximum_scene_luminance, test.scene_peak);
        // No case holds a mastering display, so one found here would come from misread bytes.
        EXPECT_FALSE(found.mastering_display.has_value());
    }

    // A Dolby Vision payload is longer than one size byte holds.
    auto const rpu = dolby_vision_rpu();
    // The payload builder is given the RPU without its first byte.
    auto const dolby_vision = dolby_vision_t35_payload(ByteVector(rpu.begin() + 1, rpu.end()));
    auto const body = ByteVector{4} + dolby_vision + ByteVector{0x80};
    // These bounds keep the size within exactly two LEB128 bytes, the form written below.
    ASSERT_GE(body.size(), 128u);
    ASSERT_LT(body.size(), 16384u);
    // The low seven bits come first with the continuation flag set, then the rest: a size of 200
    // becomes 0xC8, 0x01.
    auto const long_obu = ByteVector{0x2A, static_cast<u8>(0x80 | (body.size() & 0x7F)), static_cast<u8>(body.size() >> 7)} + body;
    EXPECT_EQ(parse_av1_metadata(span_of(long_obu)).maximum_scene_luminance, 10000.0f);
}
