/*
 * Feeds hand-built AVC and HEVC decoder configuration records to the two parsers and compares the
 * NAL length size they return, where an empty result means the record was refused. The AVC rows
 * expect the parser to walk the parameter sets and refuse damaged ones. The HEVC rows expect an
 * answer from the fixed part alone, whatever state the arrays after it are in.
 */
#include "ByteVector.h"
#include <LibMediaCodecs/Codecs/H264DecoderConfigurationRecord.h>
#include <LibMediaCodecs/Codecs/H265DecoderConfigurationRecord.h>
#include <gtest/gtest.h>
#include <vector>

using namespace Media;
using namespace TestSupport;

namespace {

Optional<u8> parse_avcc(ByteVector const& record)
{
    return parse_avc_decoder_configuration_record(span_of(record));
}

Optional<u8> parse_hvcc(ByteVector const& record)
{
    return parse_hevc_decoder_configuration_record(span_of(record));
}

// configurationVersion, profile, compatibility, level, then 6 reserved bits
// and lengthSizeMinusOne, 3 reserved bits and the SPS count.
ByteVector avcc_header(u8 length_size_minus_one, u8 sps_count)
{
    // Both counts are OR-ed under reserved bits that are set, so arguments must fit in 2 and 5
    // bits. For (3, 1) the last bytes are 0xFF and 0xE1: four-byte lengths and one sequence
    // parameter set.
    return {1, 100, 0, 30, static_cast<u8>(0xFC | length_size_minus_one), static_cast<u8>(0xE0 | sps_count)};
}

// Each entry is a big-endian 16-bit length followed by that many bytes, here 3 and then 2.
ByteVector const sps_entry{0, 3, 0x67, 0x64, 0x00};
ByteVector const pps_entry{0, 2, 0x68, 0xEE};

}

TEST(AVCDecoderConfigurationRecord, ReadsTheNALLengthSize)
{
    struct Case {
        char const* name;
        ByteVector record;
        Optional<u8> nal_length_size;
    };
    // A record may end right after its sequence parameter sets, but once a picture parameter set
    // count is present, its entries must be there too. The stored value is the size minus one, so
    // 2 would mean three-byte lengths, which are refused.
    Case const cases[] = {
        {"four-byte lengths", avcc_header(3, 1) + sps_entry + ByteVector{1} + pps_entry, 4},
        {"two-byte lengths", avcc_header(1, 1) + sps_entry + ByteVector{1} + pps_entry, 2},
        {"one-byte lengths", avcc_header(0, 1) + sps_entry + ByteVector{1} + pps_entry, 1},
        {"three-byte lengths", avcc_header(2, 1) + sps_entry + ByteVector{1} + pps_entry, {}},
        {"ends after the sequence parameter sets", avcc_header(3, 1) + sps_entry, 4},
        {"no parameter sets at all", avcc_header(3, 0), 4},
        {"bytes after the last picture parameter set", avcc_header(3, 1) + sps_entry + ByteVector{1} + pps_entry + ByteVector{0xFD, 0xF8, 0xF8, 0}, 4},
        {"empty sequence parameter set", avcc_header(3, 1) + ByteVector{0, 0}, {}},
        {"sequence parameter set longer than the record", avcc_header(3, 1) + ByteVector{0, 4, 0x67, 0x64, 0x00}, {}},
        {"second sequence parameter set missing", avcc_header(3, 2) + sps_entry, {}},
        {"half a length", avcc_header(3, 1) + ByteVector{0}, {}},
        {"picture parameter set count without entries", avcc_header(3, 1) + sps_entry + ByteVector{2} + pps_entry, {}},
        {"configuration version 0", ByteVector{0, 100, 0, 30, 0xFF, 0xE0}, {}},
        {"cut inside the fixed part", ByteVector{1, 100, 0, 30, 0xFF}, {}},
        {"empty", {}, {}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(parse_avcc(test.record), test.nal_length_size);
    }
}

TEST(HEVCDecoderConfigurationRecord, ReadsTheNALLengthSizeFromTheFixedPart)
{
    // The size must be at least 22, because byte 21 is written unconditionally. The array count in
    // byte 22 is written only when the record reaches that far.
    auto record = [](u8 version, u8 byte21, size_t size, u8 num_arrays = 0) {
        ByteVector bytes(size, 0);
        bytes[0] = version;
        bytes[21] = byte21;
        if (size > 22)
            bytes[22] = num_arrays;
        return bytes;
    };
    struct Case {
        char const* name;
        ByteVector record;
        Optional<u8> nal_length_size;
    };
    // Only the low two bits of byte 21 decide the result: 0xF1 and 0xF0 give 2 and 1, and both
    // 0xF3 and 0x0F give 4. Unlike the AVC table, version 0 is accepted here. The last row
    // announces a 9-byte unit but holds one byte of it.
    Case const cases[] = {
        {"four-byte lengths", record(1, 0xF3, 23), 4},
        {"two-byte lengths", record(1, 0xF1, 23), 2},
        {"one-byte lengths", record(1, 0xF0, 23), 1},
        {"three-byte lengths", record(1, 0xF2, 23), {}},
        {"configuration version 0", record(0, 0x0F, 23), 4},
        {"configuration version 2", record(2, 0x0F, 23), {}},
        {"22 bytes", record(1, 0x0F, 22), {}},
        // The arrays that follow never make a record unacceptable.
        {"five arrays announced, none there", record(1, 0x0F, 23, 5), 4},
        {"array cut inside a unit", record(1, 0x0F, 23, 1) + ByteVector{0x20, 0, 1, 0, 9, 0x40}, 4},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(parse_hvcc(test.record), test.nal_length_size);
    }
}
