#pragma once

#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/HashMap.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Types.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/VideoSurface.h>

namespace Media {

// The surface made for each exported image, so that every later frame in
// the same image reaches the client under the same id with the same
// descriptors. Image handles are unique only within one frames context: the
// owner empties the cache whenever it exports from another context.
class VulkanSurfaceCache {
public:
    using MakeSurface = Function<ErrorOr<NonnullRefPtr<VideoSurface>, DecoderError>()>;

    // The cached surface of the image, or the one make_surface makes, which
    // is then kept; a surface that fails to be made is asked for again next
    // time.
    ErrorOr<NonnullRefPtr<VideoSurface>, DecoderError> surface_for_exported_frame(u64 image, MakeSurface const& make_surface);

    // Surfaces still held by the client live on through their own counts.
    void clear() { m_surfaces.clear(); }

private:
    HashMap<u64, NonnullRefPtr<VideoSurface>> m_surfaces;
};

}
