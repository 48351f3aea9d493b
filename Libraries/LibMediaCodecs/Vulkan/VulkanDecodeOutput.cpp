/*
 * Without direct export the answer depends on the libavcodec version: a device reporting both
 * flags fails before the deciding version and passes from it on.
 */
#include <LibMediaCodecs/Vulkan/VulkanDecodeOutput.h>

namespace Media {

bool decoded_images_can_reach_the_client(bool direct_export, VkVideoDecodeCapabilityFlagsKHR flags, u32 avcodec_version)
{
    if (direct_export)
        return true;
    if (avcodec_version < avcodec_version_deciding_by_distinct_output)
        return (flags & VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_COINCIDE_BIT_KHR) == 0;
    return (flags & VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_DISTINCT_BIT_KHR) != 0;
}

}
