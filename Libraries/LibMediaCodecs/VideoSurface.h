#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/ErrorOr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Types.h>
#include <LibMediaCodecs/DmaBufImage.h>

namespace Media {

// An exported GPU image as the client sees it. The id lets the client
// recognise an image it has been lent before.
class VideoSurface final : public AtomicRefCounted<VideoSurface> {
public:
    static ErrorOr<NonnullRefPtr<VideoSurface>> create(u64 id, DmaBufImage);

    u64 id() const { return m_id; }
    DmaBufImage const& image() const { return m_image; }

    ErrorOr<void> encode(IPC::Encoder&) const;
    static ErrorOr<NonnullRefPtr<VideoSurface>> decode(IPC::Decoder&);

private:
    VideoSurface(u64 id, DmaBufImage image)
        : m_id(id)
        , m_image(move(image))
    {
    }

    u64 m_id{0};
    DmaBufImage m_image;
};

// Whatever keeps a surface's GPU image alive, and out of reuse by its
// decoder, while the client holds the surface.
class VideoSurfaceContents : public AtomicRefCounted<VideoSurfaceContents> {
public:
    virtual ~VideoSurfaceContents() = default;

protected:
    VideoSurfaceContents() = default;
};

}
