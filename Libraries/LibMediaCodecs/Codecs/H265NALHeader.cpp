/*
 * Unpacks the two-byte H.265 NAL header and classifies units by its type field. The classifiers
 * take the parsed header, so parsing has to come first.
 */
#include <LibMediaCodecs/Codecs/H265NALHeader.h>

namespace Media {

Optional<H265NALHeader> parse_h265_nal_header(ReadonlyBytes unit)
{
    if (unit.size() < 2 || (unit[0] & 0x80) != 0)
        return {};
    u8 const temporal_id_plus1 = unit[1] & 0x07;
    if (temporal_id_plus1 == 0)
        return {};
    // The layer id straddles the bytes, with its top bit in the first. For example, 26 01 gives
    // type 19, layer 0 and temporal id 0, a key picture.
    return H265NALHeader{
        .nal_unit_type = static_cast<u8>((unit[0] >> 1) & 0x3f),
        .nuh_layer_id = static_cast<u8>(((unit[0] & 1) << 5) | (unit[1] >> 3)),
        .temporal_id = static_cast<u8>(temporal_id_plus1 - 1),
    };
}

bool h265_nal_is_vcl(H265NALHeader const& header)
{
    // Covers types 0 to 31, reserved ones included.
    return header.nal_unit_type < H265NALUnitType::FirstNonVCL;
}

bool h265_nal_is_key_picture(H265NALHeader const& header)
{
    return header.nal_unit_type >= H265NALUnitType::FirstKeyPicture
        && header.nal_unit_type <= H265NALUnitType::LastKeyPicture
        && header.nuh_layer_id == 0;
}

bool h265_nal_is_end_of_sequence(H265NALHeader const& header)
{
    return header.nal_unit_type == H265NALUnitType::EndOfSequence
        || header.nal_unit_type == H265NALUnitType::EndOfBitstream;
}

}
