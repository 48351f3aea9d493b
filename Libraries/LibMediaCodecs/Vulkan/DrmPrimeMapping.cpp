/*
 * Turns FFmpeg's DRM description of a decoded frame into a DmaBufImage and wraps that in a
 * surface. The dma-buf descriptors are duplicated first, then the planes of all layers are
 * flattened into one list; a failure on the way closes the duplicates already made. Small helpers
 * map the software format to a fourcc and a bit depth.
 */
#include <AK/Try.h>
#include <LibCore/System.h>
#include <LibMediaCodecs/Vulkan/DrmPrimeMapping.h>
#include <libdrm/drm_fourcc.h>
#include <stdlib.h>
#include <unistd.h>

namespace Media {

bool is_exportable_software_format(AVPixelFormat format)
{
    return format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_P010LE;
}

u32 drm_format_of(AVPixelFormat software_format)
{
    // Whatever is not P010 counts as NV12 here and as 8 bits in bit_depth_of, so the answer means
    // something only for formats that is_exportable_software_format accepts.
    return software_format == AV_PIX_FMT_P010LE ? DRM_FORMAT_P010 : DRM_FORMAT_NV12;
}

u8 bit_depth_of(AVPixelFormat software_format)
{
    return software_format == AV_PIX_FMT_P010LE ? 10 : 8;
}

static void close_all(DmaBufImage::Objects const& objects)
{
    // Nothing useful can be done about a failing close of a duplicate that
    // was never handed out.
    for (int fd : objects)
        (void)::close(fd);
}

static ErrorOr<DmaBufImage::Objects, DecoderError> duplicate_objects(AVDRMFrameDescriptor const& descriptor)
{
    DmaBufImage::Objects objects;
    for (int i = 0; i < descriptor.nb_objects; ++i) {
        auto duplicate = Core::System::dup(descriptor.objects[i].fd);
        if (duplicate.is_error()) {
            // If the second dup fails, the first duplicate is closed here, because the caller only
            // gets the error and never sees the list.
            close_all(objects);
            return DecoderError::formatted(DecoderErrorCategory::ResourceExhausted, "Could not duplicate a decoded image's dma-buf: {}", duplicate.error());
        }
        objects.append(duplicate.value());
    }
    return objects;
}

static ErrorOr<DmaBufImage::Planes, DecoderError> planes_of(AVDRMFrameDescriptor const& descriptor)
{
    auto too_many_planes = [] { return DecoderError{DecoderErrorCategory::NotSupported, "A decoded image exported too many planes"sv}; };
    // The descriptor has room for no more layers than an image has planes.
    if (descriptor.nb_layers > AV_DRM_MAX_PLANES)
        return too_many_planes();

    DmaBufImage::Planes planes;
    // NV12 may arrive as one layer with two planes or as two layers with one plane each; both give
    // the same two entries in the same order.
    for (int layer_index = 0; layer_index < descriptor.nb_layers; ++layer_index) {
        auto const& layer = descriptor.layers[layer_index];
        for (int plane_index = 0; plane_index < layer.nb_planes; ++plane_index) {
            if (planes.size() == DmaBufImage::max_planes)
                return too_many_planes();
            auto const& plane = layer.planes[plane_index];
            planes.append({
                .object_index = static_cast<u32>(plane.object_index),
                .offset = static_cast<u32>(plane.offset),
                .pitch = static_cast<u32>(plane.pitch),
            });
        }
    }
    return planes;
}

ErrorOr<DmaBufImage, DecoderError> dma_buf_image_from_drm_prime(AVDRMFrameDescriptor const& descriptor, FrameSize size, u32 fourcc)
{
    // At least one object is required because the format modifier is read from the first one
    // below.
    if (descriptor.nb_objects < 1 || descriptor.nb_objects > static_cast<int>(DmaBufImage::max_objects))
        return DecoderError{DecoderErrorCategory::NotSupported, "A decoded image exported to an unusable number of dma-bufs"sv};

    auto objects = TRY(duplicate_objects(descriptor));
    auto planes = planes_of(descriptor);
    // TRY would return without closing the duplicates, so this error is handled by hand.
    if (planes.is_error()) {
        close_all(objects);
        return planes.release_error();
    }
    // The image carries a single modifier, taken from the first object. From here on the
    // duplicates belong to the image.
    return DmaBufImage{size, fourcc, descriptor.objects[0].format_modifier, move(objects), planes.release_value()};
}

ErrorOr<NonnullRefPtr<VideoSurface>, DecoderError> surface_from_drm_prime(AVDRMFrameDescriptor const& descriptor, FrameSize size, u32 fourcc)
{
    auto image = TRY(dma_buf_image_from_drm_prime(descriptor, size, fourcc));
    u64 id = 0;
    arc4random_buf(&id, sizeof(id));
    auto surface = VideoSurface::create(id, move(image));
    if (surface.is_error())
        return DecoderError::formatted(DecoderErrorCategory::ResourceExhausted, "Could not create a surface for a decoded image: {}", surface.error());
    return surface.release_value();
}

}
