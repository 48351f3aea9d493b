/*
 * Returns an image's kept surface, making it on a miss.
 */
#include <AK/Try.h>
#include <LibMediaCodecs/Vulkan/VulkanSurfaceCache.h>

namespace Media {

ErrorOr<NonnullRefPtr<VideoSurface>, DecoderError> VulkanSurfaceCache::surface_for_exported_frame(u64 image, MakeSurface const& make_surface)
{
    if (auto cached = m_surfaces.get(image); cached.has_value())
        return *cached;
    auto surface = TRY(make_surface());
    // A surface that cannot be kept is not handed out: the image's next frame would get another.
    if (m_surfaces.try_set(image, surface).is_error())
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
    return surface;
}

}
