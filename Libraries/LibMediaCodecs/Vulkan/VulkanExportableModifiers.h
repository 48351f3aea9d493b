#pragma once

#include <AK/Function.h>
#include <AK/Span.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>

namespace Media {

// A decoded image is sampled by the client and copied into and out of by
// us, so its layout must allow all three.
constexpr VkFormatFeatureFlags exportable_image_tiling_features = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;

// The modifiers, in the driver's order, whose tiling has every feature above
// and with which can_export says an exportable image can be made. can_export
// is asked only about those with the features.
Vector<u64> select_exportable_drm_format_modifiers(Span<VkDrmFormatModifierPropertiesEXT const>, Function<bool(u64 modifier)> const& can_export);

struct VulkanImageSharing {
    VkSharingMode mode{VK_SHARING_MODE_EXCLUSIVE};
    Span<u32 const> queue_family_indices;
};

// Images used on several queue families are shared between them all, so no
// ownership transfer is needed between decoding, copying and exporting.
VulkanImageSharing image_sharing_for(Span<u32 const> queue_family_indices);

}
