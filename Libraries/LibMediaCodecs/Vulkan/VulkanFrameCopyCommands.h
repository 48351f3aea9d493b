#pragma once

#include <AK/Array.h>
#include <AK/Types.h>
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>

namespace Media {

// One copy of a decoded two-plane 4:2:0 image (NV12 or P010) into an image
// that the client imports. Both images have the frames context's size.
struct VulkanTwoPlaneCopy {
    VkImage source{VK_NULL_HANDLE};
    // What the decoder left the source in.
    VkImageLayout source_layout{VK_IMAGE_LAYOUT_UNDEFINED};
    VkImage destination{VK_NULL_HANDLE};
    u32 width{0};
    u32 height{0};
    // See export_release_source_family.
    u32 release_source_family{VK_QUEUE_FAMILY_IGNORED};
};

// Images used on several queue families are shared concurrently, and their
// release to another owner names no source family; an image of a device with
// one family belongs to that family until released.
u32 export_release_source_family(size_t queue_family_count, u32 compute_family);

// The decoded image, from whatever the decoder did last, becomes a copy
// source.
VkImageMemoryBarrier2 copy_source_barrier(VkImage, VkImageLayout current_layout);
// The destination's old contents do not matter: it is overwritten whole.
VkImageMemoryBarrier2 copy_destination_barrier(VkImage);
// The written copy goes to the client's process, which reads it in the
// general layout.
VkImageMemoryBarrier2 export_release_barrier(VkImage, u32 source_family);

// Luma at full size, interleaved chroma at half size rounded up, so that an
// odd last column or row keeps its chroma.
Array<VkImageCopy, 2> two_plane_copy_regions(u32 width, u32 height);

// Records the barriers, the copy and the release into a command buffer that
// is being recorded.
void record_two_plane_copy(VkCommandBuffer, VulkanTwoPlaneCopy const&);

}
