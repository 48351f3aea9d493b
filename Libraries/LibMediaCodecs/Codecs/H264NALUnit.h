#pragma once

#include <AK/Span.h>
#include <AK/Types.h>

namespace Media {

enum class H264NALUnitType : u8 {
    IDR = 5,
};

// The header byte's nal_unit_type names an IDR slice.
bool h264_nal_is_idr(u8 header);

}
