/*
 * Opens one named GPU for video decoding and answers which images it can export. try_create runs a
 * fixed sequence of instance, physical device, requirement check, extensions and features, logical
 * device and capability function, where later steps use members that earlier ones filled. A
 * failure on the way drops the half-built object, and its destructor frees what exists so far. The
 * queue families chosen at device creation also feed the later export queries, because an image
 * shared between them has to be asked about as shared.
 */
#include <AK/Assertions.h>
#include <AK/Try.h>
#include <LibMediaCodecs/Vulkan/VulkanExportableModifiers.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoDevice.h>
#include <string.h>

namespace Media {

// Never destroyed: decoder threads may still use it while the process exits.
static VulkanVideoDevice* s_process_device;

ErrorOr<void> VulkanVideoDevice::create_for_process(ReadonlyBytes gpu_identity)
{
    VERIFY(!s_process_device);
    // On failure TRY returns before the assignment, so the pointer stays null and the call may be
    // made again. After a success a second call trips the VERIFY above.
    s_process_device = TRY(try_create(gpu_identity)).leak_ptr();
    return {};
}

// Null until create_for_process has succeeded.
VulkanVideoDevice* VulkanVideoDevice::process_device()
{
    return s_process_device;
}

// Has the driver fill the structures linked in chain. The core features that come back in query
// itself are dropped.
static void query_features(VkPhysicalDevice physical_device, void* chain)
{
    VkPhysicalDeviceFeatures2 query{};
    query.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    query.pNext = chain;
    vkGetPhysicalDeviceFeatures2(physical_device, &query);
}

// The identity is the device UUID followed by the driver UUID, 16 + 16 = 32 bytes.
// choose_physical_device compares all of it, so the same GPU under a driver with another UUID does
// not match.
ByteBuffer VulkanVideoDevice::gpu_identity_of(VkPhysicalDevice physical_device)
{
    VkPhysicalDeviceIDProperties id_properties{};
    id_properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
    VkPhysicalDeviceProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    properties.pNext = &id_properties;
    vkGetPhysicalDeviceProperties2(physical_device, &properties);

    ByteBuffer identity;
    identity.append(id_properties.deviceUUID, VK_UUID_SIZE);
    identity.append(id_properties.driverUUID, VK_UUID_SIZE);
    return identity;
}

ErrorOr<NonnullOwnPtr<VulkanVideoDevice>> VulkanVideoDevice::try_create(ReadonlyBytes gpu_identity)
{
    auto device = adopt_own(*new VulkanVideoDevice);

    TRY(device->create_instance());
    TRY(device->choose_physical_device(gpu_identity));

    auto properties = read_video_device_properties(device->m_physical_device);
    TRY(check_video_decode_requirements(properties));

    device->choose_extensions_and_features(properties);
    auto queue_families = choose_video_queue_families(properties.queue_families);
    // The requirement check above is relied on to refuse devices without suitable queue families,
    // so an empty choice here is a bug and not an error to report.
    VERIFY(queue_families.has_value());
    TRY(device->create_device(*queue_families, properties.queue_families));

    // Extension functions are looked up at run time, as the Vulkan loader need not export them.
    // The pointer is usable only while the instance lives.
    auto get_video_capabilities = vkGetInstanceProcAddr(device->m_instance, "vkGetPhysicalDeviceVideoCapabilitiesKHR");
    if (!get_video_capabilities)
        return Error::from_string_literal("vkGetPhysicalDeviceVideoCapabilitiesKHR is unavailable"sv);
    device->m_get_video_capabilities = reinterpret_cast<PFN_vkGetPhysicalDeviceVideoCapabilitiesKHR>(get_video_capabilities);

    return device;
}

// Takes the same first steps as try_create but skips the video checks, so that copying and waiting
// can run on a GPU that cannot decode. The capability function is not looked up here, so
// video_capabilities must not be called on such a device.
ErrorOr<NonnullOwnPtr<VulkanVideoDevice>> VulkanVideoDevice::try_create_without_video_for_testing(ReadonlyBytes gpu_identity)
{
    auto device = adopt_own(*new VulkanVideoDevice);

    TRY(device->create_instance());
    TRY(device->choose_physical_device(gpu_identity));

    auto properties = read_video_device_properties(device->m_physical_device);
    auto compute = lowest_queue_family_with(properties.queue_families, VK_QUEUE_COMPUTE_BIT);
    auto transfer = lowest_queue_family_with(properties.queue_families, VK_QUEUE_TRANSFER_BIT);
    if (properties.api_version < api_version || !properties.timeline_semaphore || !properties.synchronization2 || !compute.has_value() || !transfer.has_value())
        return Error::from_string_literal("The Vulkan device cannot copy and wait as the decoder does"sv);

    // choose_extensions_and_features is skipped, so this path enables no extensions and both
    // maintenance structures stay out of the chain.
    device->link_features(false, false);
    // Without a decode family the compute family stands in its place, and
    // is listed once.
    TRY(device->create_device({*compute, *compute, *transfer}, properties.queue_families));
    return device;
}

VulkanVideoDevice::~VulkanVideoDevice()
{
    // Vulkan requires the device to go before the instance it came from. Either handle is null if
    // creation stopped before it.
    if (m_device != VK_NULL_HANDLE)
        vkDestroyDevice(m_device, nullptr);
    if (m_instance != VK_NULL_HANDLE)
        vkDestroyInstance(m_instance, nullptr);
}

ErrorOr<void> VulkanVideoDevice::create_instance()
{
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "Tarnwick";
    application.apiVersion = api_version;
    VkInstanceCreateInfo create_info{};
    create_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    create_info.pApplicationInfo = &application;
    if (vkCreateInstance(&create_info, nullptr, &m_instance) != VK_SUCCESS) {
        // Vulkan does not promise a null handle after a failure, and the destructor decides by
        // this value.
        m_instance = VK_NULL_HANDLE;
        return Error::from_string_literal("Could not create a Vulkan instance"sv);
    }
    return {};
}

ErrorOr<void> VulkanVideoDevice::choose_physical_device(ReadonlyBytes gpu_identity)
{
    u32 count = 0;
    // Without an array the call only reports the count; the second call fills the array and writes
    // back how many handles it stored.
    vkEnumeratePhysicalDevices(m_instance, &count, nullptr);
    Vector<VkPhysicalDevice> physical_devices;
    physical_devices.resize(count);
    vkEnumeratePhysicalDevices(m_instance, &count, physical_devices.data());
    // The second call may store fewer handles than the first one counted, and the null entries
    // left over must not reach the loop.
    physical_devices.shrink(count);

    // No fallback to another GPU: the browser named this one because it
    // shows the frames there.
    for (auto physical_device : physical_devices) {
        if (gpu_identity_of(physical_device).bytes() == gpu_identity) {
            m_physical_device = physical_device;
            return {};
        }
    }
    return Error::from_string_literal("The named GPU is not a Vulkan device here"sv);
}

void VulkanVideoDevice::choose_extensions_and_features(VulkanVideoDeviceProperties const& properties)
{
    // Asked only of devices that list the extension, since a driver need not
    // know the structures of extensions it lacks.
    VkPhysicalDeviceVideoMaintenance1FeaturesKHR maintenance1{};
    maintenance1.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VIDEO_MAINTENANCE_1_FEATURES_KHR;
    if (lists_extension(properties.extensions, VK_KHR_VIDEO_MAINTENANCE_1_EXTENSION_NAME ""sv))
        query_features(m_physical_device, &maintenance1);
    VkPhysicalDeviceVideoMaintenance2FeaturesKHR maintenance2{};
    maintenance2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VIDEO_MAINTENANCE_2_FEATURES_KHR;
    if (lists_extension(properties.extensions, VK_KHR_VIDEO_MAINTENANCE_2_EXTENSION_NAME ""sv))
        query_features(m_physical_device, &maintenance2);
    // The structures start zeroed, so a feature whose extension is not listed reads as false. It
    // is used only if the extension is listed and the driver also reports the feature.
    bool use_maintenance1 = maintenance1.videoMaintenance1 == VK_TRUE;
    bool use_maintenance2 = maintenance2.videoMaintenance2 == VK_TRUE;
    // The extension list and the feature chain must get the same two flags: a feature enabled
    // without its extension would make the device creation invalid.
    m_enabled_extensions = video_decode_extensions_to_enable(properties.extensions, use_maintenance1, use_maintenance2);
    link_features(use_maintenance1, use_maintenance2);
}

void VulkanVideoDevice::link_features(bool video_maintenance1, bool video_maintenance2)
{
    // Only what decoding needs is enabled; every other feature stays off.
    m_vulkan13_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    m_vulkan13_features.synchronization2 = VK_TRUE;
    m_vulkan12_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    m_vulkan12_features.pNext = &m_vulkan13_features;
    m_vulkan12_features.timelineSemaphore = VK_TRUE;
    m_vulkan11_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
    m_vulkan11_features.pNext = &m_vulkan12_features;
    m_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    m_features.pNext = &m_vulkan11_features;

    // Holds the address of the link to fill next. If only maintenance 2 is wanted, that is still
    // the link of the 1.3 structure, so the chain has no gap; if both are, maintenance 2 hangs off
    // maintenance 1.
    void** chain_end = &m_vulkan13_features.pNext;
    if (video_maintenance1) {
        m_video_maintenance1_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VIDEO_MAINTENANCE_1_FEATURES_KHR;
        m_video_maintenance1_features.videoMaintenance1 = VK_TRUE;
        *chain_end = &m_video_maintenance1_features;
        chain_end = &m_video_maintenance1_features.pNext;
    }
    if (video_maintenance2) {
        m_video_maintenance2_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VIDEO_MAINTENANCE_2_FEATURES_KHR;
        m_video_maintenance2_features.videoMaintenance2 = VK_TRUE;
        *chain_end = &m_video_maintenance2_features;
    }
}

ErrorOr<void> VulkanVideoDevice::create_device(VulkanVideoQueueFamilyChoice choice, Span<VkQueueFamilyProperties const> family_properties)
{
    m_compute_queue_family = choice.compute;
    // One family may fill several roles, but Vulkan takes only one such queue request per family.
    // The requests below are therefore built from this list without repeats, which also gives
    // every created queue its lock.
    m_queue_locks.set_families(distinct_video_queue_families(choice, family_properties));

    // The requests keep a pointer to this value until vkCreateDevice reads it, so it must live
    // outside the loop.
    float const priority = 1.0f;
    Vector<VkDeviceQueueCreateInfo> queue_create_infos;
    for (auto const& family : m_queue_locks.families()) {
        VkDeviceQueueCreateInfo queue_create_info{};
        queue_create_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queue_create_info.queueFamilyIndex = family.index;
        queue_create_info.queueCount = 1;
        queue_create_info.pQueuePriorities = &priority;
        queue_create_infos.append(queue_create_info);
    }

    VkDeviceCreateInfo create_info{};
    create_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // Vulkan forbids passing this chain together with pEnabledFeatures, which therefore stays
    // null.
    create_info.pNext = &m_features;
    create_info.queueCreateInfoCount = static_cast<u32>(queue_create_infos.size());
    create_info.pQueueCreateInfos = queue_create_infos.data();
    create_info.enabledExtensionCount = static_cast<u32>(m_enabled_extensions.size());
    create_info.ppEnabledExtensionNames = m_enabled_extensions.data();
    if (vkCreateDevice(m_physical_device, &create_info, nullptr, &m_device) != VK_SUCCESS) {
        m_device = VK_NULL_HANDLE;
        return Error::from_string_literal("Could not create a Vulkan device for decoding video"sv);
    }
    return {};
}

// Looks at the extensions enabled on this device, not at those the GPU lists, so one that is
// supported but was left off gives false.
bool VulkanVideoDevice::has_extension(StringView name) const
{
    for (auto const* extension : m_enabled_extensions) {
        if (StringView::from_c_string(extension) == name)
            return true;
    }
    return false;
}

// The driver writes into capabilities in place, so the caller must have set its structure type and
// chained any codec structures beforehand. Every failure is reported as an unsupported profile.
ErrorOr<void> VulkanVideoDevice::video_capabilities(VkVideoProfileInfoKHR const* profile, VkVideoCapabilitiesKHR* capabilities) const
{
    if (m_get_video_capabilities(m_physical_device, profile, capabilities) != VK_SUCCESS)
        return Error::from_string_literal("The Vulkan device cannot decode this video profile"sv);
    return {};
}

// The tiling features of a modifier describe the format in general. Modifiers that pass that
// filter are therefore checked once more by can_export_image with the exact usage, flags and
// profiles.
Vector<u64> VulkanVideoDevice::exportable_drm_format_modifiers(VkFormat format, VkImageUsageFlags usage, VkImageCreateFlags flags, void const* profile_chain) const
{
    VkDrmFormatModifierPropertiesListEXT list{};
    list.sType = VK_STRUCTURE_TYPE_DRM_FORMAT_MODIFIER_PROPERTIES_LIST_EXT;
    VkFormatProperties2 format_properties{};
    format_properties.sType = VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_2;
    format_properties.pNext = &list;
    // The list has no array yet, so this call only reports the count. The same chain is then
    // queried again with the array in place.
    vkGetPhysicalDeviceFormatProperties2(m_physical_device, format, &format_properties);

    Vector<VkDrmFormatModifierPropertiesEXT> modifiers;
    modifiers.resize(list.drmFormatModifierCount);
    list.pDrmFormatModifierProperties = modifiers.data();
    vkGetPhysicalDeviceFormatProperties2(m_physical_device, format, &format_properties);
    modifiers.shrink(list.drmFormatModifierCount);

    return select_exportable_drm_format_modifiers(modifiers, [&](u64 modifier) {
        return can_export_image(modifier, format, usage, flags, profile_chain);
    });
}

// Asks the driver about a 2D image with exactly these parameters. The question is chained as
// image_info, external_info, modifier_info and then profile_chain; the answer comes back in
// external_properties. It holds only for images created with the same parameters, sharing
// included.
bool VulkanVideoDevice::can_export_image(u64 modifier, VkFormat format, VkImageUsageFlags usage, VkImageCreateFlags flags, void const* profile_chain) const
{
    Vector<u32, VulkanQueueFamilyLocks::max_families> family_indices;
    for (auto const& family : queue_families())
        family_indices.append(family.index);
    // The result views family_indices, which must stay alive and unchanged until the query below
    // returns.
    auto sharing = image_sharing_for(family_indices);

    VkPhysicalDeviceImageDrmFormatModifierInfoEXT modifier_info{};
    modifier_info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_DRM_FORMAT_MODIFIER_INFO_EXT;
    // The caller's chain goes last because it is const and its links cannot be changed here. A
    // null chain simply ends the list.
    modifier_info.pNext = profile_chain;
    modifier_info.drmFormatModifier = modifier;
    modifier_info.sharingMode = sharing.mode;
    modifier_info.queueFamilyIndexCount = static_cast<u32>(sharing.queue_family_indices.size());
    modifier_info.pQueueFamilyIndices = sharing.queue_family_indices.data();
    VkPhysicalDeviceExternalImageFormatInfo external_info{};
    external_info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO;
    external_info.pNext = &modifier_info;
    external_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_DMA_BUF_BIT_EXT;
    VkPhysicalDeviceImageFormatInfo2 image_info{};
    image_info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2;
    image_info.pNext = &external_info;
    image_info.format = format;
    image_info.type = VK_IMAGE_TYPE_2D;
    image_info.tiling = VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT;
    image_info.usage = usage;
    image_info.flags = flags;
    VkExternalImageFormatProperties external_properties{};
    external_properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES;
    VkImageFormatProperties2 image_properties{};
    image_properties.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2;
    image_properties.pNext = &external_properties;

    // An unsupported combination is an ordinary answer here, so any failure only rules this
    // modifier out.
    if (vkGetPhysicalDeviceImageFormatProperties2(m_physical_device, &image_info, &image_properties) != VK_SUCCESS)
        return false;
    // Success alone is not enough: the driver may support such an image and still not let its
    // memory be exported.
    return (external_properties.externalMemoryProperties.externalMemoryFeatures & VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT) != 0;
}

}
