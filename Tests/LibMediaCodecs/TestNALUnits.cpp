/*
 * Checks how coded video is split into units and how unit headers are read, for length-prefixed
 * NAL units, H.264, H.265 and AV1. The tables pair raw bytes with the expected result. The NAL
 * walker simply stops at a bad length, whereas the OBU reader also marks its BitReader, which is
 * how a caller tells broken input from a finished temporal unit.
 */
#include "ByteVector.h"
#include <LibMediaCodecs/BitReader.h>
#include <LibMediaCodecs/Codecs/AV1OBU.h>
#include <LibMediaCodecs/Codecs/H264NALUnit.h>
#include <LibMediaCodecs/Codecs/H265NALHeader.h>
#include <LibMediaCodecs/Codecs/LengthPrefixedNALUnits.h>
#include <gtest/gtest.h>
#include <vector>

using namespace Media;
using namespace TestSupport;

namespace {

// Copies units out until next() gives none, so a walk that stops early still returns the units
// found before the bad length.
std::vector<ByteVector> walk(ByteVector const& frame, u8 nal_length_size)
{
    std::vector<ByteVector> units;
    LengthPrefixedNALUnits walker(span_of(frame), nal_length_size);
    while (auto unit = walker.next())
        units.push_back(vector_of(*unit));
    return units;
}

}

TEST(LengthPrefixedNALUnits, HandsOutUnitsUntilALengthDoesNotFit)
{
    struct Case {
        char const* name;
        ByteVector frame;
        u8 nal_length_size;
        std::vector<ByteVector> units;
    };
    // Lengths are big-endian and take one to four bytes: {1, 0} announces 256. A length of 0 ends
    // the walk even though a good unit follows, and so does one that overruns, such as 3 with two
    // bytes left.
    Case const cases[] = {
        {"four-byte lengths", {0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 1, 0x41}, 4, {{0x65, 0x88}, {0x41}}},
        {"two-byte lengths", {0, 1, 0x09, 0, 2, 0x41, 0x9A}, 2, {{0x09}, {0x41, 0x9A}}},
        {"one-byte lengths", {1, 0x09, 1, 0x06}, 1, {{0x09}, {0x06}}},
        {"big-endian length", ByteVector{1, 0} + ByteVector(256, 0x41), 2, {ByteVector(256, 0x41)}},
        {"first length 0", {0, 0, 0, 0, 0, 0, 0, 1, 0x41}, 4, {}},
        {"third length overruns", {0, 1, 0x09, 0, 1, 0x06, 0, 3, 0x41, 0x9A}, 2, {{0x09}, {0x06}}},
        {"a length cut short", {0, 1, 0x09, 0}, 2, {{0x09}}},
        {"no room for a length", {0, 0, 1}, 4, {}},
        {"empty frame", {}, 4, {}},
        {"length size 0", {1, 0x09}, 0, {}},
        {"length size 5", {0, 0, 0, 0, 1, 0x09}, 5, {}},
        {"length size 3", {0, 0, 1, 0x09}, 3, {{0x09}}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(walk(test.frame, test.nal_length_size), test.units);
    }
}

// The low five bits hold the type, and 5 is an IDR slice. 0x65 and 0x05 both match whatever their
// upper bits; 0x41 is type 1 and 0x06 is type 6.
TEST(H264NALUnit, RecognisesIDRSlices)
{
    EXPECT_TRUE(h264_nal_is_idr(0x65));
    EXPECT_TRUE(h264_nal_is_idr(0x05));
    EXPECT_FALSE(h264_nal_is_idr(0x41));
    EXPECT_FALSE(h264_nal_is_idr(0x06));
}

TEST(H265NALHeader, ParsesTheTwoHeaderBytes)
{
    struct Case {
        ByteVector unit;
        Optional<u8> nal_unit_type;
        u8 nuh_layer_id;
        u8 temporal_id;
    };
    // In {0x27, 0xF9} the type is (0x27 >> 1) & 0x3F = 19. The layer joins the last bit of the
    // first byte to the top five of the second, 32 + 31 = 63. The low three bits, 1, are the
    // temporal id plus one, so 0 there is refused, as are a set top bit (0xA6) and a lone byte.
    Case const cases[] = {
        {{0x26, 0x01}, 19, 0, 0},
        {{0x4E, 0x01, 0x89}, 39, 0, 0},
        {{0x02, 0x03}, 1, 0, 2},
        // nuh_layer_id straddles the two bytes.
        {{0x27, 0xF9}, 19, 63, 0},
        {{0x01, 0x09}, 0, 33, 0},
        {{0xA6, 0x01}, {}, 0, 0},
        {{0x26, 0x00}, {}, 0, 0},
        {{0x26}, {}, 0, 0},
    };
    for (auto const& test : cases) {
        auto header = parse_h265_nal_header(span_of(test.unit));
        ASSERT_EQ(header.has_value(), test.nal_unit_type.has_value());
        if (!header.has_value())
            continue;
        EXPECT_EQ(header->nal_unit_type, *test.nal_unit_type);
        EXPECT_EQ(header->nuh_layer_id, test.nuh_layer_id);
        EXPECT_EQ(header->temporal_id, test.temporal_id);
    }
}

TEST(H265NALHeader, ClassifiesUnitTypes)
{
    struct Case {
        u8 type;
        u8 layer;
        bool vcl;
        bool key_picture;
        bool end_of_sequence;
    };
    // A key picture needs both a type from 16 to 20 and layer 0, so {19, 1} is a VCL unit but not
    // a key picture.
    Case const cases[] = {
        {1, 0, true, false, false},
        {15, 0, true, false, false},
        {16, 0, true, true, false},
        {19, 0, true, true, false},
        {20, 0, true, true, false},
        // CRA pictures may lead pictures that refer to earlier ones.
        {21, 0, true, false, false},
        {19, 1, true, false, false},
        {31, 0, true, false, false},
        {32, 0, false, false, false},
        {36, 0, false, false, true},
        {37, 0, false, false, true},
        {39, 0, false, false, false},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(test.type) << " layer " << int(test.layer));
        H265NALHeader const header{.nal_unit_type = test.type, .nuh_layer_id = test.layer, .temporal_id = 0};
        EXPECT_EQ(h265_nal_is_vcl(header), test.vcl);
        EXPECT_EQ(h265_nal_is_key_picture(header), test.key_picture);
        EXPECT_EQ(h265_nal_is_end_of_sequence(header), test.end_of_sequence);
    }
}

TEST(AV1OBU, ReadsOBUsOfATemporalUnit)
{
    ByteVector const temporal_unit{
        0x12, 0x00,             // temporal delimiter, size 0
        0x2A, 0x02, 0xAA, 0xBB, // metadata, size 2
        0x2E, 0x10, 0x01, 0xCC, // metadata with an extension byte, size 1
        0x30, 0xDD, 0xEE,       // frame without a size field: to the end
    };
    // One reader serves the whole loop, as each call leaves it at the next header. 0x2E sets both
    // the extension bit 0x04 and the size bit 0x02, so its size is in the third byte.
    BitReader reader(span_of(temporal_unit));
    struct Expected {
        u8 type;
        ByteVector payload;
    };
    Expected const expected[] = {{2, {}}, {5, {0xAA, 0xBB}}, {5, {0xCC}}, {6, {0xDD, 0xEE}}};
    for (auto const& next : expected) {
        auto obu = read_av1_obu(reader);
        ASSERT_TRUE(obu.has_value());
        EXPECT_EQ(obu->obu_type, next.type);
        EXPECT_EQ(vector_of(obu->payload), next.payload);
    }
    // Running out of input gives no OBU but is not an error.
    EXPECT_FALSE(read_av1_obu(reader).has_value());
    EXPECT_FALSE(reader.has_error());
}

TEST(AV1OBU, MalformedHeadersEndTheWalkAndMarkTheInput)
{
    struct Case {
        char const* name;
        ByteVector temporal_unit;
    };
    // In {0x2A, 0x82, 0x00, 0xAA} the size is 2, written in two bytes, with one byte left after
    // it. A set top bit announces another size byte, so 0x80 alone is unfinished and eight 0xFF
    // bytes ask for a ninth.
    Case const cases[] = {
        {"forbidden bit", {0x92, 0x00}},
        {"extension byte missing", {0x2E}},
        {"size larger than what follows", {0x2A, 0x03, 0xAA, 0xBB}},
        // The size counts the bytes after the size field, not after the
        // header byte.
        {"size reaching one byte past the end", {0x2A, 0x82, 0x00, 0xAA}},
        {"size field cut short", {0x2A, 0x80}},
        {"size field longer than eight bytes", {0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        BitReader reader(span_of(test.temporal_unit));
        EXPECT_FALSE(read_av1_obu(reader).has_value());
        EXPECT_TRUE(reader.has_error());
        // A marked input yields nothing more.
        EXPECT_FALSE(read_av1_obu(reader).has_value());
    }
}
