#include <AK/Try.h>
#include <LibMediaCodecs/ObjectAllocation.h>
#include <LibMediaCodecs/VideoSurface.h>
#include <new>

namespace Media {

ErrorOr<NonnullRefPtr<VideoSurface>> VideoSurface::create(u64 id, DmaBufImage image)
{
    void* memory = TRY(try_allocate_object<VideoSurface>());
    return adopt_ref(*::new (memory) VideoSurface(id, move(image)));
}

}
