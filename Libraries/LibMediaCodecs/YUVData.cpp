/*
 * Computes the byte size of each plane of a Y, U, V frame and refuses plane descriptions that
 * disagree with it. The private constructor is reached through create, which repeats the
 * computation, so a caller can size its buffer with compute_plane_sizes and pass the same sizes
 * on.
 */
#include <AK/Checked.h>
#include <AK/Try.h>
#include <LibMediaCodecs/YUVData.h>

namespace Media {

ErrorOr<YUVData::PlaneSizes> YUVData::compute_plane_sizes(FrameSize size, u8 bit_depth, ChromaSubsampling subsampling)
{
    if (size.width <= 0 || size.height <= 0)
        return Error::from_string_literal("YUVData size is empty"sv);
    if (bit_depth < 1 || bit_depth > 12)
        return Error::from_string_literal("Invalid YUVData bit depth"sv);
    u64 const bytes_per_sample = bit_depth <= 8 ? 1 : 2;

    // Unsigned, so that rounding up the largest width cannot overflow.
    u32 const chroma_width = (static_cast<u32>(size.width) + subsampling.x_shift()) >> subsampling.x_shift();
    // Adding the shift first rounds up, so an odd edge keeps its last chroma sample: with a shift
    // of 1, 1080 gives 540 and 1081 gives 541.
    u32 const chroma_height = (static_cast<u32>(size.height) + subsampling.y_shift()) >> subsampling.y_shift();

    PlaneSizes sizes;
    sizes.y_size = static_cast<u64>(size.width) * static_cast<u64>(size.height) * bytes_per_sample;
    Checked<u64> chroma_size = chroma_width;
    chroma_size *= chroma_height;
    chroma_size *= bytes_per_sample;
    if (chroma_size.has_overflow())
        return Error::from_string_literal("YUVData plane size overflow"sv);
    sizes.u_size = chroma_size.value();
    sizes.v_size = chroma_size.value();

    // For 1920x1080 at 10 bits with both shifts 1, luma takes 4147200 bytes and each chroma plane
    // 1036800, 6220800 in total.
    Checked<u64> total = sizes.y_size;
    total += sizes.u_size;
    total += sizes.v_size;
    if (total.has_overflow())
        return Error::from_string_literal("YUVData total size overflow"sv);
    sizes.total_size = total.value();
    return sizes;
}

ErrorOr<YUVData> YUVData::create(FrameSize size, u8 bit_depth, ChromaSubsampling subsampling, CICP cicp, Plane y, Plane u, Plane v)
{
    auto const sizes = TRY(compute_plane_sizes(size, bit_depth, subsampling));
    // The match is exact, so rows are tightly packed and a plane with row padding is refused.
    if (y.size != sizes.y_size || u.size != sizes.u_size || v.size != sizes.v_size)
        return Error::from_string_literal("YUVData plane data size mismatch"sv);
    return YUVData{size, bit_depth, subsampling, cicp, y, u, v};
}

YUVData::YUVData(FrameSize size, u8 bit_depth, ChromaSubsampling subsampling, CICP cicp, Plane y, Plane u, Plane v)
    : m_size(size)
    , m_bit_depth(bit_depth)
    , m_subsampling(subsampling)
    , m_cicp(cicp)
    , m_y(y)
    , m_u(u)
    , m_v(v)
{
}

}
