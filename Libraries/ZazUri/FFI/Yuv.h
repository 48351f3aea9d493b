#pragma once

// Flat entry points that convert a decoded video picture from YUV to 8-bit
// RGBA (R, G, B, A bytes, alpha opaque). Strides count samples of their
// plane: bytes for 8-bit planes, 16-bit words for deeper ones. A plane is
// read as stride × rows samples, where the chroma rows are half the height
// (rounded up) for vertically subsampled layouts; the two chroma planes of
// the three-plane layouts are both read as u_stride × rows, so v_stride must
// not exceed u_stride. The destination is destination_stride × height bytes.
//
// range: bit 0 set for full range, clear for limited range.
// matrix: the luma weights 0 BT.709, 1 FCC, 2 (Kr 0.222, Kb 0.0713),
// 3 BT.601, 4 SMPTE 240M, 5 BT.2020.
//
// Each returns true when the picture was converted, and false, with the
// destination untouched, for a matrix above 5, a stride shorter than its
// row (4 × width bytes for the destination), planes too short for their
// rows, or sizes past the address space. A null pointer stands for an empty
// plane; with a non-zero length it stops the process.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

#define GFX_YUV_RANGE_FULL 1

// 8-bit 4:2:0, chroma interleaved U, V.
bool gfx_yuv_nv12_to_rgba(uint8_t const* y, uint32_t y_stride, uint8_t const* uv, uint32_t uv_stride, uint32_t width, uint32_t height,
    uint8_t* destination, uint32_t destination_stride, uint8_t range, uint8_t matrix);

// 10-bit 4:2:0 in the high bits of 16-bit words, chroma interleaved U, V.
bool gfx_yuv_p010_to_rgba(uint16_t const* y, uint32_t y_stride, uint16_t const* uv, uint32_t uv_stride, uint32_t width, uint32_t height,
    uint8_t* destination, uint32_t destination_stride, uint8_t range, uint8_t matrix);

// Samples in the low bits of 16-bit words: 10-bit for a bit_depth below 11,
// else 12-bit. 12-bit 4:4:4 converts with its two low bits dropped. Vertical
// subsampling without horizontal is refused.
bool gfx_yuv_planar16_to_rgba(uint16_t const* y, uint32_t y_stride, uint16_t const* u, uint32_t u_stride, uint16_t const* v, uint32_t v_stride,
    uint32_t width, uint32_t height, uint8_t bit_depth, bool subsample_x, bool subsample_y, uint8_t* destination, uint32_t destination_stride,
    uint8_t range, uint8_t matrix);

bool gfx_yuv_planar8_to_rgba(uint8_t const* y, uint32_t y_stride, uint8_t const* u, uint32_t u_stride, uint8_t const* v, uint32_t v_stride,
    uint32_t width, uint32_t height, bool subsample_x, bool subsample_y, uint8_t* destination, uint32_t destination_stride, uint8_t range,
    uint8_t matrix);

#ifdef __cplusplus
}
#endif
