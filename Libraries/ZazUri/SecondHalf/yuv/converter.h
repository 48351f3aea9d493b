#pragma once

// Our pixel-format converter from YUV pictures to 8-bit RGBA. Chroma is
// taken from the nearest sample (each subsampled chroma sample covers its
// 2×1 or 2×2 block of pixels); alpha is written opaque. Every plane and the
// destination are checked against the picture size before anything is
// read or written, so a conversion that returns false has touched nothing.

#include <cstddef>
#include <cstdint>
#include <span>

namespace gfx::yuv {

enum class Range : std::uint8_t {
    // Luma spans 219 and chroma 224 steps of 8-bit input (scaled up for
    // deeper samples).
    Limited,
    Full,
};

// The luma weights of red and blue; green's is what remains.
struct LumaWeights {
    double kr;
    double kb;
};

enum class Subsampling : std::uint8_t {
    // Half the width and half the height (rounded up).
    Chroma420,
    // Half the width.
    Chroma422,
    Chroma444,
};

// Strides count samples of the plane, not bytes.
template<typename Sample>
struct Plane {
    std::span<Sample const> samples;
    std::size_t stride{0};
};

struct RgbaImage {
    std::span<std::uint8_t> pixels;
    std::size_t stride{0};
};

struct PictureSize {
    std::uint32_t width{0};
    std::uint32_t height{0};
};

struct Conversion {
    PictureSize size;
    Range range{Range::Limited};
    LumaWeights weights;
};

// How a 16-bit word holds its sample: bit_depth bits starting at bit shift.
// Bits outside them are ignored.
struct WordSamples {
    unsigned bit_depth{10};
    unsigned shift{0};
};

// 8-bit 4:2:0 with interleaved U, V chroma.
bool convert_nv12(Plane<std::uint8_t> y, Plane<std::uint8_t> uv, RgbaImage, Conversion const&);
// 10-bit 4:2:0 in the high bits of 16-bit words, with interleaved chroma.
bool convert_p010(Plane<std::uint16_t> y, Plane<std::uint16_t> uv, RgbaImage, Conversion const&);
bool convert_planar8(Plane<std::uint8_t> y, Plane<std::uint8_t> u, Plane<std::uint8_t> v, Subsampling, RgbaImage, Conversion const&);
// Samples of 8 to 12 bits.
bool convert_planar16(Plane<std::uint16_t> y, Plane<std::uint16_t> u, Plane<std::uint16_t> v, Subsampling, WordSamples, RgbaImage, Conversion const&);

}
