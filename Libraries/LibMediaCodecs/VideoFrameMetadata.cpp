#include <LibMediaCodecs/VideoFrameMetadata.h>

namespace Media {

static bool is_valid_bit_depth(u8 bit_depth)
{
    return bit_depth == 8 || bit_depth == 10 || bit_depth == 12;
}

bool VideoFrameMetadata::is_valid() const
{
    if (duration.is_negative())
        return false;
    if (!is_valid_bit_depth(bit_depth))
        return false;
    if (size.width <= 0 || size.height <= 0 || exceeds_frame_size_limits(size))
        return false;
    return color.cicp.is_valid();
}

}
