#pragma once

#include <AK/Platform.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibMediaCodecs/Vulkan/VulkanCompat.h>

namespace Media {

// The modifiers that a frames context may create its images with, as the
// create info that heads the context's image creation chain. FFmpeg reads
// the chain whenever it creates an image of the context, so the list stays
// put for the context's life.
class DrmFormatModifierList {
    AK_MAKE_NONCOPYABLE(DrmFormatModifierList);
    AK_MAKE_NONMOVABLE(DrmFormatModifierList);

public:
    DrmFormatModifierList() = default;

    // Replaces the list; the create info points at it and continues with
    // next. Only a context that creates no more images may still hold the
    // previous chain.
    VkImageDrmFormatModifierListCreateInfoEXT* chain(Vector<u64> modifiers, void const* next);

private:
    Vector<u64> m_modifiers;
    VkImageDrmFormatModifierListCreateInfoEXT m_create_info{};
};

}
