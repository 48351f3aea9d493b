/*
 * Tells H.264 NAL units apart by the low five bits of their first byte and passes SEI payloads on
 * to the SEI parser.
 */
#include <LibMediaCodecs/Codecs/H264NALUnit.h>
#include <LibMediaCodecs/Codecs/SEIMessages.h>

namespace Media {

static H264NALUnitType nal_unit_type(u8 header)
{
    return static_cast<H264NALUnitType>(header & 0x1f);
}

bool h264_nal_is_idr(u8 header)
{
    return nal_unit_type(header) == H264NALUnitType::IDR;
}

ColorMetadata parse_h264_sei_nal(ReadonlyBytes unit)
{
    // The size test comes first so that an empty unit is not indexed.
    bool const forbidden_bit = unit.size() >= 1 && (unit[0] & 0x80) != 0;
    if (unit.size() < 2 || forbidden_bit || nal_unit_type(unit[0]) != H264NALUnitType::SEI)
        return {};
    return parse_sei_rbsp(unit.slice(1));
}

}
