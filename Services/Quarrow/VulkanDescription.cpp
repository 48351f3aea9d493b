/*
 * Finds one GPU through Vulkan and describes it. describe_gpu creates an instance, picks a
 * physical device, and passes one GPUDescription through helpers that each fill their own fields:
 * device and driver, YCbCr sampling, and last video decoding. Failing to get an instance or a
 * device gives an empty result, whereas a GPU that cannot decode video is still described.
 */
#include <LibMediaCodecs/GPUDeviceIdentity.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoDevice.h>
#include <Services/Quarrow/VulkanDescription.h>
#include <Services/Quarrow/VulkanFeatureQuery.h>
#include <Services/Quarrow/VulkanName.h>
#include <Services/Quarrow/VulkanVideoDescription.h>
#include <ZazUri/VulkanContext.h>

namespace Quarrow {

// The probe asks for what the video decoding service would ask for.
static constexpr u32 requested_api_version = VK_API_VERSION_1_3;

// Enables no layers or instance extensions, since those fields stay zero. Any failure becomes an
// empty result, whatever its cause.
static Optional<VkInstance> create_instance()
{
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "Tarnwick";
    application.apiVersion = requested_api_version;
    VkInstanceCreateInfo create_info{};
    create_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    create_info.pApplicationInfo = &application;
    VkInstance instance{VK_NULL_HANDLE};
    if (vkCreateInstance(&create_info, nullptr, &instance) != VK_SUCCESS)
        return {};
    return instance;
}

// Takes the length from the array's type, so the bytes after the name's end are passed along as
// well; vulkan_name_to_string finds the end.
template<size_t size>
static String name_from(char const (&array)[size])
{
    return vulkan_name_to_string({reinterpret_cast<u8 const*>(array), size});
}

static void describe_device_and_driver(VkPhysicalDevice physical_device, GPUDescription& description)
{
    // Read once without a chain, only to learn the device's version, which decides whether the
    // driver record may be chained below.
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical_device, &properties);

    // Drivers below Vulkan 1.2 need not know the driver record.
    VkPhysicalDeviceDriverProperties driver{};
    driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    VkPhysicalDeviceProperties2 properties2{};
    properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    // On a 1.1 device the chain stays empty and the driver record keeps its zeros, which gives a
    // driver_id of 0 and empty driver names.
    if (properties.apiVersion >= VK_API_VERSION_1_2)
        properties2.pNext = &driver;
    vkGetPhysicalDeviceProperties2(physical_device, &properties2);

    description.vendor_id = properties2.properties.vendorID;
    description.device_id = properties2.properties.deviceID;
    description.device_name = name_from(properties2.properties.deviceName);
    description.driver_id = driver.driverID;
    description.driver_name = name_from(driver.driverName);
    description.driver_info = name_from(driver.driverInfo);
    description.driver_version = properties2.properties.driverVersion;
    description.api_version = properties2.properties.apiVersion;
}

// The record starts zeroed, so a driver that leaves it untouched counts as not supporting the
// feature.
static bool supports_ycbcr_sampling(VkPhysicalDevice physical_device)
{
    auto ycbcr = query_feature_record<VkPhysicalDeviceSamplerYcbcrConversionFeatures>(physical_device, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLER_YCBCR_CONVERSION_FEATURES);
    return ycbcr.samplerYcbcrConversion == VK_TRUE;
}

Optional<GPUDescription> describe_gpu(Optional<ReadonlyBytes> preferred_identity)
{
    // Never destroyed: the probe describes one GPU and exits.
    auto instance = create_instance();
    if (!instance.has_value())
        return {};
    // The function handed over here also produces the identity reported below, so preferred and
    // reported identities have the same form.
    auto physical_device = Gfx::pick_physical_device(*instance, preferred_identity, Media::VulkanVideoDevice::gpu_identity_of);
    if (physical_device.is_error())
        return {};

    GPUDescription description;
    describe_device_and_driver(physical_device.value(), description);
    description.device_identity = Media::gpu_device_identity_text(Media::VulkanVideoDevice::gpu_identity_of(physical_device.value()));
    description.supports_ycbcr_sampling = supports_ycbcr_sampling(physical_device.value());
    // May stop early with only a reason filled in; the description is returned all the same.
    describe_video_decoding(*instance, physical_device.value(), description);
    return description;
}

}
