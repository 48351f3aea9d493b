/*
 * Asks a Vulkan device what it offers for decoding each of a fixed table of codecs. A caller walks
 * probed_codecs and passes each row to query_codec_decode_support, which checks the extension and
 * entry points, queries the profile's capabilities and then looks at the image formats for decoded
 * pictures. A failed check or capabilities query gives an all-false result, not an error.
 */
#include <AK/Vector.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoRequirements.h>
#include <Services/Quarrow/VulkanCodecDecodeSupport.h>

namespace Quarrow {

static constexpr auto bit_depth = VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR;

// Each row joins the report field that receives the answer, the extension the device must list and
// the profile to ask about. Results are stored through the member pointer, so two rows must not
// share a field.
static constexpr CodecQuery codec_queries[]{
    {&GPUDescription::h264, "VK_KHR_video_decode_h264"sv, {VK_VIDEO_CODEC_OPERATION_DECODE_H264_BIT_KHR, STD_VIDEO_H264_PROFILE_IDC_HIGH, bit_depth}},
    {&GPUDescription::h265, "VK_KHR_video_decode_h265"sv, {VK_VIDEO_CODEC_OPERATION_DECODE_H265_BIT_KHR, STD_VIDEO_H265_PROFILE_IDC_MAIN, bit_depth}},
    {&GPUDescription::vp9, "VK_KHR_video_decode_vp9"sv, {VK_VIDEO_CODEC_OPERATION_DECODE_VP9_BIT_KHR, STD_VIDEO_VP9_PROFILE_0, bit_depth}},
    {&GPUDescription::av1, "VK_KHR_video_decode_av1"sv, {VK_VIDEO_CODEC_OPERATION_DECODE_AV1_BIT_KHR, STD_VIDEO_AV1_PROFILE_MAIN, bit_depth}},
};

Span<CodecQuery const> probed_codecs()
{
    return codec_queries;
}

// Decoded-picture-buffer images with a DRM format modifier are what lets
// decoded frames leave the process as dma-bufs without a copy.
static bool offers_drm_modifier_dpb_images(VkPhysicalDevice physical_device, VideoQueryEntryPoints entry_points, VkVideoProfileInfoKHR const* profile)
{
    // The format query depends on the profile, which travels as a list of one in the pNext chain.
    VkVideoProfileListInfoKHR profile_list{};
    profile_list.sType = VK_STRUCTURE_TYPE_VIDEO_PROFILE_LIST_INFO_KHR;
    profile_list.profileCount = 1;
    profile_list.pProfiles = profile;
    VkPhysicalDeviceVideoFormatInfoKHR format_info{};
    format_info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VIDEO_FORMAT_INFO_KHR;
    format_info.pNext = &profile_list;
    format_info.imageUsage = VK_IMAGE_USAGE_VIDEO_DECODE_DPB_BIT_KHR;

    // Vulkan's usual two calls: the first, without an array, only yields the count, and the second
    // fills the records. Any result but VK_SUCCESS, even VK_INCOMPLETE, counts as no support.
    u32 count = 0;
    if (entry_points.get_format_properties(physical_device, &format_info, &count, nullptr) != VK_SUCCESS)
        return false;
    Vector<VkVideoFormatPropertiesKHR> formats;
    formats.resize(count);
    // Vulkan requires the type to be set in each record before the driver fills it.
    for (auto& format : formats)
        format.sType = VK_STRUCTURE_TYPE_VIDEO_FORMAT_PROPERTIES_KHR;
    if (entry_points.get_format_properties(physical_device, &format_info, &count, formats.data()) != VK_SUCCESS)
        return false;
    // The second call stores how many records it really filled; dropping the rest keeps the loop
    // off unfilled ones.
    formats.shrink(count);

    for (auto const& format : formats) {
        if (format.imageTiling == VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT)
            return true;
    }
    return false;
}

CodecDecodeSupport query_codec_decode_support(VkPhysicalDevice physical_device, Span<VkExtensionProperties const> extensions, VideoQueryEntryPoints entry_points, CodecQuery const& query)
{
    // Checked first because a profile may only be queried on a device that lists its codec's
    // extension.
    if (!Media::lists_extension(extensions, query.extension) || !entry_points.get_capabilities || !entry_points.get_format_properties)
        return {};

    Media::VulkanVideoProfileQuery profile_query(query.profile);
    if (entry_points.get_capabilities(physical_device, profile_query.profile(), profile_query.capabilities()) != VK_SUCCESS)
        return {};

    auto decode_flags = profile_query.decode_capabilities().flags;
    CodecDecodeSupport support;
    support.supported = true;
    // The two flags are tested separately because a device may report both.
    support.dpb_and_output_coincide = (decode_flags & VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_COINCIDE_BIT_KHR) != 0;
    support.dpb_and_output_distinct = (decode_flags & VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_DISTINCT_BIT_KHR) != 0;
    support.dpb_supports_drm_format_modifiers = offers_drm_modifier_dpb_images(physical_device, entry_points, profile_query.profile());
    return support;
}

}
