/*
 * Extracts HDR metadata from a single H.265 NAL unit. The header decides the route: prefix SEI
 * payloads go to the SEI parser, and Dolby Vision RPUs are first copied out through the RBSP
 * reader, because their parser takes a contiguous span.
 */
#include <AK/Vector.h>
#include <LibMediaCodecs/Codecs/H265MetadataNAL.h>
#include <LibMediaCodecs/Codecs/H265NALHeader.h>
#include <LibMediaCodecs/Codecs/SEIMessages.h>
#include <LibMediaCodecs/DolbyVisionMetadata.h>
#include <LibMediaCodecs/RBSPBitReader.h>

namespace Media {

static Optional<float> dolby_vision_nal_scene_peak(ReadonlyBytes payload)
{
    // Most RPUs fit inline.
    Vector<u8, 1024> rpu;
    RBSPBitReader reader(payload);
    while (reader.remaining_bytes() > 0)
        rpu.append(reader.read_bits<u8>(8));
    return dolby_vision_rpu_scene_peak(rpu.span());
}

ColorMetadata parse_h265_metadata_nal(ReadonlyBytes unit)
{
    auto const header = parse_h265_nal_header(unit);
    if (!header.has_value() || header->nuh_layer_id != 0)
        return {};
    // A parsed header guarantees at least two bytes, so this slice is in range; it may be empty.
    auto const payload = unit.slice(2);
    switch (header->nal_unit_type) {
    case H265NALUnitType::PrefixSEI:
        return parse_sei_rbsp(payload);
    case H265NALUnitType::DolbyVisionRPU: {
        ColorMetadata found;
        found.maximum_scene_luminance = dolby_vision_nal_scene_peak(payload);
        return found;
    }
    }
    return {};
}

}
