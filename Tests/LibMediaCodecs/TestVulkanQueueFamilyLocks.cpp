/*
 * Checks that VulkanQueueFamilyLocks keeps a separate lock for each registered queue family and
 * stops the process on misuse. Families are registered once through set_families, and lock and
 * unlock then take the family index. Since misuse is fatal, each scenario runs in a child process
 * and is judged by its exit status, signal and standard error.
 */
#include <ChildProcess.h>
#include <LibMediaCodecs/Vulkan/VulkanQueueFamilyLocks.h>
#include <gtest/gtest.h>
#include <vector>

using namespace Media;

namespace {

// Decode on family 1; compute and transfer share family 0.
void use_decode_apart(VulkanQueueFamilyLocks& locks)
{
    // Each pair is a family index and its queue flags. The indices are listed out of order, so
    // family 1 sits at position 0.
    locks.set_families({{1, VK_QUEUE_VIDEO_DECODE_BIT_KHR}, {0, VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT}});
}

}

TEST(VulkanQueueFamilyLocks, EachFamilyHasItsOwnErrorCheckingLock)
{
    // A thread that takes a lock it already holds stops the process, so a
    // second family sharing the first one's lock would stop it too.
    struct {
        std::vector<u32> families_locked;
        bool stops;
    } const cases[] = {
        {{0, 1}, false},
        {{1, 0}, false},
        {{0, 0}, true},
        {{1, 1}, true},
    };
    for (auto const& test : cases) {
        auto outcome = TestSupport::run_in_child([&] {
            VulkanQueueFamilyLocks locks;
            use_decode_apart(locks);
            for (u32 family : test.families_locked)
                locks.lock(family);
            // Releases in reverse order of locking. In the {0, 0} and {1, 1} rows the second lock
            // call stops the child before this loop.
            for (auto family = test.families_locked.rbegin(); family != test.families_locked.rend(); ++family)
                locks.unlock(*family);
        });
        auto const locked = testing::PrintToString(test.families_locked);
        if (test.stops) {
            EXPECT_NE(outcome.exit_status, 0) << locked;
            EXPECT_NE(outcome.standard_error.find("pthread_mutex_lock failed with"), std::string::npos) << locked << outcome.standard_error;
        } else {
            EXPECT_EQ(outcome.signal, 0) << locked;
            EXPECT_EQ(outcome.exit_status, 0) << locked;
            EXPECT_EQ(outcome.standard_error, "") << locked;
        }
    }
}

TEST(VulkanQueueFamilyLocks, FamilyWithoutQueueStopsTheProcess)
{
    auto outcome = TestSupport::run_in_child([] {
        VulkanQueueFamilyLocks locks;
        use_decode_apart(locks);
        // Family 2 was not registered, so the search for its position runs past the end and trips
        // the check.
        locks.lock(2);
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: position < m_families.size() at Libraries/LibMediaCodecs/Vulkan/VulkanQueueFamilyLocks.cpp"), std::string::npos) << outcome.standard_error;
}
