#pragma once

// Private to the FFmpeg-bound sources of the Vulkan decoder.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_vulkan.h>
}

#include <AK/Types.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanVideoDecoder.h>
#include <LibMediaCodecs/Vulkan/VulkanDecodeWorker.h>

namespace Media::FFmpeg {

// One decoded FFmpeg frame on its way through the worker, with the timeline
// point at which the GPU finishes decoding it.
class FFmpegVulkanDecodedPicture final : public VulkanDecodedPicture {
public:
    FFmpegVulkanDecodedPicture(FFmpegFunctions const&, AVFrame*, VkSemaphore, u64 semaphore_value);
    ~FFmpegVulkanDecodedPicture() override;

    AVFrame* frame() const { return m_frame; }
    VkSemaphore semaphore() const { return m_semaphore; }
    u64 semaphore_value() const { return m_semaphore_value; }

private:
    FFmpegFunctions const& m_functions;
    AVFrame* m_frame{nullptr};
    VkSemaphore m_semaphore{VK_NULL_HANDLE};
    u64 m_semaphore_value{0};
};

// What FFmpeg calls back into a Vulkan decoder for, and the worker's step
// that makes a decoded frame exportable. The frame export defines them.
struct FFmpegVulkanCallbacks {
    // The codec context's get_format: sets up the frames context.
    static AVPixelFormat get_format(AVCodecContext*, AVPixelFormat const* offered);
    // The codec context's get_buffer2.
    static int get_buffer(AVCodecContext*, AVFrame*, int flags);
    // Runs on the "VulkanDecode" worker.
    static ErrorOr<VulkanExportedPicture, DecoderError> ready_for_export(FFmpegVulkanVideoDecoder&, FFmpegVulkanDecodedPicture&);
};

}
