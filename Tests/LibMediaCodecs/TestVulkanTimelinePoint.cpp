/*
 * Checks wait_for_timeline_point against a real timeline semaphore that the host has signalled to
 * 3.
 */
#include "CpuVulkanQueue.h"
#include <LibMediaCodecs/Vulkan/VulkanTimelinePoint.h>
#include <gtest/gtest.h>

using namespace Media;

TEST(VulkanTimelinePoint, WaitSucceedsOnceTheSemaphoreReachedTheValue)
{
    CpuVulkanQueue gpu;
    ASSERT_NE(gpu.device(), VK_NULL_HANDLE);
    auto semaphore = gpu.timeline_semaphore();
    gpu.signal_from_host(semaphore, 3);

    struct Case {
        u64 value;
        bool reached;
    };
    // Values up to and including 3 count as reached. For 4 and the largest u64 nothing will
    // signal, so the wait has to give up.
    Case const cases[] = {{0, true}, {2, true}, {3, true}, {4, false}, {~0ull, false}};
    for (auto const& c : cases)
        EXPECT_EQ(wait_for_timeline_point(gpu.device(), {semaphore, c.value}, 10'000'000), c.reached) << c.value;
}
