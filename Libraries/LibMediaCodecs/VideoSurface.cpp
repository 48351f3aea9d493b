/*
 * Carries a surface between processes as its id followed by its image; decoding builds a separate
 * surface object under the id that was sent.
 */
#include <AK/Try.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/Encoder.h>
#include <LibMediaCodecs/ObjectAllocation.h>
#include <LibMediaCodecs/VideoSurface.h>
#include <new>

namespace Media {

ErrorOr<NonnullRefPtr<VideoSurface>> VideoSurface::create(u64 id, DmaBufImage image)
{
    void* memory = TRY(try_allocate_object<VideoSurface>());
    return adopt_ref(*::new (memory) VideoSurface(id, move(image)));
}

ErrorOr<void> VideoSurface::encode(IPC::Encoder& encoder) const
{
    // decode reads the id first, so the two orders have to change together.
    TRY(encoder.encode(m_id));
    return m_image.encode(encoder);
}

ErrorOr<NonnullRefPtr<VideoSurface>> VideoSurface::decode(IPC::Decoder& decoder)
{
    auto const id = TRY(decoder.decode<u64>());
    return create(id, TRY(DmaBufImage::decode(decoder)));
}

}
