/*
 * Builds the barriers and regions that copy a decoded two-plane image into an exportable one, and
 * records them in a fixed order. record_two_plane_copy first moves both images into transfer
 * layouts, then copies both planes, then releases the destination to an external owner. The
 * layouts must agree from step to step: those the first barriers set are the ones the copy names,
 * and the release starts from the destination's.
 */
#include <LibMediaCodecs/Vulkan/VulkanFrameCopyCommands.h>

namespace Media {

u32 export_release_source_family(size_t queue_family_count, u32 compute_family)
{
    return queue_family_count > 1 ? VK_QUEUE_FAMILY_IGNORED : compute_family;
}

static VkImageMemoryBarrier2 whole_image_barrier(VkImage image)
{
    VkImageMemoryBarrier2 barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    // Ignored on both sides means no ownership transfer; export_release_barrier overrides this.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // One mip level and one layer, from index 0. The color aspect stands for all planes of a
    // multi-planar image, so they change layout together.
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
}

VkImageMemoryBarrier2 copy_source_barrier(VkImage image, VkImageLayout current_layout)
{
    auto barrier = whole_image_barrier(image);
    // Chains with the semaphore wait in submit_and_wait, which covers the same stages, so the
    // layout change cannot start before the decode is done. The semaphore also makes the decoder's
    // writes available, so no source access is named.
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_NONE;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
    barrier.oldLayout = current_layout;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    return barrier;
}

VkImageMemoryBarrier2 copy_destination_barrier(VkImage image)
{
    auto barrier = whole_image_barrier(image);
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
    barrier.srcAccessMask = VK_ACCESS_2_NONE;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    // An undefined old layout lets the driver discard the contents, whatever layout the image was
    // in.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    return barrier;
}

VkImageMemoryBarrier2 export_release_barrier(VkImage image, u32 source_family)
{
    auto barrier = whole_image_barrier(image);
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    // The next user is outside this queue, so there is no later stage here to hold back.
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_NONE;
    barrier.dstAccessMask = VK_ACCESS_2_NONE;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    barrier.srcQueueFamilyIndex = source_family;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_EXTERNAL;
    return barrier;
}

static VkImageCopy plane_copy(VkImageAspectFlagBits plane, u32 width, u32 height)
{
    VkImageCopy region{};
    region.srcSubresource = {static_cast<VkImageAspectFlags>(plane), 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {width, height, 1};
    return region;
}

Array<VkImageCopy, 2> two_plane_copy_regions(u32 width, u32 height)
{
    // Each extent counts the plane's own texels. For 1921 by 1081, plane 0 copies 1921 by 1081 and
    // plane 1 copies (1921 + 1) / 2 = 961 by (1081 + 1) / 2 = 541.
    return {
        plane_copy(VK_IMAGE_ASPECT_PLANE_0_BIT, width, height),
        plane_copy(VK_IMAGE_ASPECT_PLANE_1_BIT, (width + 1) / 2, (height + 1) / 2),
    };
}

static void record_barriers(VkCommandBuffer command_buffer, VkImageMemoryBarrier2 const* barriers, u32 count)
{
    VkDependencyInfo dependency{};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = count;
    dependency.pImageMemoryBarriers = barriers;
    vkCmdPipelineBarrier2(command_buffer, &dependency);
}

void record_two_plane_copy(VkCommandBuffer command_buffer, VulkanTwoPlaneCopy const& copy)
{
    VkImageMemoryBarrier2 const before[] = {
        copy_source_barrier(copy.source, copy.source_layout),
        copy_destination_barrier(copy.destination),
    };
    record_barriers(command_buffer, before, 2);

    auto regions = two_plane_copy_regions(copy.width, copy.height);
    vkCmdCopyImage(command_buffer, copy.source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, copy.destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, regions.size(), regions.data());

    auto release = export_release_barrier(copy.destination, copy.release_source_family);
    record_barriers(command_buffer, &release, 1);
}

}
