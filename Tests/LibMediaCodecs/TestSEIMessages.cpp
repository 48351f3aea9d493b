/*
 * Feeds hand-built SEI messages and NAL units to the metadata parsers and checks which HDR values
 * come out. The helpers build a message from type and payload, tests join messages and trailing
 * bits with +, and parse() escapes the result before handing it to parse_sei_rbsp(). The later
 * tests add H.264 and H.265 unit headers in front, which decide whether the payload is looked at.
 * Bad or cut input is expected to yield empty fields, while values found earlier in the same unit
 * are kept.
 */
#include "HDRMetadataBuilders.h"
#include <LibMediaCodecs/Codecs/H264NALUnit.h>
#include <LibMediaCodecs/Codecs/H265MetadataNAL.h>
#include <LibMediaCodecs/Codecs/SEIMessages.h>
#include <LibMediaCodecs/DolbyVisionMetadata.h>
#include <gtest/gtest.h>

using namespace Media;
using namespace TestSupport;

namespace {

constexpr u32 t35_type = 4;
constexpr u32 mastering_display_type = 137;
constexpr u32 content_light_level_type = 144;

ByteVector const trailing_bits{0x80};

// Luminances are in steps of 0.0001 cd/m², so 10000000 means 1000 cd/m².
ByteVector mastering_display(u32 max_luminance, u32 min_luminance, std::array<u16, 8> chromaticities = bt2020_chromaticities)
{
    return sei_message(mastering_display_type, mastering_display_payload(chromaticities, max_luminance, min_luminance));
}

ByteVector content_light_level(u16 max_cll, u16 max_fall)
{
    return sei_message(content_light_level_type, content_light_level_payload(max_cll, max_fall));
}

// Callers pass plain message bytes. The escaping is added here, since long zero runs in a payload
// would otherwise not form a valid unit.
ColorMetadata parse(ByteVector const& messages)
{
    return parse_sei_rbsp(span_of(with_emulation_prevention(messages)));
}

}

TEST(SEIMessages, MasteringDisplayComesOutInRedGreenBlueOrder)
{
    auto const found = parse(mastering_display(10000000, 1) + trailing_bits);
    ASSERT_TRUE(found.mastering_display.has_value());
    auto const& display = *found.mastering_display;
    // Chromaticities are coded in steps of 0.00002, so 0.680 is stored as 34000. The message
    // suggests green, blue, red as the order of the primaries, so the parser has to reorder them
    // rather than copy them in sequence.
    EXPECT_FLOAT_EQ(display.red_x, 0.680f);
    EXPECT_FLOAT_EQ(display.red_y, 0.320f);
    EXPECT_FLOAT_EQ(display.green_x, 0.265f);
    EXPECT_FLOAT_EQ(display.green_y, 0.690f);
    EXPECT_FLOAT_EQ(display.blue_x, 0.150f);
    EXPECT_FLOAT_EQ(display.blue_y, 0.060f);
    EXPECT_FLOAT_EQ(display.white_x, 0.3127f);
    EXPECT_FLOAT_EQ(display.white_y, 0.3290f);
    EXPECT_FLOAT_EQ(display.maximum_luminance, 1000.0f);
    EXPECT_FLOAT_EQ(display.minimum_luminance, 0.0001f);
    // A mastering display message must leave the other fields untouched, the colour description
    // included.
    EXPECT_FALSE(found.content_light_level.has_value());
    EXPECT_FALSE(found.maximum_scene_luminance.has_value());
    EXPECT_EQ(found.cicp, CICP{});
}

TEST(SEIMessages, MasteringDisplayOutsideRealisticRangesIsIgnored)
{
    // Even indexes are x coordinates and odd ones are y, so a row can push a single coordinate
    // over its bound while the rest stay valid.
    auto with = [](size_t index, u16 value) {
        auto chromaticities = bt2020_chromaticities;
        chromaticities[index] = value;
        return chromaticities;
    };
    struct Case {
        char const* name;
        ByteVector message;
        bool accepted;
    };
    // Accepted maxima run from 50000 to 100000000, that is 5 to 10000 cd/m², and minima from 0 to
    // 50000. The row with both at 50000 is within each range, so only the rule that the minimum
    // lies below the maximum can reject it. Coordinates start at 5 and end at 37000 for x and
    // 42000 for y.
    Case const cases[] = {
        {"min 0, max 10000000", mastering_display(10000000, 0), true},
        {"max 50000", mastering_display(50000, 0), true},
        {"max 100000000", mastering_display(100000000, 50000), true},
        {"max 40000", mastering_display(40000, 0), false},
        {"max above 100000000", mastering_display(100000001, 0), false},
        {"min equal to max", mastering_display(50000, 50000), false},
        {"min above 50000", mastering_display(10000000, 50001), false},
        {"x at its bounds", mastering_display(10000000, 0, with(0, 5)), true},
        {"x 37000", mastering_display(10000000, 0, with(2, 37000)), true},
        {"x 4", mastering_display(10000000, 0, with(0, 4)), false},
        {"x 37001", mastering_display(10000000, 0, with(4, 37001)), false},
        {"y 42000", mastering_display(10000000, 0, with(1, 42000)), true},
        {"y 42001", mastering_display(10000000, 0, with(7, 42001)), false},
        {"y 4", mastering_display(10000000, 0, with(3, 4)), false},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(parse(test.message + trailing_bits).mastering_display.has_value(), test.accepted);
    }
}

TEST(SEIMessages, WalksMessagesOfEveryKind)
{
    auto const mastering = mastering_display(10000000, 1);
    auto const light_level = content_light_level(1000, 400);
    auto const hdr10plus = sei_message(t35_type, hdr10plus_payload());
    struct Case {
        char const* name;
        ByteVector messages;
        Optional<ContentLightLevel> content_light_level;
        bool mastering_display;
        Optional<float> scene_peak;
    };
    // A walk advances by the declared size, not by what was understood, which is why extra payload
    // bytes and unreadable messages do not hide the ones after them. Mastering display needs 24
    // bytes and light level 4, so 23 and 3 are too short. Type 300 and size 300 exceed one byte
    // and are coded as 0xFF followed by 45. A declared size of 40 with 30 bytes left ends the
    // walk, but the light level read before it survives.
    Case const cases[] = {
        {"all three", mastering + light_level + hdr10plus + trailing_bits, ContentLightLevel{1000, 400}, true, 400.0f},
        {"later message replaces earlier", light_level + content_light_level(600, 200) + trailing_bits, ContentLightLevel{600, 200}, false, {}},
        {"longer payloads are skipped past", sei_message(mastering_display_type, mastering_display_payload(bt2020_chromaticities, 10000000, 1) + ByteVector(6, 0xEE)) + sei_message(content_light_level_type, content_light_level_payload(1000, 400) + ByteVector(2, 0)) + trailing_bits, ContentLightLevel{1000, 400}, true, {}},
        {"too short to read", sei_message(mastering_display_type, ByteVector(23, 0x40)) + sei_message(content_light_level_type, ByteVector(3, 0x40)) + light_level + trailing_bits, ContentLightLevel{1000, 400}, false, {}},
        {"other types are skipped", sei_message(5, ByteVector(20, 0x11)) + sei_message(300, ByteVector(300, 0)) + light_level + trailing_bits, ContentLightLevel{1000, 400}, false, {}},
        {"T.35 payload above 913 bytes is skipped", sei_message(t35_type, hdr10plus_payload() + ByteVector(900, 0)) + light_level + trailing_bits, ContentLightLevel{1000, 400}, false, {}},
        {"T.35 payload of 913 bytes", sei_message(t35_type, hdr10plus_payload() + ByteVector(913 - hdr10plus_payload().size(), 0)) + trailing_bits, {}, false, 400.0f},
        {"payload longer than the unit", light_level + ByteVector{static_cast<u8>(mastering_display_type), 40} + ByteVector(30, 0x40), ContentLightLevel{1000, 400}, false, {}},
        {"ends without trailing bits", light_level, ContentLightLevel{1000, 400}, false, {}},
        {"payload type cut short", light_level + ByteVector{0xFF, 0xFF}, ContentLightLevel{1000, 400}, false, {}},
        {"single byte", {0x80}, {}, false, {}},
        {"nothing", {}, {}, false, {}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto const found = parse(test.messages);
        EXPECT_EQ(found.content_light_level, test.content_light_level);
        EXPECT_EQ(found.mastering_display.has_value(), test.mastering_display);
        EXPECT_EQ(found.maximum_scene_luminance, test.scene_peak);
    }
}

TEST(SEIMessages, EmulationPreventionBytesAreNotPayload)
{
    // The size counts payload bytes; a unit whose escapes leave too few of
    // them ends the walk without that message.
    auto const escaped = with_emulation_prevention(content_light_level(0, 0) + trailing_bits);
    EXPECT_EQ(escaped.size(), 8u);
    EXPECT_EQ(parse_sei_rbsp(span_of(escaped)).content_light_level, (ContentLightLevel{0, 0}));

    // Five raw bytes follow the size of 5, but one is an escape, so only four payload bytes exist.
    // Comparing the size with the raw length would wrongly accept the message.
    ByteVector const cut{content_light_level_type, 5, 0x00, 0x00, 0x03, 0x00, 0x00};
    EXPECT_FALSE(parse_sei_rbsp(span_of(cut)).content_light_level.has_value());
}

TEST(H264SEINAL, OnlySEIUnitsAreParsed)
{
    auto const payload = with_emulation_prevention(content_light_level(1000, 400) + trailing_bits);
    struct Case {
        u8 header;
        bool parsed;
    };
    // The low five bits are the unit type, and 6 is SEI. 0x66 differs from 0x06 only in its
    // reference bits and still counts, 0x86 has the forbidden top bit set, and 0x05 and 0x65 are
    // type 5.
    Case const cases[] = {{0x06, true}, {0x66, true}, {0x86, false}, {0x05, false}, {0x65, false}};
    for (auto const& test : cases) {
        SCOPED_TRACE(int(test.header));
        EXPECT_EQ(parse_h264_sei_nal(span_of(ByteVector{test.header} + payload)).content_light_level.has_value(), test.parsed);
    }
    // A header with nothing after it must not be read past its end.
    EXPECT_FALSE(parse_h264_sei_nal(span_of(ByteVector{0x06})).content_light_level.has_value());
}

TEST(H265MetadataNAL, PrefixSEIAndDolbyVisionUnitsOfTheBaseLayer)
{
    auto const sei = with_emulation_prevention(content_light_level(1000, 400) + trailing_bits);
    // A block of zeros before the level-1 block needs escapes, which would
    // shift the level-1 block if they stayed.
    auto const rpu = dolby_vision_rpu({.blocks_before_level1 = {2}, .other_block_fill = 0});
    auto const escaped_rpu = with_emulation_prevention(rpu);
    ASSERT_GT(escaped_rpu.size(), rpu.size());
    // Guards the test itself: if the escaped bytes gave the right peak without unescaping, the
    // Dolby Vision row below would prove nothing.
    ASSERT_NE(dolby_vision_rpu_scene_peak(span_of(escaped_rpu)), 10000.0f);

    struct Case {
        char const* name;
        ByteVector unit;
        Optional<ContentLightLevel> content_light_level;
        Optional<float> scene_peak;
    };
    // The type is bits 1 to 6 of the first byte: 0x4E is 39, 0x50 is 40, 0x7C is 62 and 0x26 is
    // 19. In the second byte the low three bits are temporal_id_plus1 and the upper five belong to
    // the layer, so 0x09 is layer 1 with value 1, and 0x03 is layer 0 with value 3. Zero in the
    // low bits is not a valid header.
    Case const cases[] = {
        {"prefix SEI", ByteVector{0x4E, 0x01} + sei, ContentLightLevel{1000, 400}, {}},
        {"prefix SEI of a higher temporal layer", ByteVector{0x4E, 0x03} + sei, ContentLightLevel{1000, 400}, {}},
        {"suffix SEI", ByteVector{0x50, 0x01} + sei, {}, {}},
        {"prefix SEI of layer 1", ByteVector{0x4E, 0x09} + sei, {}, {}},
        {"temporal_id_plus1 0", ByteVector{0x4E, 0x00} + sei, {}, {}},
        {"Dolby Vision RPU", ByteVector{0x7C, 0x01} + escaped_rpu, {}, 10000.0f},
        {"Dolby Vision RPU of layer 1", ByteVector{0x7C, 0x09} + escaped_rpu, {}, {}},
        {"slice", ByteVector{0x26, 0x01} + sei, {}, {}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto const found = parse_h265_metadata_nal(span_of(test.unit));
        EXPECT_EQ(found.content_light_level, test.content_light_level);
        EXPECT_EQ(found.maximum_scene_luminance, test.scene_peak);
    }
}
