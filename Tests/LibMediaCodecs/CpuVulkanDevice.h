#pragma once

#include <LibMediaCodecs/Vulkan/VulkanCompat.h>

// An instance and the first physical device of the CPU Vulkan driver
// installed on every machine we test on. It decodes no video; the handles are
// null when no driver is installed.
class CpuVulkanDevice {
public:
    CpuVulkanDevice()
    {
        VkApplicationInfo application{};
        application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        application.apiVersion = VK_API_VERSION_1_3;
        VkInstanceCreateInfo create_info{};
        create_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        create_info.pApplicationInfo = &application;
        if (vkCreateInstance(&create_info, nullptr, &m_instance) != VK_SUCCESS) {
            m_instance = VK_NULL_HANDLE;
            return;
        }
        uint32_t count = 1;
        vkEnumeratePhysicalDevices(m_instance, &count, &m_physical_device);
        if (count == 0)
            m_physical_device = VK_NULL_HANDLE;
    }

    ~CpuVulkanDevice()
    {
        if (m_instance != VK_NULL_HANDLE)
            vkDestroyInstance(m_instance, nullptr);
    }

    CpuVulkanDevice(CpuVulkanDevice const&) = delete;
    CpuVulkanDevice& operator=(CpuVulkanDevice const&) = delete;

    VkPhysicalDevice physical_device() const { return m_physical_device; }

private:
    VkInstance m_instance{VK_NULL_HANDLE};
    VkPhysicalDevice m_physical_device{VK_NULL_HANDLE};
};
