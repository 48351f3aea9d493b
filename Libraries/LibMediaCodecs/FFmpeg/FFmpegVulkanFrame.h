#pragma once

// Private to the FFmpeg-bound sources of the Vulkan decoder: reaching into
// FFmpeg's Vulkan frames.

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_vulkan.h>
}

#include <AK/Platform.h>
#include <AK/StdLibExtras.h>
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>
#include <LibMediaCodecs/Vulkan/VulkanTimelinePoint.h>

namespace Media::FFmpeg {

inline AVHWFramesContext& frames_context_of(AVFrame const& frame)
{
    return *reinterpret_cast<AVHWFramesContext*>(frame.hw_frames_ctx->data);
}

inline AVVulkanFramesContext& vulkan_frames_of(AVHWFramesContext const& frames)
{
    return *static_cast<AVVulkanFramesContext*>(frames.hwctx);
}

// A Vulkan frame carries its images and their state in data[0].
inline AVVkFrame& vulkan_frame_of(AVFrame const& frame)
{
    return *reinterpret_cast<AVVkFrame*>(frame.data[0]);
}

// The frames context's lock of one frame: FFmpeg's threads read and update a
// frame's layout, access, queue family and semaphore values only under it.
class FFmpegVulkanFrameLocker {
    AK_MAKE_NONCOPYABLE(FFmpegVulkanFrameLocker);
    AK_MAKE_NONMOVABLE(FFmpegVulkanFrameLocker);

public:
    explicit FFmpegVulkanFrameLocker(AVFrame const& frame)
        : m_frames(frames_context_of(frame))
        , m_frame(vulkan_frame_of(frame))
    {
        vulkan_frames_of(m_frames).lock_frame(&m_frames, &m_frame);
    }

    ~FFmpegVulkanFrameLocker()
    {
        vulkan_frames_of(m_frames).unlock_frame(&m_frames, &m_frame);
    }

    AVVkFrame* operator->() { return &m_frame; }

private:
    AVHWFramesContext& m_frames;
    AVVkFrame& m_frame;
};

// The point at which the GPU work last submitted on the frame is done.
inline VulkanTimelinePoint timeline_point_of(AVFrame const& frame)
{
    FFmpegVulkanFrameLocker locked(frame);
    return {locked->sem[0], locked->sem_value[0]};
}

// An AVFrame, freed through the function table of the library that made it.
class FFmpegFrame {
    AK_MAKE_NONCOPYABLE(FFmpegFrame);

public:
    FFmpegFrame(FFmpegFunctions const& functions, AVFrame* frame)
        : m_functions(functions)
        , m_frame(frame)
    {
    }

    FFmpegFrame(FFmpegFrame&& other)
        : m_functions(other.m_functions)
        , m_frame(exchange(other.m_frame, nullptr))
    {
    }

    ~FFmpegFrame() { m_functions.av_frame_free(&m_frame); }

    AVFrame* get() const { return m_frame; }
    AVFrame* operator->() const { return m_frame; }
    AVFrame* release() { return exchange(m_frame, nullptr); }

private:
    FFmpegFunctions const& m_functions;
    AVFrame* m_frame{nullptr};
};

}
