/*
 * Decides whether decoded frames of a format can be exported at all, and trims the usage flags
 * their images are made with.
 */
#include <LibMediaCodecs/Vulkan/DrmPrimeMapping.h>
#include <LibMediaCodecs/Vulkan/VulkanExportableFrames.h>

namespace Media {

ErrorOr<VkImageUsageFlags, DecoderError> usage_of_exportable_decode_images(AVPixelFormat software_format, VkImageUsageFlags proposed, bool direct_export)
{
    if (!is_exportable_software_format(software_format))
        return DecoderError{DecoderErrorCategory::NotSupported, "The stream decodes to a format that cannot be exported"sv};
    if (!direct_export && (proposed & VK_IMAGE_USAGE_VIDEO_DECODE_DPB_BIT_KHR))
        return DecoderError{DecoderErrorCategory::NotSupported, "Decoded images used as references cannot be copied for export"sv};
    // Clearing a bit that was not proposed changes nothing, so a proposal without storage use
    // comes back as it was.
    return proposed & ~static_cast<VkImageUsageFlags>(VK_IMAGE_USAGE_STORAGE_BIT);
}

}
