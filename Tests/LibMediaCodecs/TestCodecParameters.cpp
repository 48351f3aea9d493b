/*
 * Checks that ParsedCodec pairs a codec only with its own parameters, and fixes its encoded bytes.
 * The same hex form serves both ways: records must encode to it and decode from it, and damaged
 * copies must be refused with a given error text.
 */
#include "RecordCodecHelpers.h"
#include <ExpectFailure.h>
#include <LibMediaCodecs/CodecParameters.h>
#include <gtest/gtest.h>

using namespace Media;

TEST(ParsedCodec, ParametersMustBeThoseOfTheCodec)
{
    ParsedCodec vp9{CodecID::VP9, VP9Parameters{.profile = 2, .level = 0, .bit_depth = 10, .subsampling_x = true, .subsampling_y = true, .color = {}}};
    EXPECT_EQ(vp9.parameters()->vp9().bit_depth, 10);
    EXPECT_EQ(vp9.parameters()->codec(), CodecID::VP9);

    // A mismatched pair stops at construction, while asking for another codec's parameters stops
    // inside the variant. Both checks name the condition and source file that must fail.
    EXPECT_TRUE(TestSupport::stops_verifying([] { (void)ParsedCodec(CodecID::H264, VP9Parameters{}); },
        "m_parameters->codec() == m_codec", "Libraries/LibMediaCodecs/CodecParameters.cpp"));
    EXPECT_TRUE(TestSupport::stops_verifying([] { (void)CodecParameters(H265Parameters{}).av1(); },
        "has<T>()", "AK/Variant.h"));
}

TEST(ParsedCodec, WireForm)
{
    struct Case {
        char const* name;
        ParsedCodec codec;
        std::string hex;
    };
    // Fields not set here keep their defaults and are still encoded.
    H265Parameters h265;
    h265.general_constraint_indicator_flags = {0x90, 0, 0, 0, 0, 0x01};
    h265.general_profile_compatibility_flags = 0x60000000;
    h265.general_profile_idc = 2;
    h265.general_level_idc = 120;
    h265.general_tier_flag = true;
    // The first byte is the codec and the second says whether parameters follow. Wider numbers are
    // little-endian: 0x60000000 becomes 00 00 00 60, and AAC's 2 becomes 02 00 00 00. A codec
    // number without a name, such as 200 (c8), still makes the round trip when it has no
    // parameters.
    Case const cases[] = {
        {"VP9 without parameters", ParsedCodec{CodecID::VP9}, "02 00"},
        {"unknown codec", ParsedCodec{static_cast<CodecID>(200)}, "c8 00"},
        {"VP9", {CodecID::VP9, VP9Parameters{2, 41, 10, true, false, {9, 16, 9, 0}}}, "02 01 02 29 0a 01 00 09 10 09 00"},
        {"H.264", {CodecID::H264, H264Parameters{100, 0xc0, 40}}, "03 01 64 c0 28"},
        {"H.265", {CodecID::H265, h265}, "04 01 90 00 00 00 00 01 00 00 00 60 00 02 78 01"},
        {"AAC", {CodecID::AAC, AACParameters{0x40, 2}}, "06 01 40 01 02 00 00 00"},
        {"AV1", {CodecID::AV1, AV1Parameters{0, 8, 0, 8, false, true, true, 1, {1, 1, 1, 0}}}, "07 01 00 08 00 08 00 01 01 01 01 01 01 00"},
    };
    for (auto const& test : cases) {
        EXPECT_EQ(encoded_hex(test.codec), test.hex) << test.name;
        // Decodes the expected text rather than the encoder's output, so the same mistake in both
        // directions cannot hide.
        ReceivedMessage message{from_hex(test.hex)};
        EXPECT_EQ(MUST(ParsedCodec::decode(message.decoder)), test.codec) << test.name;
    }
}

TEST(ParsedCodec, DecodingRefusesMalformedRecords)
{
    struct Case {
        char const* name;
        std::string hex;
        std::string outcome;
    };
    // Most of these are valid forms from the test above with one byte changed or the last one
    // removed. A flag byte must be 0 or 1. For a codec without parameters the presence byte alone
    // decides: "c8 01" gives the codec error, not one about missing bytes.
    Case const cases[] = {
        {"presence byte 2", "02 02", "IPC decode: Invalid bool value"},
        {"parameters for VP8", "01 01 00 00 00", "Codec parameters for a codec that has none"},
        {"parameters for an unknown codec", "c8 01", "Codec parameters for a codec that has none"},
        {"H.265 tier flag 2", "04 01 90 00 00 00 00 01 00 00 00 60 00 02 78 02", "IPC decode: Invalid bool value"},
        {"VP9 subsampling byte 2", "02 01 02 29 0a 02 00 09 10 09 00", "IPC decode: Invalid bool value"},
        {"VP9 colour out of range", "02 01 02 29 0a 01 00 09 10 09 03", "IPC: Invalid CICP metadata"},
        {"AV1 cut short", "07 01 00 08 00 08 00 01 01 01 01 01", "Can't read past the end of the stream memory"},
    };
    for (auto const& test : cases)
        EXPECT_EQ(decoding_outcome<ParsedCodec>(from_hex(test.hex)), test.outcome) << test.name;
}
