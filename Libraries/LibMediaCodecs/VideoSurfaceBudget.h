#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/Mutex.h>
#include <AK/NonnullRefPtr.h>
#include <AK/RefPtr.h>
#include <AK/Types.h>
#include <LibMediaCodecs/HeldFrame.h>
#include <LibMediaCodecs/VideoSurface.h>

namespace Media {

// Limits how many exported surfaces the client may hold at once. Leases are
// taken on the decoding thread and returned on whichever thread drops them.
class VideoSurfaceBudget final : public AtomicRefCounted<VideoSurfaceBudget> {
public:
    static constexpr u32 max_held_surfaces = 8;

    static ErrorOr<NonnullRefPtr<VideoSurfaceBudget>> try_create();

    // Called, outside the budget's lock, each time a surface comes back.
    // Only allowed while no surface is lent.
    void set_storage_available_callback(Function<void()>);

    // Null while the client holds max_held_surfaces surfaces. The lease keeps
    // the contents alive until the surface comes back.
    RefPtr<HeldFrame> try_hold(NonnullRefPtr<VideoSurface>, NonnullRefPtr<VideoSurfaceContents>);

private:
    VideoSurfaceBudget() = default;

    void return_surface();

    Mutex m_mutex;
    u32 m_held_surface_count{0};
    Function<void()> m_storage_available_callback;
};

}
