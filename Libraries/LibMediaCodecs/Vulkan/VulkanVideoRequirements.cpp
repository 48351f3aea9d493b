/*
 * Reads what a GPU reports about itself, judges whether it can decode video, and works out the
 * extensions and queue families to use on it. read_video_device_properties makes all the Vulkan
 * calls; the other functions work purely on the data passed to them, so they also accept hand-made
 * properties. A GPU that passes check_video_decode_requirements has the required extensions and a
 * family for each role, which the later selection steps build on. Queue family indices refer to
 * positions in the list they were chosen from, so the same list must be passed along.
 */
#include <AK/Error.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoRequirements.h>
#include <string.h>

namespace Media {

// A GPU may lack any of these and still pass the check. The two maintenance names are compared
// again as text in video_decode_extensions_to_enable, so the spellings have to stay equal in both
// places.
static constexpr StringView optional_video_decode_extensions[]{
    "VK_KHR_external_semaphore_fd"sv,
    "VK_KHR_video_decode_h264"sv,
    "VK_KHR_video_decode_h265"sv,
    "VK_KHR_video_decode_vp9"sv,
    "VK_KHR_video_decode_av1"sv,
    "VK_KHR_video_maintenance1"sv,
    "VK_KHR_video_maintenance2"sv,
};

VulkanVideoDeviceProperties read_video_device_properties(VkPhysicalDevice physical_device)
{
    VulkanVideoDeviceProperties properties;

    VkPhysicalDeviceProperties device_properties{};
    vkGetPhysicalDeviceProperties(physical_device, &device_properties);
    properties.api_version = device_properties.apiVersion;

    // With a null array the call only reports the count; the second call fills the array and
    // updates the count to what it wrote. Shrinking afterwards drops entries that were sized for
    // but not filled.
    u32 extension_count = 0;
    vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &extension_count, nullptr);
    properties.extensions.resize(extension_count);
    vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &extension_count, properties.extensions.data());
    properties.extensions.shrink(extension_count);

    // The query walks the pNext chain from features to vulkan12 to vulkan13 and recognises each
    // record by its sType. A record the driver does not know is skipped and keeps its zeroes,
    // which then read as a missing feature.
    VkPhysicalDeviceVulkan13Features vulkan13{};
    vulkan13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    VkPhysicalDeviceVulkan12Features vulkan12{};
    vulkan12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    vulkan12.pNext = &vulkan13;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &vulkan12;
    vkGetPhysicalDeviceFeatures2(physical_device, &features);
    properties.timeline_semaphore = vulkan12.timelineSemaphore == VK_TRUE;
    properties.synchronization2 = vulkan13.synchronization2 == VK_TRUE;

    u32 family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, nullptr);
    properties.queue_families.resize(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, properties.queue_families.data());
    properties.queue_families.shrink(family_count);

    return properties;
}

ErrorOr<void> check_video_decode_requirements(VulkanVideoDeviceProperties const& properties)
{
    // The version number packs major and minor above the patch, so a plain comparison orders it:
    // 1.2 with any patch number is below 1.3.0.
    if (properties.api_version < VK_API_VERSION_1_3)
        return Error::from_string_literal("The GPU's Vulkan is older than 1.3"sv);
    for (auto name : required_video_decode_extensions) {
        if (!lists_extension(properties.extensions, name))
            return Error::from_string_literal("The GPU cannot decode video into images that export as dma-bufs"sv);
    }
    if (!properties.timeline_semaphore || !properties.synchronization2)
        return Error::from_string_literal("The Vulkan device lacks timeline semaphores or synchronization2"sv);
    // Only whether every role finds a family matters here; the choice itself is dropped.
    if (!choose_video_queue_families(properties.queue_families).has_value())
        return Error::from_string_literal("The Vulkan device lacks a decode, compute or transfer queue"sv);
    return {};
}

bool lists_extension(Span<VkExtensionProperties const> extensions, StringView name)
{
    for (auto const& extension : extensions) {
        // The name sits in a fixed-size array, so the search for its end is capped at the array's
        // size.
        StringView listed{extension.extensionName, strnlen(extension.extensionName, VK_MAX_EXTENSION_NAME_SIZE)};
        if (listed == name)
            return true;
    }
    return false;
}

Vector<char const*> video_decode_extensions_to_enable(Span<VkExtensionProperties const> extensions, bool video_maintenance1, bool video_maintenance2)
{
    // Required names are added without consulting the device's list, so
    // check_video_decode_requirements should have passed first: vkCreateDevice fails when asked
    // for an extension the device lacks.
    Vector<char const*> enabled;
    // The names are literals, so the pointers stay valid and NUL-terminated.
    for (auto name : required_video_decode_extensions)
        enabled.append(name.characters_without_null_termination());
    for (auto name : optional_video_decode_extensions) {
        if (!lists_extension(extensions, name))
            continue;
        if (name == "VK_KHR_video_maintenance1"sv && !video_maintenance1)
            continue;
        if (name == "VK_KHR_video_maintenance2"sv && !video_maintenance2)
            continue;
        enabled.append(name.characters_without_null_termination());
    }
    return enabled;
}

Optional<u32> lowest_queue_family_with(Span<VkQueueFamilyProperties const> families, VkQueueFlags flag)
{
    for (u32 index = 0; index < families.size(); ++index) {
        // Vulkan lets a graphics or compute family leave out its transfer bit even though it can
        // do transfers. Such a family is passed over for the transfer role, as only the reported
        // bits are tested.
        if ((families[index].queueFlags & flag) != 0 && families[index].queueCount != 0)
            return index;
    }
    return {};
}

Optional<VulkanVideoQueueFamilyChoice> choose_video_queue_families(Span<VkQueueFamilyProperties const> families)
{
    // The roles are searched separately and may share a family. If family 0 has graphics, compute
    // and transfer, family 1 only transfer and family 2 decode, the result is decode 2, compute 0,
    // transfer 0.
    auto decode = lowest_queue_family_with(families, VK_QUEUE_VIDEO_DECODE_BIT_KHR);
    auto compute = lowest_queue_family_with(families, VK_QUEUE_COMPUTE_BIT);
    auto transfer = lowest_queue_family_with(families, VK_QUEUE_TRANSFER_BIT);
    if (!decode.has_value() || !compute.has_value() || !transfer.has_value())
        return {};
    return VulkanVideoQueueFamilyChoice{*decode, *compute, *transfer};
}

Vector<VulkanQueueFamily> distinct_video_queue_families(VulkanVideoQueueFamilyChoice choice, Span<VkQueueFamilyProperties const> families)
{
    Vector<VulkanQueueFamily> distinct;
    for (auto index : {choice.decode, choice.compute, choice.transfer}) {
        // Flags are looked up by index, so a repeated index gives an equal entry and is skipped
        // below. Decode 2, compute 0 and transfer 0 become the two families 2 and 0.
        VulkanQueueFamily family{index, families[index].queueFlags};
        if (!distinct.contains_slow(family))
            distinct.append(family);
    }
    return distinct;
}

}
