/*
 * Runs VulkanFrameCopier against a real queue from CpuVulkanQueue, with empty command buffers, so
 * that only synchronisation is tested. A copy goes through prepare_command_buffer,
 * begin_recording, finish_recording and submit_and_wait, in that order. The tests play the decoder
 * by signalling one timeline semaphore from the host, then read the other to see whether the copy
 * completed.
 */
#include "CpuVulkanQueue.h"
#include <AK/Try.h>
#include <LibMediaCodecs/Vulkan/VulkanFrameCopier.h>
#include <gtest/gtest.h>
#include <string>

using namespace Media;

namespace {

// A decode's semaphore and the semaphore that the copy signals, and what
// the copier did with the queue lock.
class VulkanFrameCopierTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no copier is built without a
    // device.
    void SetUp() override { ASSERT_NE(gpu.device(), VK_NULL_HANDLE); }

    VulkanFrameCopier::Queue queue()
    {
        // The callbacks capture the fixture, so a copier must not outlive it; the tests keep
        // theirs local to the test body.
        return {
            .device = gpu.device(),
            .family_index = CpuVulkanQueue::family_index,
            .lock = [this] { lock_log.push_back("lock"); },
            .unlock = [this] { lock_log.push_back("unlock"); },
        };
    }

    // Must stay declared before the semaphores, whose initialisers call it.
    CpuVulkanQueue gpu;
    VkSemaphore decoded{gpu.timeline_semaphore()};
    VkSemaphore copied{gpu.timeline_semaphore()};
    std::vector<std::string> lock_log;
};

// Flattens a result into one comparable string: "ok", or the category number, a space and the
// message.
template<typename T>
std::string error_of(ErrorOr<T, DecoderError> const& result)
{
    if (!result.is_error())
        return "ok";
    auto text = result.error().message();
    return std::to_string(static_cast<int>(result.error().category())) + " " + std::string{text.characters_without_null_termination(), text.length()};
}

}

TEST_F(VulkanFrameCopierTest, EachCopyWaitsForItsDecodeAndSignalsItsCopiedPoint)
{
    VulkanFrameCopier copier(queue());

    ASSERT_EQ(error_of(copier.prepare_command_buffer()), "ok");
    // One command buffer serves every frame.
    for (u64 frame = 1; frame <= 3; ++frame) {
        // The decode's point is reached before the submission, so the copy's wait can be met at
        // once.
        gpu.signal_from_host(decoded, frame);
        ASSERT_EQ(error_of(copier.begin_recording()), "ok");
        ASSERT_EQ(error_of(copier.finish_recording()), "ok");
        EXPECT_EQ(error_of(copier.submit_and_wait({decoded, frame}, {copied, frame})), "ok");
        EXPECT_EQ(gpu.value_of(copied), frame);
    }
    EXPECT_EQ(error_of(copier.prepare_command_buffer()), "ok");
    // One pair for each of the three submissions; preparing the command buffer, even a second
    // time, takes no lock.
    EXPECT_EQ(lock_log, (std::vector<std::string>{"lock", "unlock", "lock", "unlock", "lock", "unlock"}));
    EXPECT_FALSE(copier.has_stalled());
}

TEST_F(VulkanFrameCopierTest, CopyThatDoesNotFinishInTimeRefusesEveryLaterCopy)
{
    VulkanFrameCopier copier(queue(), 50'000'000);

    EXPECT_EQ(error_of(copier.refuse_after_stall()), "ok");
    ASSERT_EQ(error_of(copier.prepare_command_buffer()), "ok");
    ASSERT_EQ(error_of(copier.begin_recording()), "ok");
    ASSERT_EQ(error_of(copier.finish_recording()), "ok");
    // The decode never finishes, so neither does the copy behind it.
    EXPECT_EQ(error_of(copier.submit_and_wait({decoded, 1}, {copied, 1})), "2 The Vulkan device failed or stalled while copying a decoded frame");
    EXPECT_EQ(gpu.value_of(copied), 0u);
    EXPECT_TRUE(copier.has_stalled());
    // Asking twice shows that the stall is remembered and not cleared by being reported.
    for (int later = 0; later < 2; ++later)
        EXPECT_EQ(error_of(copier.refuse_after_stall()), "2 The Vulkan device stalled while copying an earlier frame");

    // Lets the queue drain before the device goes.
    gpu.signal_from_host(decoded, 1);
}
