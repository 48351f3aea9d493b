// The flat YUV entries: they turn raw plane pointers into checked planes and
// hand the work to the converter.

#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <ZazUri/FFI/Yuv.h>
#include <ZazUri/SecondHalf/yuv/converter.h>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>

using namespace gfx::yuv;

namespace {

// Indexed by the matrix code that the C entries take, so the order is part of their interface.
// Entry 3, for instance, leaves 1 - 0.299 - 0.114 = 0.587 for green.
constexpr std::array<LumaWeights, 6> luma_weights_by_matrix{{
    {0.2126, 0.0722},
    {0.30, 0.11},
    {0.222, 0.0713},
    {0.299, 0.114},
    {0.212, 0.087},
    {0.2627, 0.0593},
}};

// Refuses a matrix code past the table before using it as an index. For the range only the
// GFX_YUV_RANGE_FULL bit counts; without it the picture is read as limited.
std::optional<Conversion> conversion_for(std::uint32_t width, std::uint32_t height, std::uint8_t range, std::uint8_t matrix)
{
    if (matrix >= luma_weights_by_matrix.size())
        return {};
    return Conversion{{width, height}, (range & GFX_YUV_RANGE_FULL) ? Range::Full : Range::Limited, luma_weights_by_matrix[matrix]};
}

std::uint64_t chroma_rows(std::uint32_t height, bool subsampled_y)
{
    // Widened before the addition: in 32 bits the largest height plus one would wrap to 0. A
    // height of 5 gives 3 rows.
    return subsampled_y ? (std::uint64_t{height} + 1) / 2 : height;
}

// Sizes of a picture are 32-bit, and so is each plane's length: computed in
// 64 bits, a stride × rows that passes 32 bits is refused instead of
// wrapping into a short plane that the strides then read past.
std::optional<std::size_t> length_of(std::uint32_t stride, std::uint64_t rows)
{
    // A stride of 65536 with 65536 rows makes 2^32, one past the limit, and is refused.
    std::uint64_t const length = std::uint64_t{stride} * rows;
    if (length > std::numeric_limits<std::uint32_t>::max())
        return {};
    return length;
}

// length_stride sets how many samples the slice spans, while stride is what the converter steps
// by. Nothing here compares the stride with the width; the converter does that.
template<typename Sample>
std::optional<Plane<Sample>> plane_of(Sample const* data, std::uint32_t stride, std::uint64_t rows, std::uint32_t length_stride)
{
    auto const length = length_of(length_stride, rows);
    if (!length)
        return {};
    return Plane<Sample>{ak::slice_from_raw_parts(data, *length), stride};
}

template<typename Sample>
std::optional<Plane<Sample>> plane_of(Sample const* data, std::uint32_t stride, std::uint64_t rows)
{
    return plane_of(data, stride, rows, stride);
}

// The stride counts bytes here, four to a pixel.
std::optional<RgbaImage> destination_of(std::uint8_t* data, std::uint32_t stride, std::uint32_t height)
{
    auto const length = length_of(stride, height);
    if (!length)
        return {};
    return RgbaImage{ak::slice_from_raw_parts(data, *length), stride};
}

// Arguments are turned into optionals first, and convert runs only when all four hold a value, so
// false can mean a refused argument as well as a plane too short for the picture. Both formats
// served here are 4:2:0, which is why the chroma height is halved unconditionally.
template<typename Sample, typename Convert>
bool convert_bi_planar(Sample const* y, std::uint32_t y_stride, Sample const* uv, std::uint32_t uv_stride, std::uint32_t width, std::uint32_t height,
    std::uint8_t* destination, std::uint32_t destination_stride, std::uint8_t range, std::uint8_t matrix, Convert convert)
{
    return ak::guard_entry_point([&] {
        auto const y_plane = plane_of(y, y_stride, height);
        auto const uv_plane = plane_of(uv, uv_stride, chroma_rows(height, true));
        auto const image = destination_of(destination, destination_stride, height);
        auto const conversion = conversion_for(width, height, range, matrix);
        if (!y_plane || !uv_plane || !image || !conversion)
            return false;
        return convert(*y_plane, *uv_plane, *image, *conversion);
    });
}

std::optional<Subsampling> subsampling_of(bool subsample_x, bool subsample_y)
{
    if (subsample_x)
        return subsample_y ? Subsampling::Chroma420 : Subsampling::Chroma422;
    // Halving only the height has no Subsampling value, so it is refused rather than mapped to a
    // near one.
    if (subsample_y)
        return {};
    return Subsampling::Chroma444;
}

// V's own stride still has to fit the length taken from U. With u_stride 64, v_stride 72 and 4
// chroma rows, V's slice holds 256 samples: rows of 32 need 72 * 3 + 32 = 248 and pass, while rows
// of 48 need 264 and the converter returns false.
template<typename Sample, typename Convert>
bool convert_three_planes(Sample const* y, std::uint32_t y_stride, Sample const* u, std::uint32_t u_stride, Sample const* v, std::uint32_t v_stride,
    std::uint32_t width, std::uint32_t height, bool subsample_x, bool subsample_y, std::uint8_t* destination, std::uint32_t destination_stride,
    std::uint8_t range, std::uint8_t matrix, Convert convert)
{
    return ak::guard_entry_point([&] {
        auto const rows = chroma_rows(height, subsample_y);
        auto const y_plane = plane_of(y, y_stride, height);
        auto const u_plane = plane_of(u, u_stride, rows);
        // Both chroma planes are taken to be as long as U's.
        auto const v_plane = plane_of(v, v_stride, rows, u_stride);
        auto const image = destination_of(destination, destination_stride, height);
        auto const conversion = conversion_for(width, height, range, matrix);
        auto const subsampling = subsampling_of(subsample_x, subsample_y);
        if (!y_plane || !u_plane || !v_plane || !image || !conversion || !subsampling)
            return false;
        return convert(*y_plane, *u_plane, *v_plane, *subsampling, *image, *conversion);
    });
}

}

extern "C" {

bool gfx_yuv_nv12_to_rgba(std::uint8_t const* y, std::uint32_t y_stride, std::uint8_t const* uv, std::uint32_t uv_stride, std::uint32_t width,
    std::uint32_t height, std::uint8_t* destination, std::uint32_t destination_stride, std::uint8_t range, std::uint8_t matrix)
{
    return convert_bi_planar(y, y_stride, uv, uv_stride, width, height, destination, destination_stride, range, matrix, convert_nv12);
}

// Strides count 16-bit samples and not bytes: rows that lie 4096 bytes apart are passed as 2048.
bool gfx_yuv_p010_to_rgba(std::uint16_t const* y, std::uint32_t y_stride, std::uint16_t const* uv, std::uint32_t uv_stride, std::uint32_t width,
    std::uint32_t height, std::uint8_t* destination, std::uint32_t destination_stride, std::uint8_t range, std::uint8_t matrix)
{
    return convert_bi_planar(y, y_stride, uv, uv_stride, width, height, destination, destination_stride, range, matrix, convert_p010);
}

bool gfx_yuv_planar16_to_rgba(std::uint16_t const* y, std::uint32_t y_stride, std::uint16_t const* u, std::uint32_t u_stride, std::uint16_t const* v,
    std::uint32_t v_stride, std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, bool subsample_x, bool subsample_y,
    std::uint8_t* destination, std::uint32_t destination_stride, std::uint8_t range, std::uint8_t matrix)
{
    // Captures the depth, so that convert_three_planes can call this and convert_planar8 with the
    // same arguments.
    auto const convert = [bit_depth](Plane<std::uint16_t> y, Plane<std::uint16_t> u, Plane<std::uint16_t> v, Subsampling subsampling, RgbaImage image,
                             Conversion const& conversion) {
        // 12-bit 4:4:4 goes through the 10-bit conversion: its two low bits
        // are dropped.
        WordSamples format{10, 0};
        // Depths up to 10 are read as ten low-aligned bits, and 11 upwards as twelve. In 4:4:4 the
        // shift of 2 turns the twelve-bit maximum 4095 into 1023.
        if (bit_depth >= 11)
            format = subsampling == Subsampling::Chroma444 ? WordSamples{10, 2} : WordSamples{12, 0};
        return convert_planar16(y, u, v, subsampling, format, image, conversion);
    };
    return convert_three_planes(y, y_stride, u, u_stride, v, v_stride, width, height, subsample_x, subsample_y, destination, destination_stride, range,
        matrix, convert);
}

bool gfx_yuv_planar8_to_rgba(std::uint8_t const* y, std::uint32_t y_stride, std::uint8_t const* u, std::uint32_t u_stride, std::uint8_t const* v,
    std::uint32_t v_stride, std::uint32_t width, std::uint32_t height, bool subsample_x, bool subsample_y, std::uint8_t* destination,
    std::uint32_t destination_stride, std::uint8_t range, std::uint8_t matrix)
{
    return convert_three_planes(y, y_stride, u, u_stride, v, v_stride, width, height, subsample_x, subsample_y, destination, destination_stride, range,
        matrix, convert_planar8);
}
}
