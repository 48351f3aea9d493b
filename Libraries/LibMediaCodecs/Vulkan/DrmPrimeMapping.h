#pragma once

extern "C" {
#include <libavutil/hwcontext_drm.h>
#include <libavutil/pixfmt.h>
}

#include <AK/ErrorOr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Types.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/DmaBufImage.h>
#include <LibMediaCodecs/FrameSize.h>
#include <LibMediaCodecs/VideoSurface.h>

namespace Media {

// Decoded frames reach the client only in the two-plane 4:2:0 layouts that
// it can sample: NV12 for 8 bits and P010 for 10.
bool is_exportable_software_format(AVPixelFormat);
u32 drm_format_of(AVPixelFormat software_format);
u8 bit_depth_of(AVPixelFormat software_format);

// The image that FFmpeg exported as dma-bufs, holding duplicates of its
// descriptors; FFmpeg's own are closed when its mapping is freed. The size is
// the frames context's, which may be aligned beyond the picture's.
ErrorOr<DmaBufImage, DecoderError> dma_buf_image_from_drm_prime(AVDRMFrameDescriptor const&, FrameSize, u32 fourcc);

// A new surface for an exported image, under a random id so that the client
// cannot mistake it for a surface of another decoder.
ErrorOr<NonnullRefPtr<VideoSurface>, DecoderError> surface_from_drm_prime(AVDRMFrameDescriptor const&, FrameSize, u32 fourcc);

}
