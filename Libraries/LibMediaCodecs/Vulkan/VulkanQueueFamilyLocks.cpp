/*
 * Pairs each listed queue family with the mutex at the same position in m_locks.
 */
#include <AK/Assertions.h>
#include <LibMediaCodecs/Vulkan/VulkanQueueFamilyLocks.h>

namespace Media {

void VulkanQueueFamilyLocks::set_families(Vector<VulkanQueueFamily> families)
{
    VERIFY(families.size() <= max_families);
    // Replacing the list can change which mutex an index maps to, so no lock may be held here.
    m_families = move(families);
}

size_t VulkanQueueFamilyLocks::position_of(u32 family_index) const
{
    size_t position = 0;
    while (position < m_families.size() && m_families[position].index != family_index)
        ++position;
    VERIFY(position < m_families.size());
    return position;
}

void VulkanQueueFamilyLocks::lock(u32 family_index)
{
    m_locks[position_of(family_index)].lock();
}

void VulkanQueueFamilyLocks::unlock(u32 family_index)
{
    m_locks[position_of(family_index)].unlock();
}

}
