/*
 * Chooses the Vulkan device to work on. The instance's devices are listed once, and both the
 * search by identity and the fallback by device type read that same list. An empty list ends in an
 * error before either runs, which lets the fallback take the first element unchecked.
 */
#include <AK/Format.h>
#include <AK/Vector.h>
#include <ZazUri/VulkanContext.h>

namespace Gfx {

static Vector<VkPhysicalDevice> physical_devices_of(VkInstance instance)
{
    // A failed enumeration leaves the count at zero, which callers report.
    u32 count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    Vector<VkPhysicalDevice> devices;
    devices.resize(count);
    // On entry count is the room in the array; on return it is the number of handles written, so
    // the shrink drops slots that were not filled.
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    devices.shrink(count);
    return devices;
}

static Optional<VkPhysicalDevice> device_with_identity(Span<VkPhysicalDevice const> devices, ReadonlyBytes identity, GPUIdentityReader identity_of)
{
    for (auto device : devices) {
        // The returned buffer is a temporary that lives until the comparison ends, so its view
        // must not be kept beyond it.
        if (identity_of(device).bytes() == identity)
            return device;
    }
    return {};
}

// Discrete GPUs are the fast ones; among several the last one listed wins.
static VkPhysicalDevice fallback_device(Span<VkPhysicalDevice const> devices)
{
    auto choice = devices[0];
    for (auto device : devices) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(device, &properties);
        if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)
            choice = device;
    }
    return choice;
}

ErrorOr<VkPhysicalDevice> pick_physical_device(VkInstance instance, Optional<ReadonlyBytes> preferred_identity, GPUIdentityReader identity_of)
{
    auto devices = physical_devices_of(instance);
    if (devices.is_empty())
        return Error::from_string_literal("Can't find any physical devices available"sv);

    if (preferred_identity.has_value()) {
        if (auto device = device_with_identity(devices, *preferred_identity, identity_of); device.has_value())
            return *device;
        warnln("The preferred GPU is not a Vulkan device here, picking another one");
    }
    return fallback_device(devices);
}

}
