#pragma once

#include <AK/ErrorOr.h>
#include <AK/Platform.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <LibMediaCodecs/FrameSize.h>

namespace IPC {
class Decoder;
class Encoder;
}

namespace Media {

struct DmaBufPlane {
    u32 object_index{0};
    u32 offset{0};
    u32 pitch{0};

    bool operator==(DmaBufPlane const&) const = default;
};

// An exported GPU image: its DRM format and modifier, the descriptors of its
// memory objects, which it owns, and where each plane lies in them.
class DmaBufImage {
    AK_MAKE_NONCOPYABLE(DmaBufImage);

public:
    static constexpr size_t max_planes = 4;
    static constexpr size_t max_objects = 4;

    using Objects = Vector<int, max_objects>;
    using Planes = Vector<DmaBufPlane, max_planes>;

    DmaBufImage(FrameSize size, u32 fourcc, u64 modifier, Objects objects, Planes planes)
        : m_size(size)
        , m_fourcc(fourcc)
        , m_modifier(modifier)
        , m_objects(move(objects))
        , m_planes(move(planes))
    {
    }

    // The source is left without descriptors.
    DmaBufImage(DmaBufImage&&) = default;
    DmaBufImage& operator=(DmaBufImage&&);
    ~DmaBufImage();

    FrameSize size() const { return m_size; }
    u32 fourcc() const { return m_fourcc; }
    u64 modifier() const { return m_modifier; }
    Objects const& objects() const { return m_objects; }
    Planes const& planes() const { return m_planes; }

    // The message gets duplicates of the descriptors; the image keeps its own.
    ErrorOr<void> encode(IPC::Encoder&) const;
    // Refuses counts outside 1 to 4 and planes in objects the image does not
    // have; descriptors taken from the message are closed on any failure.
    static ErrorOr<DmaBufImage> decode(IPC::Decoder&);

private:
    void close_objects();

    FrameSize m_size;
    u32 m_fourcc{0};
    u64 m_modifier{0};
    // -1 marks a descriptor that was handed away.
    Objects m_objects;
    Planes m_planes;
};

}
