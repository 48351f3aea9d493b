/*
 * Runs one recorded copy at a time on the GPU and blocks until it is done. A copy goes through
 * prepare_command_buffer, begin_recording, the caller's own commands, finish_recording and
 * submit_and_wait, in that order. One pool and one command buffer are reused throughout, which
 * works because submit_and_wait succeeds only after the GPU has reached the copy's timeline point.
 * When that wait fails, m_stalled is set for good: refuse_after_stall reports it and the
 * destructor leaves the pool alone.
 */
#include <AK/Assertions.h>
#include <LibMediaCodecs/Vulkan/VulkanFrameCopier.h>

namespace Media {

VulkanFrameCopier::VulkanFrameCopier(Queue queue, u64 wait_timeout_ns)
    : m_queue(move(queue))
    , m_wait_timeout_ns(wait_timeout_ns)
{
}

VulkanFrameCopier::~VulkanFrameCopier()
{
    // Destroying the pool frees its command buffer.
    if (m_command_pool != VK_NULL_HANDLE && !m_stalled)
        vkDestroyCommandPool(m_queue.device, m_command_pool, nullptr);
}

ErrorOr<void, DecoderError> VulkanFrameCopier::refuse_after_stall() const
{
    if (m_stalled)
        return DecoderError{DecoderErrorCategory::DecoderFailure, "The Vulkan device stalled while copying an earlier frame"sv};
    return {};
}

ErrorOr<void, DecoderError> VulkanFrameCopier::prepare_command_buffer()
{
    // Pool and buffer are tested separately: if the pool was made but the allocation failed, the
    // next call keeps the pool and retries only the allocation.
    if (m_command_pool == VK_NULL_HANDLE) {
        VkCommandPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Without this flag the buffer could not be recorded a second time, since begin_recording
        // relies on vkBeginCommandBuffer resetting it implicitly.
        pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool_info.queueFamilyIndex = m_queue.family_index;
        if (vkCreateCommandPool(m_queue.device, &pool_info, nullptr, &m_command_pool) != VK_SUCCESS) {
            m_command_pool = VK_NULL_HANDLE;
            return DecoderError{DecoderErrorCategory::ResourceExhausted, "Could not create a command pool for copying decoded frames"sv};
        }
    }
    if (m_command_buffer == VK_NULL_HANDLE) {
        VkCommandBufferAllocateInfo buffer_info{};
        buffer_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        buffer_info.commandPool = m_command_pool;
        buffer_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        buffer_info.commandBufferCount = 1;
        if (vkAllocateCommandBuffers(m_queue.device, &buffer_info, &m_command_buffer) != VK_SUCCESS) {
            m_command_buffer = VK_NULL_HANDLE;
            return DecoderError{DecoderErrorCategory::ResourceExhausted, "Could not allocate a command buffer for copying decoded frames"sv};
        }
    }
    return {};
}

ErrorOr<VkCommandBuffer, DecoderError> VulkanFrameCopier::begin_recording()
{
    VERIFY(m_command_buffer != VK_NULL_HANDLE);
    VkCommandBufferBeginInfo begin_info{};
    begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(m_command_buffer, &begin_info) != VK_SUCCESS)
        return DecoderError{DecoderErrorCategory::DecoderFailure, "Could not begin recording a frame copy"sv};
    return m_command_buffer;
}

ErrorOr<void, DecoderError> VulkanFrameCopier::finish_recording()
{
    if (vkEndCommandBuffer(m_command_buffer) != VK_SUCCESS)
        return DecoderError{DecoderErrorCategory::DecoderFailure, "Could not finish recording a frame copy"sv};
    return {};
}

static VkSemaphoreSubmitInfo semaphore_point(VulkanTimelinePoint point)
{
    VkSemaphoreSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    info.semaphore = point.semaphore;
    info.value = point.value;
    // As a wait, this holds back every command of the copy until the decode is done; as a signal,
    // it fires only after all of them have finished.
    info.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    return info;
}

ErrorOr<void, DecoderError> VulkanFrameCopier::submit_and_wait(VulkanTimelinePoint decoded, VulkanTimelinePoint copied)
{
    auto wait = semaphore_point(decoded);
    auto signal = semaphore_point(copied);
    VkCommandBufferSubmitInfo command_buffer{};
    command_buffer.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
    command_buffer.commandBuffer = m_command_buffer;
    VkSubmitInfo2 submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    submit.waitSemaphoreInfoCount = 1;
    submit.pWaitSemaphoreInfos = &wait;
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &command_buffer;
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &signal;

    VkQueue queue = VK_NULL_HANDLE;
    vkGetDeviceQueue(m_queue.device, m_queue.family_index, 0, &queue);
    // The lock covers the submission but not the wait below, so other threads can use the queue
    // while this one blocks.
    m_queue.lock();
    auto submitted = vkQueueSubmit2(queue, 1, &submit, VK_NULL_HANDLE);
    m_queue.unlock();
    // A failed submission returns before the wait and leaves m_stalled as it was.
    if (submitted != VK_SUCCESS)
        return DecoderError{DecoderErrorCategory::DecoderFailure, "Could not submit a frame copy"sv};

    if (!wait_for_timeline_point(m_queue.device, copied, m_wait_timeout_ns)) {
        m_stalled = true;
        return DecoderError{DecoderErrorCategory::DecoderFailure, "The Vulkan device failed or stalled while copying a decoded frame"sv};
    }
    return {};
}

}
