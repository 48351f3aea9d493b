/*
 * Fills a create info that points into the object's own modifier list, so what the returned
 * pointer leads to holds only until the next chain call or the object's end.
 */
#include <LibMediaCodecs/Vulkan/DrmFormatModifierList.h>

namespace Media {

VkImageDrmFormatModifierListCreateInfoEXT* DrmFormatModifierList::chain(Vector<u64> modifiers, void const* next)
{
    m_modifiers = move(modifiers);
    m_create_info = {};
    m_create_info.sType = VK_STRUCTURE_TYPE_IMAGE_DRM_FORMAT_MODIFIER_LIST_CREATE_INFO_EXT;
    m_create_info.pNext = next;
    m_create_info.drmFormatModifierCount = static_cast<u32>(m_modifiers.size());
    m_create_info.pDrmFormatModifiers = m_modifiers.data();
    return &m_create_info;
}

}
