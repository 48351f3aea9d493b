#pragma once

#include <vulkan/vulkan.h>

namespace Quarrow {

// Reads one feature record of the device. The caller asks only for records
// the device knows: its Vulkan version or one of its extensions defines them.
template<typename FeatureRecord>
FeatureRecord query_feature_record(VkPhysicalDevice physical_device, VkStructureType type)
{
    FeatureRecord record{};
    record.sType = type;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &record;
    vkGetPhysicalDeviceFeatures2(physical_device, &features);
    return record;
}

}
