/*
 * Counts the surfaces lent to the client and refuses a lease once the limit is reached. try_hold
 * takes a place in the count and builds a frame whose release closure gives it back through
 * return_surface.
 */
#include <AK/Try.h>
#include <LibMediaCodecs/ObjectAllocation.h>
#include <LibMediaCodecs/VideoSurfaceBudget.h>
#include <new>

namespace Media {

ErrorOr<NonnullRefPtr<VideoSurfaceBudget>> VideoSurfaceBudget::try_create()
{
    void* memory = TRY(try_allocate_object<VideoSurfaceBudget>());
    return adopt_ref(*::new (memory) VideoSurfaceBudget);
}

void VideoSurfaceBudget::set_storage_available_callback(Function<void()> callback)
{
    MutexLocker locker(m_mutex);
    VERIFY(m_held_surface_count == 0);
    m_storage_available_callback = move(callback);
}

RefPtr<HeldFrame> VideoSurfaceBudget::try_hold(NonnullRefPtr<VideoSurface> surface, NonnullRefPtr<VideoSurfaceContents> contents)
{
    {
        MutexLocker locker(m_mutex);
        // With 7 surfaces held, one more lease raises the count to 8; the next request gets null
        // and leaves the count as it is.
        if (m_held_surface_count >= max_held_surfaces)
            return nullptr;
        ++m_held_surface_count;
    }
    // The closure's own reference keeps the budget alive for as long as the lease exists.
    auto release = [budget = NonnullRefPtr<VideoSurfaceBudget>(*this), contents = RefPtr<VideoSurfaceContents>(move(contents))]() mutable {
        // The decoder may reuse the GPU image as soon as the client is done
        // with it, before anyone waiting for storage is woken.
        contents = nullptr;
        budget->return_surface();
    };
    return HeldFrame::create(move(surface), move(release));
}

void VideoSurfaceBudget::return_surface()
{
    {
        MutexLocker locker(m_mutex);
        VERIFY(m_held_surface_count > 0);
        --m_held_surface_count;
    }
    if (m_storage_available_callback)
        m_storage_available_callback();
}

}
