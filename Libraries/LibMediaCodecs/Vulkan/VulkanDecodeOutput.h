#pragma once

#include <AK/Types.h>
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>

namespace Media {

// From this libavcodec version (63.8.101) on, FFmpeg decodes into output
// images apart from its reference images only where the device reports the
// two as distinct; before it, it decodes straight into its reference images
// wherever the device lets them coincide.
constexpr u32 avcodec_version_deciding_by_distinct_output = 0x3F0865;

// Whether frames FFmpeg decodes on a device with these decode capabilities
// can reach the client. Without direct export each frame is copied, which
// works only when FFmpeg's output images are not its reference images.
bool decoded_images_can_reach_the_client(bool direct_export, VkVideoDecodeCapabilityFlagsKHR, u32 avcodec_version);

}
