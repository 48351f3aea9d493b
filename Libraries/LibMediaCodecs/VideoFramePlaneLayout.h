#pragma once

#include <AK/ErrorOr.h>
#include <AK/Types.h>
#include <LibMediaCodecs/FrameSize.h>
#include <LibMediaCodecs/VideoFrameMetadata.h>

namespace Media {

// Where a software frame's planes lie in its shared buffer: Y at 0, then U
// and V, each starting on a 64-byte boundary, rows without padding. The
// client finds the planes with the same rule, so it must never change.
struct VideoFramePlaneLayout {
    static constexpr u64 plane_alignment = 64;

    static ErrorOr<VideoFramePlaneLayout> compute(FrameSize, u8 bit_depth, ChromaSubsampling);

    u64 y_size{0};
    u64 u_offset{0};
    u64 u_size{0};
    u64 v_offset{0};
    u64 v_size{0};
    u64 total_size{0};
};

}
