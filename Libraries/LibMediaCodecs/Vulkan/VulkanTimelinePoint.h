#pragma once

#include <AK/Types.h>
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>

namespace Media {

// A value of a timeline semaphore: the GPU signals it when some work is done.
struct VulkanTimelinePoint {
    VkSemaphore semaphore{VK_NULL_HANDLE};
    u64 value{0};
};

// How long the decoder waits for the GPU to finish one step of one frame
// before it gives the frame up. A working GPU takes milliseconds; a longer
// wait would keep the session from noticing a hung device.
constexpr u64 gpu_wait_timeout_ns = 5'000'000'000;

// Whether the semaphore reached the value in time. A lost device and a
// timeout alike mean that the work will not finish.
bool wait_for_timeline_point(VkDevice, VulkanTimelinePoint, u64 timeout_ns = gpu_wait_timeout_ns);

}
