#pragma once

// Private to the FFmpeg-bound sources of the Vulkan decoder.

#include <AK/ErrorOr.h>
#include <AK/Platform.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/Vulkan/DrmFormatModifierList.h>
#include <LibMediaCodecs/Vulkan/VulkanFrameCopier.h>
#include <LibMediaCodecs/Vulkan/VulkanTimelinePoint.h>

struct AVBufferRef;
struct AVFrame;

namespace Media {
class VulkanVideoDevice;
}

namespace Media::FFmpeg {

struct FFmpegFunctions;

// Copies decoded frames, whose images keep FFmpeg's own tiling, into frames
// of a second frames context whose images can be exported. That context
// follows the decoded frames' context: it is made again whenever the stream
// brings a new one. Used by the "VulkanDecode" worker alone.
class FFmpegVulkanFrameCopy {
    AK_MAKE_NONCOPYABLE(FFmpegVulkanFrameCopy);
    AK_MAKE_NONMOVABLE(FFmpegVulkanFrameCopy);

public:
    // The device context is the decoder's, which outlives it.
    FFmpegVulkanFrameCopy(FFmpegFunctions const&, VulkanVideoDevice&, AVBufferRef* device_context);
    ~FFmpegVulkanFrameCopy();

    // A new exportable frame holding the decoded one, once the GPU finished
    // the copy; it is released to the client's process. The copy starts on
    // the GPU when the decode reaches decode_finished.
    ErrorOr<AVFrame*, DecoderError> copy(AVFrame& decoded, VulkanTimelinePoint decode_finished);

private:
    ErrorOr<void, DecoderError> make_exportable_frames_context(AVFrame const& decoded);
    void release_frames_contexts();

    FFmpegFunctions const& m_functions;
    VulkanVideoDevice& m_device;
    AVBufferRef* m_device_context{nullptr};
    VulkanFrameCopier m_copier;

    // The decoded frames' context that the exportable one was made for.
    AVBufferRef* m_source_frames_context{nullptr};
    AVBufferRef* m_exportable_frames_context{nullptr};
    DrmFormatModifierList m_modifiers;
};

}
