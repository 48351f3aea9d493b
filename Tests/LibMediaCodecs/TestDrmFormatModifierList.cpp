/*
 * Checks that one list object can be chained twice in a row, and that each returned create info
 * carries the caller's next pointer and the modifiers of that call.
 */
#include <LibMediaCodecs/Vulkan/DrmFormatModifierList.h>
#include <gtest/gtest.h>

using namespace Media;

TEST(DrmFormatModifierList, CreateInfoHeadsTheChainAndPointsAtTheKeptList)
{
    VkVideoProfileListInfoKHR profiles{};
    profiles.sType = VK_STRUCTURE_TYPE_VIDEO_PROFILE_LIST_INFO_KHR;
    DrmFormatModifierList list;

    // The braced list is a temporary, so the pointer read below must lead to storage that outlives
    // this call.
    auto* first = list.chain({0x0100000000000001, 0}, &profiles);
    EXPECT_EQ(first->sType, VK_STRUCTURE_TYPE_IMAGE_DRM_FORMAT_MODIFIER_LIST_CREATE_INFO_EXT);
    EXPECT_EQ(first->pNext, &profiles);
    ASSERT_EQ(first->drmFormatModifierCount, 2u);
    EXPECT_EQ(first->pDrmFormatModifiers[0], 0x0100000000000001u);
    EXPECT_EQ(first->pDrmFormatModifiers[1], 0u);

    // A new stream format brings a new list and may end the chain there.
    auto* second = list.chain({0x0100000000000004}, nullptr);
    EXPECT_EQ(second->pNext, nullptr);
    ASSERT_EQ(second->drmFormatModifierCount, 1u);
    EXPECT_EQ(second->pDrmFormatModifiers[0], 0x0100000000000004u);
}
