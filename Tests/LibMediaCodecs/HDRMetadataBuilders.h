/*
 * Serialises HDR metadata into byte vectors, from field structs whose defaults give a complete
 * payload, so a test changes just the field it is about. The payload builders write bit by bit in
 * syntax order, and a field often decides whether or how often later ones are written. Values are
 * not checked against each other, which lets a test write contradictory ones. The pieces nest: an
 * RPU, less its prefix byte, goes into the T.35 payload, a payload goes into an SEI message, and
 * emulation prevention comes last, because the SEI size counts unescaped bytes.
 */
#pragma once

#include "BitWriter.h"
#include "ByteVector.h"
#include <array>

// Builders of the HDR metadata structures that no encoder here writes, so
// that tests can vary one field at a time.
namespace TestSupport {

// The rows and columns are written only when actual_peak_luminance is set.
struct HDR10PlusFields {
    u8 country_code{0xB5};
    u16 provider_code{0x003C};
    u16 provider_oriented_code{0x0001};
    u8 application_identifier{4};
    u8 application_version{1};
    u8 num_windows{1};
    bool actual_peak_luminance{false};
    u8 rows{0};
    u8 columns{0};
    std::array<u32, 3> maxscl{4000, 1000, 2000};
};

// An ITU-T T.35 payload with HDR10+ dynamic metadata, country code first.
inline ByteVector hdr10plus_payload(HDR10PlusFields const& fields = {})
{
    BitWriter writer;
    writer.bits(fields.country_code, 8).bits(fields.provider_code, 16).bits(fields.provider_oriented_code, 16);
    writer.bits(fields.application_identifier, 8).bits(fields.application_version, 8).bits(fields.num_windows, 2);
    // The first window has no entry here, so a count of 3 writes two fillers of 64 + 64 + 25 = 153
    // bits each. The count itself has two bits, which limits it to 3.
    for (unsigned window = 1; window < fields.num_windows; ++window)
        writer.bits(0x5A5A5A5A5A5A5A5Aull, 64).bits(0x5A5A5A5A5A5A5A5Aull, 64).bits(0x5A5A5A, 25);
    writer.bits(4000, 27).bit(fields.actual_peak_luminance);
    if (fields.actual_peak_luminance) {
        writer.bits(fields.rows, 5).bits(fields.columns, 5);
        // Four bits per cell: 2 rows by 3 columns add 24 bits. With the default zeros only the two
        // counts are written.
        for (unsigned cell = 0; cell < unsigned(fields.rows) * fields.columns; ++cell)
            writer.bits(0xF, 4);
    }
    for (u32 value : fields.maxscl)
        writer.bits(value, 17);
    // average_maxrgb, no percentiles, fraction_bright_pixels and three flags.
    writer.bits(1000, 17).bits(0, 4).bits(0, 10).bits(0, 3);
    // The defaults come to 171 bits, which alignment rounds up to 22 bytes.
    return writer.align().data();
}

// Chooses which coefficients are written for a piece. The number that announces the method is
// RPUFields::mapping_idc, so a test that wants a consistent MMR mapping has to set both.
enum class RPUMapping {
    Linear,
    SecondOrderPolynomial,
    MMR,
};

struct RPUFields {
    u8 rpu_type{2};
    u16 rpu_format{0};
    u8 coefficient_data_type{0};
    // Serves twice: as a header value and as the bit width of each coefficient's fraction.
    u32 coefficient_log2_denom{23};
    u32 bl_bit_depth_minus8{2};
    u32 el_bit_depth_minus8{2};
    u8 dm_compression{0};
    bool disable_residual{true};
    // Changes only its header bit; the metadata behind it is written either way.
    bool dm_metadata_present{true};
    bool use_prev_vdr_rpu{false};
    u32 num_pivots_minus2{0};
    u32 mapping_idc{0};
    RPUMapping mapping{RPUMapping::Linear};
    bool linear_interp{false};
    u8 mmr_order_minus1{2};
    u8 nlq_method_idc{0};
    // Extension blocks before the level-1 block, by level.
    std::vector<u8> blocks_before_level1{};
    u8 other_block_fill{0x11};
    bool has_level1{true};
    // The declared length. Above 5 it adds zero bytes; below 5 the three values are still written
    // in full.
    u32 level1_length{5};
    u16 max_pq{4095};
    // Bytes dropped from the end of the finished RPU, at most its whole size.
    unsigned cut_bytes{0};
};

inline void write_rpu_coefficient(BitWriter& writer, RPUFields const& fields)
{
    // Type 0 is an integer part and a fraction of coefficient_log2_denom bits; the fraction used
    // needs 17 of them. Other types are 32 raw bits.
    if (fields.coefficient_data_type == 0)
        writer.ue(1).bits(0x12345, fields.coefficient_log2_denom);
    else
        writer.bits(0x3F800000, 32);
}

inline void write_rpu_mapping(BitWriter& writer, RPUFields const& fields)
{
    unsigned const bl_bits = fields.bl_bit_depth_minus8 + 8;
    writer.ue(0).ue(0); // mapping_color_space, mapping_chroma_format_idc
    for (int component = 0; component < 3; ++component) {
        writer.ue(fields.num_pivots_minus2);
        // Pivots rise in steps of 100 from 0, so the default is 0 and 100. In 10 bits the last
        // that fits is 1000, the eleventh.
        for (u32 pivot = 0; pivot < fields.num_pivots_minus2 + 2; ++pivot)
            writer.bits(pivot * 100, bl_bits);
    }
    if (!fields.disable_residual)
        writer.bits(fields.nlq_method_idc, 3).bits(0, bl_bits).bits(1023, bl_bits);
    writer.ue(0).ue(0); // partitions
    for (int component = 0; component < 3; ++component) {
        // Pieces lie between neighbouring pivots, so there is one fewer than pivots.
        for (u32 piece = 0; piece < fields.num_pivots_minus2 + 1; ++piece) {
            writer.ue(fields.mapping_idc);
            if (fields.mapping == RPUMapping::MMR) {
                writer.bits(fields.mmr_order_minus1, 2);
                // One constant and seven coefficients per order: the default mmr_order_minus1 of 2
                // means 1 + 7 * 3 = 22.
                for (unsigned index = 0; index < 1u + 7u * (fields.mmr_order_minus1 + 1u); ++index)
                    write_rpu_coefficient(writer, fields);
                continue;
            }
            u32 const order_minus1 = fields.mapping == RPUMapping::Linear ? 0 : 1;
            writer.ue(order_minus1);
            if (order_minus1 == 0)
                writer.bit(fields.linear_interp);
            // A polynomial has one coefficient more than its order: two for linear, three for
            // second order.
            for (unsigned index = 0; index < order_minus1 + 2; ++index)
                write_rpu_coefficient(writer, fields);
        }
    }
    // Must follow the same flag as the method written after the pivots, as both belong to the
    // residual.
    if (!fields.disable_residual) {
        for (int component = 0; component < 3; ++component) {
            writer.bits(0, fields.el_bit_depth_minus8 + 8);
            for (int index = 0; index < 3; ++index)
                write_rpu_coefficient(writer, fields);
        }
    }
}

// A Dolby Vision RPU with its 0x19 prefix byte, before emulation prevention.
inline ByteVector dolby_vision_rpu(RPUFields const& fields = {})
{
    BitWriter writer;
    writer.bits(0x19, 8).bits(fields.rpu_type, 6).bits(fields.rpu_format, 11).bits(7, 4).bits(6, 4).bit(true).bit(false);
    writer.bits(fields.coefficient_data_type, 2);
    if (fields.coefficient_data_type == 0)
        writer.ue(fields.coefficient_log2_denom);
    writer.bits(1, 2).bit(false);
    writer.ue(fields.bl_bit_depth_minus8).ue(fields.el_bit_depth_minus8).ue(4);
    writer.bit(false).bits(fields.dm_compression, 3).bit(false).bit(fields.disable_residual).bit(fields.dm_metadata_present);
    writer.bit(fields.use_prev_vdr_rpu).ue(0);
    // An RPU that reuses an earlier mapping names it by the id just written and carries none of
    // its own.
    if (!fields.use_prev_vdr_rpu)
        write_rpu_mapping(writer, fields);

    writer.ue(0).ue(0).ue(1); // affected and current dm metadata id, scene refresh
    if (fields.dm_compression == 0) {
        // 509 filler bits in all: seven writes of 64 make 448, and the last adds 61. Compressed
        // metadata leaves them out.
        for (int index = 0; index < 7; ++index)
            writer.bits(0x5A5A5A5A5A5A5A5Aull, 64);
        writer.bits(0x5A5A5A5A5A5A5A5Aull, 509 - 7 * 64);
    }
    // The count has to cover the level-1 block as well: two other blocks and level 1 give 3.
    writer.ue(static_cast<u32>(fields.blocks_before_level1.size() + (fields.has_level1 ? 1 : 0)));
    writer.align();
    for (u8 level : fields.blocks_before_level1) {
        // The length 3 counts the filler bytes and not the level byte.
        writer.ue(3).bits(level, 8);
        writer.bytes({fields.other_block_fill, fields.other_block_fill, fields.other_block_fill});
    }
    if (fields.has_level1) {
        writer.ue(fields.level1_length).bits(1, 8);
        writer.bits(62, 12).bits(fields.max_pq, 12).bits(1200, 12);
        writer.align();
        // One zero byte for each byte of declared length beyond 5, so a length of 7 adds two.
        for (u32 index = 5; index < fields.level1_length; ++index)
            writer.bits(0, 8);
    }
    writer.align();
    // What follows the extension blocks: alignment, the CRC and the end byte.
    writer.bytes({0x12, 0x34, 0x56, 0x78, 0x80});
    auto rpu = writer.data();
    // Cutting 1 byte removes just the end byte; cutting 5 removes the whole fixed tail.
    rpu.resize(rpu.size() - fields.cut_bytes);
    return rpu;
}

// An ITU-T T.35 payload that carries a Dolby Vision RPU (without its prefix
// byte) behind the fixed container header.
inline ByteVector dolby_vision_t35_payload(ByteVector const& rpu_without_prefix, u16 provider_code = 0x003B)
{
    BitWriter writer;
    writer.bits(0xB5, 8).bits(provider_code, 16).bits(0x00000800, 32).bits(0x1BE6841, 27);
    size_t const size = rpu_without_prefix.size();
    // Sizes from 256 on take two groups, the first holding the high part less one: 300 is written
    // as 0, a set bit, 44 and a clear bit. The largest size that fits is 65791.
    if (size < 256)
        writer.bits(size, 8).bit(false);
    else
        writer.bits(size / 256 - 1, 8).bit(true).bits(size % 256, 8).bit(false);
    writer.bytes(rpu_without_prefix);
    return writer.align().data();
}

// Inserts the emulation-prevention bytes that a NAL unit's payload needs.
inline ByteVector with_emulation_prevention(ByteVector const& data)
{
    ByteVector escaped;
    unsigned zeros = 0;
    for (u8 byte : data) {
        // A byte of 0 to 3 after two zeros could read as a start code or an escape. Four zero
        // bytes become 00 00 03 00 00, since the inserted byte starts a new run.
        if (zeros >= 2 && byte <= 3) {
            escaped.push_back(0x03);
            zeros = 0;
        }
        escaped.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return escaped;
}

// One SEI message: payloadType and payloadSize as runs of 0xFF, then the
// payload.
inline ByteVector sei_message(u32 type, ByteVector const& payload)
{
    ByteVector message;
    auto write_number = [&](u32 value) {
        // The last byte is always below 255, which ends the run: 600 becomes FF FF 5A, and 255
        // becomes FF 00.
        for (; value >= 255; value -= 255)
            message.push_back(0xFF);
        message.push_back(static_cast<u8>(value));
    };
    write_number(type);
    write_number(static_cast<u32>(payload.size()));
    return message + payload;
}

// A mastering display colour volume payload: green, blue, red and white
// chromaticities in 0.00002 units, then the luminances in 0.0001 cd/m².
inline ByteVector mastering_display_payload(std::array<u16, 8> const& chromaticities, u32 max_luminance, u32 min_luminance)
{
    BitWriter writer;
    // Each colour is an x, y pair. Eight 16-bit values and two 32-bit luminances make 24 bytes.
    for (u16 value : chromaticities)
        writer.bits(value, 16);
    return writer.bits(max_luminance, 32).bits(min_luminance, 32).data();
}

// In the order that mastering_display_payload writes: the first pair is green, 13250 * 0.00002 =
// 0.265 and 0.69, and the last is white, 0.3127 and 0.329.
constexpr std::array<u16, 8> bt2020_chromaticities{13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450};

inline ByteVector content_light_level_payload(u16 max_cll, u16 max_fall)
{
    // High byte first: 1000 is written as 03 E8.
    return {static_cast<u8>(max_cll >> 8), static_cast<u8>(max_cll), static_cast<u8>(max_fall >> 8), static_cast<u8>(max_fall)};
}

}
