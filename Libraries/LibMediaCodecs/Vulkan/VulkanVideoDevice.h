#pragma once

#include <AK/ByteBuffer.h>
#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>
#include <LibMediaCodecs/Vulkan/VulkanQueueFamilyLocks.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoRequirements.h>

namespace Media {

// The one Vulkan instance and device the process decodes video with, on the
// GPU the browser named. Every field is fixed once created and read without
// locking from any thread.
class VulkanVideoDevice {
    AK_MAKE_NONCOPYABLE(VulkanVideoDevice);
    // The feature chain points into the object, and the decoding library
    // keeps a copy of its head.
    AK_MAKE_NONMOVABLE(VulkanVideoDevice);

public:
    static constexpr u32 api_version = VK_API_VERSION_1_3;
    static constexpr size_t gpu_identity_size = 2 * VK_UUID_SIZE;

    // Once per process, during start-up; the device then lives until exit.
    static ErrorOr<void> create_for_process(ReadonlyBytes gpu_identity);
    // Null when the process has no Vulkan decoding.
    static VulkanVideoDevice* process_device();

    static ErrorOr<NonnullOwnPtr<VulkanVideoDevice>> try_create(ReadonlyBytes gpu_identity);

    // A device made as try_create makes one, on a GPU without video
    // decoding: no extensions, and the compute and transfer queues only.
    // Tests drive FFmpeg's Vulkan contexts, copies and waits on it; asking it
    // about video profiles is not allowed. The service never makes one.
    static ErrorOr<NonnullOwnPtr<VulkanVideoDevice>> try_create_without_video_for_testing(ReadonlyBytes gpu_identity);

    // The device UUID followed by the driver UUID.
    static ByteBuffer gpu_identity_of(VkPhysicalDevice);

    ~VulkanVideoDevice();

    VkInstance instance() const { return m_instance; }
    VkPhysicalDevice physical_device() const { return m_physical_device; }
    VkDevice device() const { return m_device; }
    Span<VulkanQueueFamily const> queue_families() const { return m_queue_locks.families(); }
    u32 compute_queue_family() const { return m_compute_queue_family; }
    Span<char const* const> enabled_extensions() const { return m_enabled_extensions; }
    VkPhysicalDeviceFeatures2 const& features() const { return m_features; }
    PFN_vkGetPhysicalDeviceVideoCapabilitiesKHR get_video_capabilities() const { return m_get_video_capabilities; }

    bool has_extension(StringView name) const;

    void lock_queue_family(u32 family_index) { m_queue_locks.lock(family_index); }
    void unlock_queue_family(u32 family_index) { m_queue_locks.unlock(family_index); }

    // The caller chains the codec's profile and capability records.
    ErrorOr<void> video_capabilities(VkVideoProfileInfoKHR const*, VkVideoCapabilitiesKHR*) const;

    // The modifiers with which an image of this format and usage can be made
    // and exported as a dma-buf; profile_chain (may be null) is appended to
    // each query so that video images are asked about as video images.
    Vector<u64> exportable_drm_format_modifiers(VkFormat, VkImageUsageFlags, VkImageCreateFlags, void const* profile_chain) const;

private:
    VulkanVideoDevice() = default;

    ErrorOr<void> create_instance();
    ErrorOr<void> choose_physical_device(ReadonlyBytes gpu_identity);
    void choose_extensions_and_features(VulkanVideoDeviceProperties const&);
    void link_features(bool video_maintenance1, bool video_maintenance2);
    ErrorOr<void> create_device(VulkanVideoQueueFamilyChoice, Span<VkQueueFamilyProperties const>);
    bool can_export_image(u64 modifier, VkFormat, VkImageUsageFlags, VkImageCreateFlags, void const* profile_chain) const;

    VkInstance m_instance{VK_NULL_HANDLE};
    VkPhysicalDevice m_physical_device{VK_NULL_HANDLE};
    VkDevice m_device{VK_NULL_HANDLE};
    u32 m_compute_queue_family{0};
    Vector<char const*> m_enabled_extensions;

    VkPhysicalDeviceFeatures2 m_features{};
    VkPhysicalDeviceVulkan11Features m_vulkan11_features{};
    VkPhysicalDeviceVulkan12Features m_vulkan12_features{};
    VkPhysicalDeviceVulkan13Features m_vulkan13_features{};
    VkPhysicalDeviceVideoMaintenance1FeaturesKHR m_video_maintenance1_features{};
    VkPhysicalDeviceVideoMaintenance2FeaturesKHR m_video_maintenance2_features{};

    PFN_vkGetPhysicalDeviceVideoCapabilitiesKHR m_get_video_capabilities{nullptr};

    // Declared last so that it is destroyed after the device that queues
    // were taken from.
    VulkanQueueFamilyLocks m_queue_locks;
};

}
