/*
 * Fills in the video part of a GPU's description. The device is first held against the decoding
 * requirements; if it fails them, only the reason is stored. Otherwise the maintenance2 feature
 * and each probed codec are queried, using the same extension list read at the start.
 */
#include <AK/String.h>
#include <AK/StringView.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoRequirements.h>
#include <Services/Quarrow/VulkanCodecDecodeSupport.h>
#include <Services/Quarrow/VulkanFeatureQuery.h>
#include <Services/Quarrow/VulkanVideoDescription.h>

namespace Quarrow {

static bool supports_video_maintenance2(VkPhysicalDevice physical_device, Span<VkExtensionProperties const> extensions)
{
    // A driver need not know the feature record of an extension it lacks.
    if (!Media::lists_extension(extensions, VK_KHR_VIDEO_MAINTENANCE_2_EXTENSION_NAME ""sv))
        return false;
    auto maintenance2 = query_feature_record<VkPhysicalDeviceVideoMaintenance2FeaturesKHR>(physical_device, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VIDEO_MAINTENANCE_2_FEATURES_KHR);
    return maintenance2.videoMaintenance2 == VK_TRUE;
}

void describe_video_decoding(VkInstance instance, VkPhysicalDevice physical_device, GPUDescription& description)
{
    auto properties = Media::read_video_device_properties(physical_device);
    // On failure the remaining video fields keep their default of false, so a reader should look
    // at the reason first.
    if (auto requirements = Media::check_video_decode_requirements(properties); requirements.is_error()) {
        description.cannot_decode_video_because = MUST(String::from_utf8(requirements.error().string_literal()));
        return;
    }

    description.supports_video_maintenance2 = supports_video_maintenance2(physical_device, properties.extensions);

    // Either lookup may give null; query_codec_decode_support then reports the codec as
    // unsupported instead of calling it.
    VideoQueryEntryPoints entry_points{
        reinterpret_cast<PFN_vkGetPhysicalDeviceVideoCapabilitiesKHR>(vkGetInstanceProcAddr(instance, "vkGetPhysicalDeviceVideoCapabilitiesKHR")),
        reinterpret_cast<PFN_vkGetPhysicalDeviceVideoFormatPropertiesKHR>(vkGetInstanceProcAddr(instance, "vkGetPhysicalDeviceVideoFormatPropertiesKHR")),
    };

    // Each row's member pointer selects the field to fill, so the VP9 row writes description.vp9.
    for (auto const& query : probed_codecs())
        description.*query.field = query_codec_decode_support(physical_device, properties.extensions, entry_points, query);
}

}
