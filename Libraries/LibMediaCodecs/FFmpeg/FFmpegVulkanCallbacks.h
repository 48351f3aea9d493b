#pragma once

// Private to the FFmpeg-bound sources of the Vulkan decoder.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_vulkan.h>
}

#include <AK/StdLibExtras.h>
#include <AK/Types.h>
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanVideoDecoder.h>
#include <LibMediaCodecs/Vulkan/VulkanDecodeWorker.h>
#include <LibMediaCodecs/Vulkan/VulkanTimelinePoint.h>

namespace Media::FFmpeg {

// One decoded FFmpeg frame on its way through the worker, with the timeline
// point at which the GPU finishes decoding it.
class FFmpegVulkanDecodedPicture final : public VulkanDecodedPicture {
public:
    FFmpegVulkanDecodedPicture(FFmpegFunctions const&, AVFrame*, VulkanTimelinePoint decoded);
    ~FFmpegVulkanDecodedPicture() override;

    AVFrame* frame() const { return m_frame; }
    // The frame leaves the picture, which then frees nothing.
    AVFrame* release_frame() { return exchange(m_frame, nullptr); }
    // Frees the frame held so far.
    void replace_frame(AVFrame* frame)
    {
        m_functions.av_frame_free(&m_frame);
        m_frame = frame;
    }
    VulkanTimelinePoint decoded() const { return m_decoded; }

private:
    FFmpegFunctions const& m_functions;
    AVFrame* m_frame{nullptr};
    VulkanTimelinePoint m_decoded;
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
