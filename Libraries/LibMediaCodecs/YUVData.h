#pragma once

#include <AK/ErrorOr.h>
#include <AK/Types.h>
#include <LibMediaCodecs/CICP.h>
#include <LibMediaCodecs/FrameSize.h>
#include <LibMediaCodecs/VideoFrameMetadata.h>

namespace Media {

// Where the Y, U and V planes of a planar software frame lie in its buffer.
class YUVData {
public:
    struct PlaneSizes {
        u64 y_size{0};
        u64 u_size{0};
        u64 v_size{0};
        u64 total_size{0};
    };

    struct Plane {
        u64 offset{0};
        u64 size{0};
    };

    // Samples above 8 bits take a 16-bit little-endian word.
    static ErrorOr<PlaneSizes> compute_plane_sizes(FrameSize, u8 bit_depth, ChromaSubsampling);
    // The given sizes must be those computed; the offsets are taken as they are.
    static ErrorOr<YUVData> create(FrameSize, u8 bit_depth, ChromaSubsampling, CICP, Plane y, Plane u, Plane v);

    FrameSize size() const { return m_size; }
    u8 bit_depth() const { return m_bit_depth; }
    ChromaSubsampling subsampling() const { return m_subsampling; }
    CICP cicp() const { return m_cicp; }
    Plane y() const { return m_y; }
    Plane u() const { return m_u; }
    Plane v() const { return m_v; }

private:
    YUVData(FrameSize, u8 bit_depth, ChromaSubsampling, CICP, Plane y, Plane u, Plane v);

    FrameSize m_size;
    u8 m_bit_depth{8};
    ChromaSubsampling m_subsampling;
    CICP m_cicp;
    Plane m_y;
    Plane m_u;
    Plane m_v;
};

}
