#pragma once

// Private to the FFmpeg-bound sources of the Vulkan decoder.

#include <AK/ErrorOr.h>
#include <LibMediaCodecs/DecoderError.h>

struct AVBufferRef;

namespace Media {
class VulkanVideoDevice;
}

namespace Media::FFmpeg {

struct FFmpegFunctions;

// The FFmpeg Vulkan device context of one FFmpeg library over the process's
// Vulkan video device: made on first use, shared by every decoder of that
// library, and kept until the process exits. Callers borrow it.
ErrorOr<AVBufferRef*, DecoderError> device_context_for(FFmpegFunctions const&, VulkanVideoDevice&);

}
