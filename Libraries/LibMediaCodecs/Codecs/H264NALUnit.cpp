#include <LibMediaCodecs/Codecs/H264NALUnit.h>

namespace Media {

static H264NALUnitType nal_unit_type(u8 header)
{
    return static_cast<H264NALUnitType>(header & 0x1f);
}

bool h264_nal_is_idr(u8 header)
{
    return nal_unit_type(header) == H264NALUnitType::IDR;
}

}
