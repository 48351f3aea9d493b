/*
 * Opens a Vulkan device on which tests can create timeline semaphores, signal them from the host
 * and read their counters. The constructor leaves the device null when there is no physical device
 * or creation fails, so a test must check device() before it signals or reads. The object owns the
 * semaphores it hands out and destroys them together with the device, so neither may be used after
 * it is gone.
 */
#pragma once

#include "CpuVulkanDevice.h"
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>
#include <gtest/gtest.h>
#include <vector>

// A logical device on the CPU Vulkan driver installed on every machine we
// test on, with timeline semaphores, synchronization2 and the one queue of
// family 0. It decodes no video, but it runs submissions, barriers and
// semaphore waits for real.
class CpuVulkanQueue {
public:
    CpuVulkanQueue()
    {
        VkPhysicalDevice physical_device = m_cpu.physical_device();
        if (physical_device == VK_NULL_HANDLE)
            return;

        VkPhysicalDeviceVulkan13Features vulkan13{};
        vulkan13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
        vulkan13.synchronization2 = VK_TRUE;
        VkPhysicalDeviceVulkan12Features vulkan12{};
        vulkan12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
        // The feature structures form a chain, from device_info to vulkan12 to vulkan13. Vulkan
        // allows timeline semaphores and synchronization2 commands only on a device created with
        // these features enabled.
        vulkan12.pNext = &vulkan13;
        vulkan12.timelineSemaphore = VK_TRUE;
        float const priority = 1.0f;
        VkDeviceQueueCreateInfo queue_info{};
        queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queue_info.queueFamilyIndex = family_index;
        queue_info.queueCount = 1;
        queue_info.pQueuePriorities = &priority;
        VkDeviceCreateInfo device_info{};
        device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        device_info.pNext = &vulkan12;
        device_info.queueCreateInfoCount = 1;
        device_info.pQueueCreateInfos = &queue_info;
        if (vkCreateDevice(physical_device, &device_info, nullptr, &m_device) != VK_SUCCESS)
            m_device = VK_NULL_HANDLE;
    }

    ~CpuVulkanQueue()
    {
        if (m_device != VK_NULL_HANDLE) {
            // Vulkan forbids destroying a semaphore that a pending submission still uses, so the
            // queue must run dry first. A submission waiting for a value that nobody signals would
            // keep this call from returning.
            vkDeviceWaitIdle(m_device);
            for (auto semaphore : m_semaphores)
                vkDestroySemaphore(m_device, semaphore, nullptr);
            vkDestroyDevice(m_device, nullptr);
        }
    }

    static constexpr uint32_t family_index = 0;

    VkDevice device() const { return m_device; }

    // The new semaphore's counter starts at 0, because the zeroed type_info leaves its initial
    // value there. The caller must not destroy the handle, since the destructor does.
    VkSemaphore timeline_semaphore()
    {
        if (m_device == VK_NULL_HANDLE)
            return VK_NULL_HANDLE;
        VkSemaphoreTypeCreateInfo type_info{};
        type_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
        type_info.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
        VkSemaphoreCreateInfo create_info{};
        create_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        create_info.pNext = &type_info;
        VkSemaphore semaphore = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateSemaphore(m_device, &create_info, nullptr, &semaphore), VK_SUCCESS);
        // Stored even if creation failed: the handle is then null, which vkDestroySemaphore
        // ignores.
        m_semaphores.push_back(semaphore);
        return semaphore;
    }

    // What the decoder's GPU work would do when it finishes.
    void signal_from_host(VkSemaphore semaphore, uint64_t value)
    {
        // Vulkan requires the value to be greater than the current counter, so after signalling 3
        // the next signal must be 4 or more.
        VkSemaphoreSignalInfo signal_info{};
        signal_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
        signal_info.semaphore = semaphore;
        signal_info.value = value;
        EXPECT_EQ(vkSignalSemaphore(m_device, &signal_info), VK_SUCCESS);
    }

    uint64_t value_of(VkSemaphore semaphore)
    {
        uint64_t value = 0;
        EXPECT_EQ(vkGetSemaphoreCounterValue(m_device, semaphore, &value), VK_SUCCESS);
        return value;
    }

private:
    // Owns the instance. Members are destroyed after the destructor's body, so the instance
    // outlives the logical device made from it, as Vulkan requires.
    CpuVulkanDevice m_cpu;
    VkDevice m_device{VK_NULL_HANDLE};
    std::vector<VkSemaphore> m_semaphores;
};
