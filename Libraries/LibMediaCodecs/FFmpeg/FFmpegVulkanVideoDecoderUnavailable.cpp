#include <LibMediaCodecs/FFmpeg/FFmpegVulkanVideoDecoder.h>

// Built when the linked FFmpeg cannot decode through Vulkan: no decoder of
// this kind is ever made, and a client's stream goes to the next decoder.

namespace Media::FFmpeg {

Optional<DecoderSupport> FFmpegVulkanVideoDecoder::is_supported(ParsedCodec const&)
{
    return {};
}

ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> FFmpegVulkanVideoDecoder::try_create(CodecID, ReadonlyBytes)
{
    return DecoderError{DecoderErrorCategory::NotSupported, "No Vulkan device can decode video in this process"sv};
}

}
