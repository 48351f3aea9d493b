/*
 * Checks the values that go into a frame copy's commands: the queue family named on release, the
 * copy region of each plane, and the three kinds of image barrier. The functions under test are
 * given plain numbers and handles and return filled structures, so no command is recorded and no
 * device is opened. Together the barriers follow one frame: the source becomes readable, the
 * destination becomes writable, and the finished copy is handed to an external user.
 */
#include <LibMediaCodecs/Vulkan/VulkanFrameCopyCommands.h>
#include <gtest/gtest.h>

using namespace Media;

TEST(VulkanFrameCopyCommands, ReleaseNamesTheComputeFamilyOnlyWhenItIsTheOnlyFamily)
{
    struct Case {
        size_t family_count;
        u32 compute_family;
        u32 expected;
    };
    // A single family owns the image and is returned as it is, so {1, 2} gives 2. From two
    // families on, the image is shared, no single family owns it, and the compute family given no
    // longer matters.
    Case const cases[] = {
        {1, 0, 0},
        {1, 2, 2},
        {2, 1, VK_QUEUE_FAMILY_IGNORED},
        {3, 0, VK_QUEUE_FAMILY_IGNORED},
    };
    for (auto const& c : cases)
        EXPECT_EQ(export_release_source_family(c.family_count, c.compute_family), c.expected) << c.family_count << " families";
}

TEST(VulkanFrameCopyCommands, ChromaPlaneIsHalfTheSizeRoundedUp)
{
    struct Case {
        u32 width;
        u32 height;
        VkExtent3D luma;
        VkExtent3D chroma;
    };
    // Odd sizes matter here: 1921 gives (1921 + 1) / 2 = 961 and 1081 gives 541. Rounding down
    // would lose the last chroma column and row, and would turn the 1x1 frame into an empty
    // region.
    Case const cases[] = {
        {1920, 1080, {1920, 1080, 1}, {960, 540, 1}},
        {1921, 1081, {1921, 1081, 1}, {961, 541, 1}},
        {1, 1, {1, 1, 1}, {1, 1, 1}},
    };
    for (auto const& c : cases) {
        auto regions = two_plane_copy_regions(c.width, c.height);
        // Indexed by plane together with extents, so luma is expected in region 0 and chroma in
        // region 1.
        VkImageAspectFlags const aspects[] = {VK_IMAGE_ASPECT_PLANE_0_BIT, VK_IMAGE_ASPECT_PLANE_1_BIT};
        VkExtent3D const extents[] = {c.luma, c.chroma};
        for (size_t plane = 0; plane < 2; ++plane) {
            auto const& region = regions[plane];
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " plane " << plane);
            EXPECT_EQ(region.extent.width, extents[plane].width);
            EXPECT_EQ(region.extent.height, extents[plane].height);
            EXPECT_EQ(region.extent.depth, 1u);
            // Source and destination must name the same plane, as the frame is copied plane by
            // plane without any conversion.
            for (auto const& subresource : {region.srcSubresource, region.dstSubresource}) {
                EXPECT_EQ(subresource.aspectMask, aspects[plane]);
                EXPECT_EQ(subresource.mipLevel, 0u);
                EXPECT_EQ(subresource.baseArrayLayer, 0u);
                EXPECT_EQ(subresource.layerCount, 1u);
            }
            for (auto const& offset : {region.srcOffset, region.dstOffset})
                EXPECT_TRUE(offset.x == 0 && offset.y == 0 && offset.z == 0);
        }
    }
}

TEST(VulkanFrameCopyCommands, BarriersMoveBothImagesThroughTheCopyAndHandTheCopyOut)
{
    // Made-up handles that are only stored and compared. They differ, so a barrier built for the
    // wrong image would show.
    auto* const source = reinterpret_cast<VkImage>(0x1000);
    auto* const destination = reinterpret_cast<VkImage>(0x2000);
    struct Case {
        char const* name;
        // Built while the table is initialised, so each row carries the actual barrier next to the
        // values expected of it.
        VkImageMemoryBarrier2 barrier;
        VkImage image;
        VkPipelineStageFlags2 source_stage;
        VkAccessFlags2 source_access;
        VkPipelineStageFlags2 destination_stage;
        VkAccessFlags2 destination_access;
        VkImageLayout old_layout;
        VkImageLayout new_layout;
        u32 source_family;
        u32 destination_family;
    };
    // The source barrier waits on all commands and keeps the decoder's layout as its old one, so
    // the picture survives. The destination starts from UNDEFINED, which lets its earlier contents
    // be discarded because the copy overwrites them. The release has no destination stage or
    // access, since the next user is outside this device's queues.
    Case const cases[] = {
        {"source", copy_source_barrier(source, VK_IMAGE_LAYOUT_VIDEO_DECODE_DST_KHR), source,
            VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_NONE, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
            VK_IMAGE_LAYOUT_VIDEO_DECODE_DST_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED},
        {"destination", copy_destination_barrier(destination), destination,
            VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
            VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED},
        {"release, one family", export_release_barrier(destination, 0), destination,
            VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, 0, VK_QUEUE_FAMILY_EXTERNAL},
        {"release, shared image", export_release_barrier(destination, VK_QUEUE_FAMILY_IGNORED), destination,
            VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_EXTERNAL},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const& barrier = c.barrier;
        EXPECT_EQ(barrier.sType, VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
        EXPECT_EQ(barrier.image, c.image);
        EXPECT_EQ(barrier.srcStageMask, c.source_stage);
        EXPECT_EQ(barrier.srcAccessMask, c.source_access);
        EXPECT_EQ(barrier.dstStageMask, c.destination_stage);
        EXPECT_EQ(barrier.dstAccessMask, c.destination_access);
        EXPECT_EQ(barrier.oldLayout, c.old_layout);
        EXPECT_EQ(barrier.newLayout, c.new_layout);
        // Equal families, as in the first two rows, mean no ownership transfer. A release to
        // VK_QUEUE_FAMILY_EXTERNAL does transfer it, from family 0 or, for a concurrently shared
        // image, from VK_QUEUE_FAMILY_IGNORED.
        EXPECT_EQ(barrier.srcQueueFamilyIndex, c.source_family);
        EXPECT_EQ(barrier.dstQueueFamilyIndex, c.destination_family);
        // The colour aspect of a multi-planar image covers every plane.
        EXPECT_EQ(barrier.subresourceRange.aspectMask, static_cast<VkImageAspectFlags>(VK_IMAGE_ASPECT_COLOR_BIT));
        EXPECT_EQ(barrier.subresourceRange.baseMipLevel, 0u);
        EXPECT_EQ(barrier.subresourceRange.levelCount, 1u);
        EXPECT_EQ(barrier.subresourceRange.baseArrayLayer, 0u);
        EXPECT_EQ(barrier.subresourceRange.layerCount, 1u);
    }
}
