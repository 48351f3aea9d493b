/*
 * Checks how a scene's peak luminance is read from Dolby Vision metadata, first from a bare RPU
 * and then from one wrapped in a T.35 payload. The level-1 block's max_pq code is turned into
 * cd/m² by the perceptual quantizer curve. Anything unsupported, damaged or without a usable peak
 * gives an empty result, so callers need no separate error path. Builders produce an accepted
 * record by default, and the table rows change fields of it.
 */
#include "HDRMetadataBuilders.h"
#include <LibMediaCodecs/DolbyVisionMetadata.h>
#include <LibMediaCodecs/PerceptualQuantizer.h>
#include <gtest/gtest.h>

using namespace Media;
using namespace TestSupport;

TEST(PerceptualQuantizer, MapsCodeValuesToLuminance)
{
    // The ends of the 12-bit code range are pinned: 0 gives exactly no light and 4095 gives 10000
    // cd/m².
    EXPECT_EQ(pq_to_luminance(0), 0.0f);
    EXPECT_FLOAT_EQ(pq_to_luminance(4095), 10000.0f);
    // The familiar anchors: about 100 and 1000 cd/m².
    EXPECT_NEAR(pq_to_luminance(2081), 100.1f, 0.05f);
    EXPECT_NEAR(pq_to_luminance(3079), 1000.6f, 0.5f);
}

TEST(DolbyVisionMetadata, ScenePeakComesFromTheLevel1Block)
{
    struct Case {
        char const* name;
        RPUFields fields;
        Optional<float> scene_peak;
    };
    // Rows sit on both sides of a limit where there is one: 13 to 32 fraction bits pass and 12
    // fail, nine pivots pass and ten fail, a 16-bit base layer passes and a 17-bit one fails. A
    // max_pq of 0 means no peak, not a peak of 0. Designated initialisers must follow the order in
    // which RPUFields declares its members.
    Case const cases[] = {
        {"max_pq 4095", {}, 10000.0f},
        {"max_pq 0", {.max_pq = 0}, {}},
        {"other blocks first", {.blocks_before_level1 = {2, 5, 254}}, 10000.0f},
        {"no level-1 block", {.blocks_before_level1 = {2, 5}, .has_level1 = false}, {}},
        {"no extension block", {.has_level1 = false}, {}},
        {"level-1 block shorter than 5 bytes", {.level1_length = 4}, {}},
        {"longer level-1 block", {.level1_length = 12}, 10000.0f},
        {"previous reshaping reused", {.use_prev_vdr_rpu = true}, 10000.0f},
        {"32-bit coefficients", {.coefficient_data_type = 1}, 10000.0f},
        {"coefficient data type 2", {.coefficient_data_type = 2}, {}},
        {"13 fraction bits", {.coefficient_log2_denom = 13}, 10000.0f},
        {"32 fraction bits", {.coefficient_log2_denom = 32}, 10000.0f},
        {"12 fraction bits", {.coefficient_log2_denom = 12}, {}},
        {"second-order polynomial", {.mapping = RPUMapping::SecondOrderPolynomial}, 10000.0f},
        {"linear interpolation", {.linear_interp = true}, {}},
        {"third-order MMR", {.mapping_idc = 1, .mapping = RPUMapping::MMR, .mmr_order_minus1 = 2}, 10000.0f},
        {"first-order MMR", {.mapping_idc = 1, .mapping = RPUMapping::MMR, .mmr_order_minus1 = 0}, 10000.0f},
        {"fourth-order MMR", {.mapping_idc = 1, .mapping = RPUMapping::MMR, .mmr_order_minus1 = 3}, {}},
        {"unknown mapping", {.mapping_idc = 2}, {}},
        {"nine pivots", {.num_pivots_minus2 = 7}, 10000.0f},
        {"ten pivots", {.num_pivots_minus2 = 8}, {}},
        {"with residual", {.disable_residual = false}, 10000.0f},
        {"unknown residual quantisation", {.disable_residual = false, .nlq_method_idc = 1}, {}},
        {"compressed display management", {.dm_compression = 1}, 10000.0f},
        {"display management compression 2", {.dm_compression = 2}, {}},
        {"no display management", {.dm_metadata_present = false}, {}},
        {"rpu_type 3", {.rpu_type = 3}, {}},
        {"rpu_format with bit 8", {.rpu_format = 0x100}, {}},
        {"16-bit base layer", {.bl_bit_depth_minus8 = 8}, 10000.0f},
        {"17-bit base layer", {.bl_bit_depth_minus8 = 9}, {}},
        {"enhancement depth beyond 8 bits", {.el_bit_depth_minus8 = 9}, {}},
        // Only the low 8 bits of the enhancement depth count.
        {"enhancement depth wrapping to 0", {.el_bit_depth_minus8 = 256}, 10000.0f},
        {"cut inside the level-1 block", {.level1_length = 5, .cut_bytes = 8}, {}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // The comparison is exact, without a tolerance, so code 4095 has to come out as precisely
        // 10000.0f.
        EXPECT_EQ(dolby_vision_rpu_scene_peak(span_of(dolby_vision_rpu(test.fields))), test.scene_peak);
    }

    // A code in the middle of the range shows that max_pq is really read, since the table's
    // accepted rows all expect the maximum.
    auto const typical = dolby_vision_rpu({.max_pq = 3079});
    EXPECT_NEAR(dolby_vision_rpu_scene_peak(span_of(typical)).value(), 1000.6f, 0.5f);
    // The same record with 0x18 as its first byte is refused.
    EXPECT_FALSE(dolby_vision_rpu_scene_peak(span_of(ByteVector{0x18} + ByteVector(typical.begin() + 1, typical.end()))).has_value());
    // A lone first byte and an empty span must also end in an empty result.
    EXPECT_FALSE(dolby_vision_rpu_scene_peak(span_of(ByteVector{0x19})).has_value());
    EXPECT_FALSE(dolby_vision_rpu_scene_peak({}).has_value());
}

TEST(DolbyVisionMetadata, RPUInAT35Payload)
{
    auto const rpu = dolby_vision_rpu();
    // The payload carries the RPU without its first byte, so that byte is dropped before wrapping.
    ByteVector const body(rpu.begin() + 1, rpu.end());
    // A long RPU takes the extended size form.
    ByteVector const long_body = body + ByteVector(300, 0);
    // Flipping one bit of byte 7 is enough to make the container header unknown.
    auto wrong_header = dolby_vision_t35_payload(body);
    wrong_header[7] ^= 0x01;
    // Bit 100 is bit 4 of byte 12, as 100 = 12 * 8 + 4, and counting from the top its mask is 0x80
    // >> 4 = 0x08. It follows the size only in the extended form, hence the long body.
    auto continued_size = dolby_vision_t35_payload(long_body);
    continued_size[12] |= 0x08; // the bit after the extended size, bit 100
    // With its last byte gone, the payload holds less than its size field announces.
    auto cut_short = dolby_vision_t35_payload(body);
    cut_short.pop_back();

    struct Case {
        char const* name;
        ByteVector payload;
        Optional<float> scene_peak;
    };
    // The zero padding brings the body to exactly 512 bytes, the largest accepted, and then to
    // 513. Zeros after the RPU do not change the peak. The subtraction is unsigned, so the default
    // body must not be longer than 512 bytes.
    Case const cases[] = {
        {"short size form", dolby_vision_t35_payload(body), 10000.0f},
        {"extended size form", dolby_vision_t35_payload(long_body), 10000.0f},
        {"largest size", dolby_vision_t35_payload(body + ByteVector(512 - body.size(), 0)), 10000.0f},
        {"beyond the largest size", dolby_vision_t35_payload(body + ByteVector(513 - body.size(), 0)), {}},
        {"5 bytes", dolby_vision_t35_payload(ByteVector(body.begin(), body.begin() + 5)), {}},
        {"payload cut short", cut_short, {}},
        {"another provider", dolby_vision_t35_payload(body, 0x003C), {}},
        {"another container header", wrong_header, {}},
        {"size continued twice", continued_size, {}},
        {"HDR10+ payload", hdr10plus_payload(), {}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(dolby_vision_t35_scene_peak(span_of(test.payload)), test.scene_peak);
    }
}
