#pragma once

#include <AK/ErrorOr.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>

namespace Media {

// Without these a GPU cannot decode into images that another process can
// import, which is the only way decoded frames leave this process.
inline constexpr StringView required_video_decode_extensions[]{
    "VK_KHR_video_queue"sv,
    "VK_KHR_video_decode_queue"sv,
    "VK_KHR_external_memory_fd"sv,
    "VK_EXT_external_memory_dma_buf"sv,
    "VK_EXT_image_drm_format_modifier"sv,
};

// What a GPU tells about itself that decides whether it can decode video
// for us. The system probe describes GPUs with the same checks.
struct VulkanVideoDeviceProperties {
    u32 api_version{0};
    Vector<VkExtensionProperties> extensions;
    bool timeline_semaphore{false};
    bool synchronization2{false};
    Vector<VkQueueFamilyProperties> queue_families;
};

VulkanVideoDeviceProperties read_video_device_properties(VkPhysicalDevice);

// The first unmet requirement, in the order a user would fix them.
ErrorOr<void> check_video_decode_requirements(VulkanVideoDeviceProperties const&);

bool lists_extension(Span<VkExtensionProperties const>, StringView name);

// The required extensions, then the optional ones the device offers. A
// maintenance extension counts only when its feature is on.
Vector<char const*> video_decode_extensions_to_enable(Span<VkExtensionProperties const>, bool video_maintenance1, bool video_maintenance2);

struct VulkanQueueFamily {
    u32 index{0};
    VkQueueFlags flags{0};

    bool operator==(VulkanQueueFamily const&) const = default;
};

struct VulkanVideoQueueFamilyChoice {
    u32 decode{0};
    u32 compute{0};
    u32 transfer{0};

    bool operator==(VulkanVideoQueueFamilyChoice const&) const = default;
};

// The lowest-numbered family with queues that lists the flag itself.
Optional<u32> lowest_queue_family_with(Span<VkQueueFamilyProperties const>, VkQueueFlags);

// The lowest-numbered family with queues for each role; a family must list
// a role's bit itself to serve it.
Optional<VulkanVideoQueueFamilyChoice> choose_video_queue_families(Span<VkQueueFamilyProperties const>);

// Decode, compute and transfer families in that order, each once: every
// family gets exactly one queue.
Vector<VulkanQueueFamily> distinct_video_queue_families(VulkanVideoQueueFamilyChoice, Span<VkQueueFamilyProperties const>);

}
