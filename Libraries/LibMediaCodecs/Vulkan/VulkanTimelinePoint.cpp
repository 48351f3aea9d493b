/*
 * Blocks the calling thread until a timeline semaphore reaches a value or time runs out.
 */
#include <LibMediaCodecs/Vulkan/VulkanTimelinePoint.h>

namespace Media {

bool wait_for_timeline_point(VkDevice device, VulkanTimelinePoint point, u64 timeout_ns)
{
    VkSemaphoreWaitInfo wait_info{};
    wait_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
    wait_info.semaphoreCount = 1;
    wait_info.pSemaphores = &point.semaphore;
    wait_info.pValues = &point.value;
    // VK_TIMEOUT is not a negative error code, so only an exact VK_SUCCESS counts.
    return vkWaitSemaphores(device, &wait_info, timeout_ns) == VK_SUCCESS;
}

}
