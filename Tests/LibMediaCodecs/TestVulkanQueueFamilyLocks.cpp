#include <ChildProcess.h>
#include <LibMediaCodecs/Vulkan/VulkanQueueFamilyLocks.h>
#include <gtest/gtest.h>

using namespace Media;

namespace {

// Decode on family 1; compute and transfer share family 0.
void use_decode_apart(VulkanQueueFamilyLocks& locks)
{
    locks.set_families({{1, VK_QUEUE_VIDEO_DECODE_BIT_KHR}, {0, VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT}});
}

}

TEST(VulkanQueueFamilyLocks, EachFamilyHasItsOwnLock)
{
    VulkanQueueFamilyLocks locks;
    use_decode_apart(locks);
    locks.lock(0);
    // Family 1 is another lock, so taking it does not trip the error check
    // of the lock family 0 already holds.
    locks.lock(1);
    locks.unlock(1);
    locks.unlock(0);
}

TEST(VulkanQueueFamilyLocks, LockingAFamilyTwiceStopsTheProcess)
{
    auto outcome = TestSupport::run_in_child([] {
        VulkanQueueFamilyLocks locks;
        use_decode_apart(locks);
        locks.lock(0);
        locks.lock(0);
    });
    EXPECT_NE(outcome.exit_status, 0);
    EXPECT_NE(outcome.standard_error.find("pthread_mutex_lock failed with"), std::string::npos) << outcome.standard_error;
}

TEST(VulkanQueueFamilyLocks, FamilyWithoutQueueStopsTheProcess)
{
    auto outcome = TestSupport::run_in_child([] {
        VulkanQueueFamilyLocks locks;
        use_decode_apart(locks);
        locks.lock(2);
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: position < m_families.size() at Libraries/LibMediaCodecs/Vulkan/VulkanQueueFamilyLocks.cpp"), std::string::npos) << outcome.standard_error;
}
