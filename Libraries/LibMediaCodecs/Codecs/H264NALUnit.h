#pragma once

#include <AK/Span.h>
#include <AK/Types.h>
#include <LibMediaCodecs/ColorMetadata.h>

namespace Media {

enum class H264NALUnitType : u8 {
    IDR = 5,
    SEI = 6,
};

// The header byte's nal_unit_type names an IDR slice.
bool h264_nal_is_idr(u8 header);

// What the SEI messages of an H.264 SEI unit (header byte included) carry;
// nothing for any other unit.
ColorMetadata parse_h264_sei_nal(ReadonlyBytes unit);

}
