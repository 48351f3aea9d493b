#pragma once

// Flat entry points through which the library's second half keeps its own
// copies of a decoded image frame of the first half. Each copy is a heap
// record that holds references on the frame's image, pixel buffer and
// colour space; destroying it drops them.

#include <stdint.h>

#ifdef __cplusplus
namespace Gfx {
class DecodedImageFrame;
}
typedef Gfx::DecodedImageFrame GfxDecodedImageFrame;
extern "C" {
#else
typedef struct GfxDecodedImageFrame GfxDecodedImageFrame;
#endif

typedef struct GfxDecodedImageFrameSnapshot {
    // The identifier of the image the frame belongs to.
    uint64_t id;
    int32_t width;
    int32_t height;
    // More of the frame's description, which the second half keeps as it is.
    uint8_t description[24];
} GfxDecodedImageFrameSnapshot;

// Describes the frame and returns a new copy of it. Neither pointer may be
// null.
GfxDecodedImageFrame* gfx_decoded_image_frame_snapshot(GfxDecodedImageFrame const* frame, GfxDecodedImageFrameSnapshot* out_snapshot);

// Destroys a copy; null is ignored.
void gfx_decoded_image_frame_unref(GfxDecodedImageFrame* frame);

#ifdef __cplusplus
}
#endif
