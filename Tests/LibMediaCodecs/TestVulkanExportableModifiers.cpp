/*
 * Checks two decisions made before exportable images are created: which DRM format modifiers stay
 * candidates, and how images are shared between queue families. Both run on hand-made tables, with
 * a lambda standing in for the device's answer on a modifier.
 */
#include <LibMediaCodecs/Vulkan/VulkanExportableModifiers.h>
#include <gtest/gtest.h>
#include <vector>

using namespace Media;

TEST(VulkanExportableModifiers, OnlyModifiersWithEveryTilingFeatureAreAskedAbout)
{
    constexpr VkFormatFeatureFlags all = exportable_image_tiling_features;
    // Modifier, plane count, tiling features.
    VkDrmFormatModifierPropertiesEXT const listed[] = {
        {10, 2, all | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT},
        {11, 2, all & ~VK_FORMAT_FEATURE_TRANSFER_SRC_BIT},
        {12, 2, all & ~VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT},
        {13, 2, all},
        {14, 2, all & ~VK_FORMAT_FEATURE_TRANSFER_DST_BIT},
        {15, 2, all},
    };

    // Recording the calls shows that 11, 12 and 14, each lacking one needed feature, are dropped
    // before the callback runs. Modifier 13 gets as far as the callback and is declined there,
    // which leaves 10 and 15 in listed order.
    std::vector<u64> asked;
    auto kept = select_exportable_drm_format_modifiers(listed, [&](u64 modifier) {
        asked.push_back(modifier);
        return modifier != 13;
    });

    EXPECT_EQ(asked, (std::vector<u64>{10, 13, 15}));
    EXPECT_EQ(kept, (Vector<u64>{10, 15}));
    EXPECT_TRUE(select_exportable_drm_format_modifiers({}, [](u64) { return true; }).is_empty());
}

TEST(VulkanExportableModifiers, SeveralFamiliesShareImagesConcurrently)
{
    u32 const one[] = {4};
    auto exclusive = image_sharing_for(one);
    EXPECT_EQ(exclusive.mode, VK_SHARING_MODE_EXCLUSIVE);
    EXPECT_TRUE(exclusive.queue_family_indices.is_empty());

    u32 const three[] = {3, 0, 1};
    auto concurrent = image_sharing_for(three);
    EXPECT_EQ(concurrent.mode, VK_SHARING_MODE_CONCURRENT);
    // The pointers are compared, not the contents: the result views the caller's array, which must
    // therefore outlive it.
    EXPECT_EQ(concurrent.queue_family_indices.data(), three);
    EXPECT_EQ(concurrent.queue_family_indices.size(), 3u);
}
