/*
 * Places the three planes one after another from their byte sizes, rounding the start of U and V
 * up and refusing sums that do not fit in 64 bits.
 */
#include <AK/Checked.h>
#include <AK/Try.h>
#include <LibMediaCodecs/VideoFramePlaneLayout.h>
#include <LibMediaCodecs/YUVData.h>

namespace Media {

static Checked<u64> align_to_plane_boundary(Checked<u64> offset)
{
    // 100 becomes 163, then 2 * 64 = 128; 128 becomes 191 and stays 128.
    offset += VideoFramePlaneLayout::plane_alignment - 1;
    if (offset.has_overflow())
        return offset;
    return offset.value() / VideoFramePlaneLayout::plane_alignment * VideoFramePlaneLayout::plane_alignment;
}

ErrorOr<VideoFramePlaneLayout> VideoFramePlaneLayout::compute(FrameSize size, u8 bit_depth, ChromaSubsampling subsampling)
{
    auto const sizes = TRY(YUVData::compute_plane_sizes(size, bit_depth, subsampling));
    if (exceeds_frame_size_limits(size))
        return Error::from_string_literal("Video frame is larger than the frame size limit"sv);

    // Plane sizes of 100, 25 and 25 give U at 128, V at 192 and a total of 217, with no padding at
    // the end. Overflow carries through the sums, so testing the total covers both offsets.
    auto const u_offset = align_to_plane_boundary(sizes.y_size);
    auto const v_offset = align_to_plane_boundary(u_offset + sizes.u_size);
    auto const total_size = v_offset + sizes.v_size;
    if (total_size.has_overflow())
        return Error::from_string_literal("Video frame plane layout overflows"sv);

    VideoFramePlaneLayout layout;
    layout.y_size = sizes.y_size;
    layout.u_offset = u_offset.value();
    layout.u_size = sizes.u_size;
    layout.v_offset = v_offset.value();
    layout.v_size = sizes.v_size;
    layout.total_size = total_size.value();
    return layout;
}

}
