#pragma once

#include <AK/Array.h>
#include <AK/Mutex.h>
#include <AK/Span.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoRequirements.h>

namespace Media {

// Each video queue family has exactly one queue, which every thread that
// submits to it (ours and the decoding library's) shares; one lock per
// family serialises those submissions.
class VulkanQueueFamilyLocks {
    AK_MAKE_NONCOPYABLE(VulkanQueueFamilyLocks);
    AK_MAKE_NONMOVABLE(VulkanQueueFamilyLocks);

public:
    static constexpr size_t max_families = 3;

    VulkanQueueFamilyLocks() = default;

    // At most max_families families, each listed once.
    void set_families(Vector<VulkanQueueFamily>);
    Span<VulkanQueueFamily const> families() const { return m_families; }

    // A family that is not listed is a bug in the caller: nothing could
    // have been submitted to it.
    void lock(u32 family_index);
    void unlock(u32 family_index);

private:
    size_t position_of(u32 family_index) const;

    Vector<VulkanQueueFamily> m_families;
    Array<Mutex, max_families> m_locks;
};

}
