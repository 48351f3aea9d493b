/*
 * Filters a driver's layout modifiers down to those usable for exported images, and picks how such
 * images are shared between queue families.
 */
#include <LibMediaCodecs/Vulkan/VulkanExportableModifiers.h>

namespace Media {

Vector<u64> select_exportable_drm_format_modifiers(Span<VkDrmFormatModifierPropertiesEXT const> modifiers, Function<bool(u64 modifier)> const& can_export)
{
    Vector<u64> exportable;
    for (auto const& properties : modifiers) {
        if ((properties.drmFormatModifierTilingFeatures & exportable_image_tiling_features) != exportable_image_tiling_features)
            continue;
        if (can_export(properties.drmFormatModifier))
            exportable.append(properties.drmFormatModifier);
    }
    return exportable;
}

VulkanImageSharing image_sharing_for(Span<u32 const> queue_family_indices)
{
    // Vulkan's concurrent mode needs at least two families. The result only views the caller's
    // indices, which must outlive it.
    if (queue_family_indices.size() < 2)
        return {};
    return {VK_SHARING_MODE_CONCURRENT, queue_family_indices};
}

}
