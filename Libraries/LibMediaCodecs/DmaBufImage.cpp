/*
 * Moves, closes and serializes an exported GPU image. Encoding and decoding mirror each other step
 * by step: size, format, modifier, counted planes, then counted descriptors, so the order in one
 * must not change without the other. While decoding, owning file objects hold the descriptors
 * until all checks have passed; after that the image owns them and closes them itself.
 */
#include <AK/Try.h>
#include <LibCore/System.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/Encoder.h>
#include <LibIPC/File.h>
#include <LibMediaCodecs/DmaBufImage.h>
#include <unistd.h>

namespace Media {

DmaBufImage& DmaBufImage::operator=(DmaBufImage&& other)
{
    // Without this test, assigning an image to itself would close the very descriptors it is meant
    // to keep.
    if (this != &other) {
        // This comes before the move below, which overwrites the only record of the old
        // descriptors.
        close_objects();
        m_size = other.m_size;
        m_fourcc = other.m_fourcc;
        m_modifier = other.m_modifier;
        m_objects = move(other.m_objects);
        m_planes = move(other.m_planes);
    }
    return *this;
}

DmaBufImage::~DmaBufImage()
{
    close_objects();
}

void DmaBufImage::close_objects()
{
    for (int& fd : m_objects) {
        // Nothing useful can be done about a failing close of a descriptor
        // that is being given up.
        if (fd != -1)
            (void)::close(fd);
        // Marking the slot makes a second call harmless: a number already closed may since belong
        // to another file.
        fd = -1;
    }
}

ErrorOr<void> DmaBufImage::encode(IPC::Encoder& encoder) const
{
    TRY(m_size.encode(encoder));
    TRY(encoder.encode(m_fourcc));
    TRY(encoder.encode(m_modifier));
    TRY(encoder.encode<u64>(m_planes.size()));
    for (auto const& plane : m_planes) {
        TRY(encoder.encode(plane.object_index));
        TRY(encoder.encode(plane.offset));
        TRY(encoder.encode(plane.pitch));
    }
    TRY(encoder.encode<u64>(m_objects.size()));
    for (int fd : m_objects)
        TRY(encoder.append_attachment(IPC::Attachment::from_fd(TRY(Core::System::dup(fd)))));
    return {};
}

static bool is_usable_count(u64 count, size_t maximum)
{
    return count >= 1 && count <= maximum;
}

ErrorOr<DmaBufImage> DmaBufImage::decode(IPC::Decoder& decoder)
{
    auto const size = TRY(FrameSize::decode(decoder));
    auto const fourcc = TRY(decoder.decode<u32>());
    auto const modifier = TRY(decoder.decode<u64>());

    auto const plane_count = TRY(decoder.decode<u64>());
    // Checked before the loop, so a count from the message cannot make it run more than four
    // times.
    if (!is_usable_count(plane_count, max_planes))
        return Error::from_string_literal("dma-buf image has an unusable number of planes"sv);
    Planes planes;
    for (u64 i = 0; i < plane_count; ++i) {
        DmaBufPlane plane;
        plane.object_index = TRY(decoder.decode<u32>());
        plane.offset = TRY(decoder.decode<u32>());
        plane.pitch = TRY(decoder.decode<u32>());
        planes.append(plane);
    }

    auto const object_count = TRY(decoder.decode<u64>());
    if (!is_usable_count(object_count, max_objects))
        return Error::from_string_literal("dma-buf image has an unusable number of objects"sv);
    // Owned until the image is complete, so that every failure closes them.
    Vector<IPC::File, max_objects> files;
    for (u64 i = 0; i < object_count; ++i)
        files.append(TRY(decoder.decode_file()));

    // Planes precede the object count in the message, so their indices can only be checked here.
    // With two objects, indices 0 and 1 pass and 2 is refused.
    for (auto const& plane : planes) {
        if (plane.object_index >= object_count)
            return Error::from_string_literal("dma-buf image plane refers to an object it does not have"sv);
    }

    Objects objects;
    for (auto& file : files)
        objects.append(file.take_fd());
    return DmaBufImage{size, fourcc, modifier, move(objects), move(planes)};
}

}
