/*
 * Finds the scene peak by walking an RPU's bit fields in order. Many fields have variable length,
 * so everything ahead of the level-1 block must be parsed or skipped exactly; one wrong width
 * misreads all that follows. The T.35 entry point unwraps its container, rebuilds the prefixed
 * byte form and hands it to the plain RPU entry point. Reads are mostly unchecked on their own,
 * and the reader's error state is tested at a few later points.
 */
#include <AK/Array.h>
#include <LibMediaCodecs/BitReader.h>
#include <LibMediaCodecs/DolbyVisionMetadata.h>
#include <LibMediaCodecs/ITUTT35Payload.h>
#include <LibMediaCodecs/PerceptualQuantizer.h>

namespace Media {

namespace {

    constexpr u8 rpu_prefix = 0x19;
    constexpr size_t component_count = 3;

    // The RPU's coefficients are either a ue(v) integer part with a fixed number
    // of fraction bits, or 32-bit values.
    struct RPUReader {
        BitReader bits;
        bool fixed_point_coefficients{true};
        u32 coefficient_log2_denom{0};

        u32 read_ue() { return bits.read_exp_golomb(); }

        // Depends on the coefficient format that read_rpu_header stored. With 23 fraction bits, a
        // fixed-point coefficient takes one ue(v) code and 23 more bits. The error test ends the
        // loop early once the data runs out.
        void skip_coefficients(u64 count)
        {
            for (u64 index = 0; index < count && !bits.has_error(); ++index) {
                if (fixed_point_coefficients) {
                    (void)read_ue();
                    bits.skip_bits(coefficient_log2_denom);
                } else {
                    bits.skip_bits(32);
                }
            }
        }
    };

    struct RPUHeader {
        u32 bl_bit_depth{0};
        u32 el_bit_depth{0};
        u8 dm_compression{0};
        bool disable_residual{false};
        bool dm_metadata_present{false};
    };

    // Besides returning the header, this sets the coefficient format in the reader, so it must run
    // before skip_mapping_data.
    Optional<RPUHeader> read_rpu_header(RPUReader& rpu)
    {
        auto& bits = rpu.bits;
        constexpr u8 rpu_type_with_display_management = 2;
        if (bits.read_bits<u8>(6) != rpu_type_with_display_management)
            return {};
        // The mask covers the top three of the eleven bits, which must be zero; the lower eight
        // are ignored.
        if ((bits.read_bits<u16>(11) & 0x700) != 0)
            return {};
        bits.skip_bits(4 + 4); // vdr_rpu_profile, vdr_rpu_level
        if (!bits.read_bit())  // vdr_seq_info_present_flag
            return {};
        bits.skip_bits(1); // chroma_resampling_explicit_filter_flag

        switch (bits.read_bits<u8>(2)) {
        case 0:
            rpu.coefficient_log2_denom = rpu.read_ue();
            if (rpu.coefficient_log2_denom < 13 || rpu.coefficient_log2_denom > 32)
                return {};
            break;
        case 1:
            rpu.fixed_point_coefficients = false;
            break;
        default:
            return {};
        }
        bits.skip_bits(2 + 1); // vdr_rpu_normalized_idc, bl_video_full_range_flag

        RPUHeader header;
        u32 const bl_bit_depth_minus8 = rpu.read_ue();
        // The cast keeps the low eight bits, and only they take part in the range test below:
        // 0x102 counts as 2, giving a depth of 10.
        u8 const el_bit_depth_minus8 = static_cast<u8>(rpu.read_ue());
        (void)rpu.read_ue(); // vdr_bit_depth_minus8
        if (bl_bit_depth_minus8 > 8 || el_bit_depth_minus8 > 8)
            return {};
        header.bl_bit_depth = bl_bit_depth_minus8 + 8;
        header.el_bit_depth = el_bit_depth_minus8 + 8;

        bits.skip_bits(1); // spatial_resampling_filter_flag
        header.dm_compression = bits.read_bits<u8>(3);
        if (header.dm_compression > 1)
            return {};
        bits.skip_bits(1); // el_spatial_resampling_filter_flag
        header.disable_residual = bits.read_bit();
        header.dm_metadata_present = bits.read_bit();
        return header;
    }

    // Passes over the reshaping curves and the residual quantisation that come
    // before the display management data.
    bool skip_mapping_data(RPUReader& rpu, RPUHeader const& header)
    {
        auto& bits = rpu.bits;
        (void)rpu.read_ue(); // mapping_color_space
        (void)rpu.read_ue(); // mapping_chroma_format_idc

        // All pivots come before the first curve, so each component's piece count has to be
        // remembered until the curves are reached.
        Array<u32, component_count> piece_counts{};
        for (auto& pieces : piece_counts) {
            u32 const num_pivots_minus2 = rpu.read_ue();
            if (num_pivots_minus2 > 7)
                return false;
            // n pivots bound n - 1 pieces. For a coded value of 7 and a 10-bit base layer, nine
            // pivots take 90 bits and leave eight pieces.
            bits.skip_bits(static_cast<u64>(num_pivots_minus2 + 2) * header.bl_bit_depth);
            pieces = num_pivots_minus2 + 1;
        }
        if (!header.disable_residual) {
            if (bits.read_bits<u8>(3) != 0) // nlq_method_idc
                return false;
            bits.skip_bits(2 * header.bl_bit_depth);
        }

        (void)rpu.read_ue(); // num_x_partitions_minus1
        (void)rpu.read_ue(); // num_y_partitions_minus1
        for (u32 pieces : piece_counts) {
            for (u32 piece = 0; piece < pieces; ++piece) {
                switch (rpu.read_ue()) {
                case 0: { // polynomial
                    u32 const poly_order_minus1 = rpu.read_ue();
                    if (poly_order_minus1 > 1)
                        return false;
                    // The flag is in the data only for first-order polynomials, so the order test
                    // must come first to keep the reader in step.
                    if (poly_order_minus1 == 0 && bits.read_bit()) // linear_interp_flag
                        return false;
                    // One constant plus one coefficient per order: a coded 0 skips two, a coded 1
                    // skips three.
                    rpu.skip_coefficients(poly_order_minus1 + 2);
                    break;
                }
                case 1: { // multivariate multiple regression
                    u8 const mmr_order_minus1 = bits.read_bits<u8>(2);
                    if (mmr_order_minus1 > 2)
                        return false;
                    // One constant plus seven coefficients per order, so a coded 2, the highest
                    // accepted, skips 22.
                    rpu.skip_coefficients(1 + 7 * (mmr_order_minus1 + 1));
                    break;
                }
                default:
                    return false;
                }
            }
        }

        if (!header.disable_residual) {
            for (size_t component = 0; component < component_count; ++component) {
                bits.skip_bits(header.el_bit_depth); // nlq_offset
                rpu.skip_coefficients(3);
            }
        }
        return true;
    }

    Optional<float> level1_scene_peak(RPUReader& rpu, u32 block_length)
    {
        // The length is in bytes. The two 12-bit values read here need three of them, but a block
        // shorter than five is refused as malformed.
        if (block_length < 5)
            return {};
        rpu.bits.skip_bits(12); // min_pq
        u16 const max_pq = rpu.bits.read_bits<u16>(12);
        // A maximum of zero counts as no peak rather than as a black scene.
        if (max_pq == 0 || rpu.bits.has_error())
            return {};
        return pq_to_luminance(max_pq);
    }

}

Optional<float> dolby_vision_rpu_scene_peak(ReadonlyBytes rpu_bytes)
{
    if (rpu_bytes.size() < 2 || rpu_bytes[0] != rpu_prefix)
        return {};
    RPUReader rpu{BitReader(rpu_bytes.slice(1))};
    auto& bits = rpu.bits;

    auto header = read_rpu_header(rpu);
    if (!header.has_value())
        return {};
    // An RPU that reuses an earlier mapping carries none itself, so skipping mapping data then
    // would eat into the display management fields.
    bool const use_prev_vdr_rpu = bits.read_bit();
    (void)rpu.read_ue(); // vdr_rpu_id
    if (!use_prev_vdr_rpu && !skip_mapping_data(rpu, *header))
        return {};

    if (!header->dm_metadata_present)
        return {};
    (void)rpu.read_ue(); // affected_dm_metadata_id
    (void)rpu.read_ue(); // current_dm_metadata_id
    (void)rpu.read_ue(); // scene_refresh_flag
    // With compression set to 1 these fields are absent and the extension block count follows
    // directly.
    if (header->dm_compression == 0) {
        // Colour matrices, EOTF parameters, signal description and the
        // source's PQ range and diagonal.
        constexpr u64 color_metadata_bits = 509;
        bits.skip_bits(color_metadata_bits);
    }

    u32 const num_ext_blocks = rpu.read_ue();
    bits.align_to_byte();
    if (num_ext_blocks == 0 || bits.has_error())
        return {};
    // Every block consumes data, so a marked reader also bounds the loop.
    for (u32 block = 0; block < num_ext_blocks && !bits.has_error(); ++block) {
        // The length counts the bytes after the level byte, which is why the level is read
        // separately and not subtracted.
        u32 const block_length = rpu.read_ue();
        u8 const block_level = bits.read_bits<u8>(8);
        if (block_level == 1)
            return bits.has_error() ? Optional<float>{} : level1_scene_peak(rpu, block_length);
        // Widened before multiplying, since a length of 0x20000000 times 8 would wrap to zero in
        // 32 bits and pass as an empty block.
        if (static_cast<u64>(block_length) * 8 > bits.remaining_bits())
            return {};
        bits.skip_bits(static_cast<u64>(block_length) * 8);
    }
    return {};
}

Optional<float> dolby_vision_t35_scene_peak(ReadonlyBytes t35_payload)
{
    constexpr u16 provider_code = 0x003B;
    constexpr u32 provider_oriented_code = 0x00000800;
    // The fixed container header that announces an RPU payload.
    constexpr u32 rpu_container_header = 0x1BE6841;
    constexpr size_t max_rpu_size = 512;

    auto opened = open_united_states_t35_payload(t35_payload, provider_code);
    if (!opened.has_value())
        return {};
    auto& reader = *opened;
    if (reader.read_bits<u32>(32) != provider_oriented_code || reader.read_bits<u32>(27) != rpu_container_header)
        return {};

    size_t size = reader.read_bits<u8>(8);
    if (reader.read_bit()) {
        // The added one makes the two-byte form start where the one-byte form ends: a first byte
        // of 0 and a second of 44 give 256 + 44 = 300.
        size = (size + 1) * 256 + reader.read_bits<u8>(8);
        // A third byte would, by the same rule, put the size far above max_rpu_size.
        if (reader.read_bit())
            return {};
    }
    if (reader.has_error() || size < 6 || size > max_rpu_size)
        return {};

    Array<u8, max_rpu_size + 1> rpu;
    rpu[0] = rpu_prefix;
    // The container leaves out the prefix, so its bytes start at index 1 and a size of 300 yields
    // a 301-byte RPU. By now 68 or 77 bits have been taken from this reader, so the bytes are read
    // through it instead of being sliced from the payload.
    for (size_t index = 1; index <= size; ++index)
        rpu[index] = reader.read_bits<u8>(8);
    if (reader.has_error())
        return {};
    return dolby_vision_rpu_scene_peak(rpu.span().slice(0, size + 1));
}

}
