#pragma once

// Private to the FFmpeg-bound sources of the Vulkan decoder.

#include <AK/ErrorOr.h>
#include <AK/Mutex.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Platform.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanFrame.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanFrameCopy.h>
#include <LibMediaCodecs/Vulkan/DrmFormatModifierList.h>
#include <LibMediaCodecs/Vulkan/VulkanDecodeWorker.h>
#include <LibMediaCodecs/Vulkan/VulkanSurfaceCache.h>

namespace Media::FFmpeg {

class FFmpegVulkanDecodedPicture;

// What a Vulkan decoder keeps to lend its decoded frames to the client as
// dma-buf images: how FFmpeg makes its images, the exported frames' context
// with a surface per image, and the copy for images that cannot be exported
// themselves.
class FFmpegVulkanFrameExport {
    AK_MAKE_NONCOPYABLE(FFmpegVulkanFrameExport);
    AK_MAKE_NONMOVABLE(FFmpegVulkanFrameExport);

public:
    FFmpegVulkanFrameExport(FFmpegFunctions const&, VulkanVideoDevice&, AVBufferRef* device_context);
    ~FFmpegVulkanFrameExport();

    // Session thread, from the format callback, before FFmpeg initialises a
    // new decoded frames context: with direct export its images are made
    // exportable themselves, otherwise fit to be copied.
    ErrorOr<void, DecoderError> prepare_decoded_frames(AVHWFramesContext&, bool direct_export);

    // Worker only: waits for the GPU, copies when needed and maps the frame
    // to dma-bufs. On success the picture's frame has moved into the
    // contents of the result.
    ErrorOr<VulkanExportedPicture, DecoderError> ready_for_export(FFmpegVulkanDecodedPicture&, Mutex& frame_pool_lock);

private:
    ErrorOr<FFmpegFrame, DecoderError> map_to_drm_prime(AVFrame&, Mutex& frame_pool_lock);
    ErrorOr<void, DecoderError> follow_frames_context(AVFrame const&);
    ErrorOr<VulkanExportedPicture, DecoderError> complete_frame(NonnullRefPtr<VideoSurface>, FFmpegVulkanDecodedPicture&);

    FFmpegFunctions const& m_functions;
    VulkanVideoDevice& m_device;

    // Session thread only.
    DrmFormatModifierList m_decode_modifiers;

    // Worker only.
    AVBufferRef* m_exported_frames_context{nullptr};
    VulkanSurfaceCache m_surface_cache;
    FFmpegVulkanFrameCopy m_copy;
};

}
