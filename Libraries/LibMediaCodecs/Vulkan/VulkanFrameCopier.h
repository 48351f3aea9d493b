#pragma once

#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/Platform.h>
#include <AK/Types.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>
#include <LibMediaCodecs/Vulkan/VulkanTimelinePoint.h>

namespace Media {

// The command buffer that copies decoded frames into exportable images, one
// frame at a time, on a queue shared with the decoding library: each copy is
// waited for before the next is recorded.
//
// A copy that does not finish in time leaves the command buffer possibly
// still in use by the GPU. The copier then refuses every later copy and
// never frees the buffer, since nothing can tell when the GPU lets go of it.
class VulkanFrameCopier {
    AK_MAKE_NONCOPYABLE(VulkanFrameCopier);
    AK_MAKE_NONMOVABLE(VulkanFrameCopier);

public:
    struct Queue {
        VkDevice device{VK_NULL_HANDLE};
        // The queue is the family's first and only one.
        u32 family_index{0};
        // Held around each submission: the decoding library submits to the
        // same queue from other threads under the same lock.
        Function<void()> lock;
        Function<void()> unlock;
    };

    explicit VulkanFrameCopier(Queue, u64 wait_timeout_ns = gpu_wait_timeout_ns);
    ~VulkanFrameCopier();

    // Fails once a copy has stalled.
    ErrorOr<void, DecoderError> refuse_after_stall() const;
    bool has_stalled() const { return m_stalled; }

    // Made once, on the first copy, and kept for every later one.
    ErrorOr<void, DecoderError> prepare_command_buffer();

    // Needs the command buffer; recording starts afresh each time.
    ErrorOr<VkCommandBuffer, DecoderError> begin_recording();
    ErrorOr<void, DecoderError> finish_recording();

    // Runs what was recorded once the decode reached its point, and waits
    // until the copy signalled the destination's point.
    ErrorOr<void, DecoderError> submit_and_wait(VulkanTimelinePoint decoded, VulkanTimelinePoint copied);

private:
    Queue m_queue;
    u64 m_wait_timeout_ns{gpu_wait_timeout_ns};
    VkCommandPool m_command_pool{VK_NULL_HANDLE};
    VkCommandBuffer m_command_buffer{VK_NULL_HANDLE};
    bool m_stalled{false};
};

}
