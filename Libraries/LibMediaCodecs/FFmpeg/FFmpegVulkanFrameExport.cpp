extern "C" {
#include <libavutil/hwcontext_drm.h>
}

#include <AK/Try.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanCallbacks.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanFrameExport.h>
#include <LibMediaCodecs/ObjectAllocation.h>
#include <LibMediaCodecs/Vulkan/DrmPrimeMapping.h>
#include <LibMediaCodecs/Vulkan/VulkanExportableFrames.h>
#include <LibMediaCodecs/Vulkan/VulkanTimelinePoint.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoDevice.h>
#include <new>

namespace Media::FFmpeg {

// Keeps a lent frame's image out of FFmpeg's pool until the client lets go
// of its surface.
class VulkanFrameContents final : public VideoSurfaceContents {
public:
    // Takes ownership of the frame; functions must belong to the library that allocated it.
    VulkanFrameContents(FFmpegFunctions const& functions, AVFrame* frame)
        : m_functions(functions)
        , m_frame(frame)
    {
    }

    ~VulkanFrameContents() override
    {
        m_functions.av_frame_free(&m_frame);
    }

private:
    FFmpegFunctions const& m_functions;
    AVFrame* m_frame{nullptr};
};

FFmpegVulkanFrameExport::FFmpegVulkanFrameExport(FFmpegFunctions const& functions, VulkanVideoDevice& device, AVBufferRef* device_context)
    : m_functions(functions)
    , m_device(device)
    , m_copy(functions, device, device_context)
{
}

FFmpegVulkanFrameExport::~FFmpegVulkanFrameExport()
{
    // Drops this object's own reference; frames still lent out hold theirs.
    m_functions.av_buffer_unref(&m_exported_frames_context);
}

ErrorOr<void, DecoderError> FFmpegVulkanFrameExport::prepare_decoded_frames(AVHWFramesContext& frames, bool direct_export)
{
    auto& vulkan = vulkan_frames_of(frames);
    // The usage is extended before FFmpeg initialises the context, because images are created with
    // the flags that stand there then.
    auto usage = TRY(usage_of_exportable_decode_images(frames.sw_format, vulkan.usage, direct_export));
    vulkan.usage = static_cast<VkImageUsageFlagBits>(usage);
    // Copied frames keep the tiling FFmpeg chose.
    if (!direct_export)
        return {};

    // The query covers the final usage, the image flags and the profile chain together, as a
    // modifier may be exportable for one combination and not for another.
    auto modifiers = m_device.exportable_drm_format_modifiers(vulkan.format[0], usage, vulkan.img_flags, vulkan.create_pnext);
    if (modifiers.is_empty())
        return DecoderError{DecoderErrorCategory::NotSupported, "No DRM format modifier can export the decoded images"sv};
    // The old chain goes in as the tail of the new one. FFmpeg still reads it when it creates
    // images after this returns, hence a member holds the list and not a local.
    vulkan.create_pnext = m_decode_modifiers.chain(move(modifiers), vulkan.create_pnext);
    vulkan.tiling = VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT;
    return {};
}

ErrorOr<FFmpegFrame, DecoderError> FFmpegVulkanFrameExport::map_to_drm_prime(AVFrame& frame, Mutex& frame_pool_lock)
{
    FFmpegFrame mapped{m_functions, m_functions.av_frame_alloc()};
    if (!mapped.get())
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to allocate FFmpeg frame"sv};
    // The destination's format tells av_hwframe_map what kind of mapping to make.
    mapped->format = AV_PIX_FMT_DRM_PRIME;
    int result = 0;
    {
        // The caller's lock covers just the mapping call and is free again before the result is
        // judged.
        MutexLocker locker(frame_pool_lock);
        result = m_functions.av_hwframe_map(mapped.get(), &frame, AV_HWFRAME_MAP_READ);
    }
    if (result < 0)
        return DecoderError{DecoderErrorCategory::DecoderFailure, "Could not export a decoded frame as dma-bufs"sv};
    return mapped;
}

// Image handles, and so the cached surfaces, belong to one frames context.
ErrorOr<void, DecoderError> FFmpegVulkanFrameExport::follow_frames_context(AVFrame const& frame)
{
    // The reference held here keeps the context's address from being reused, so equal data
    // pointers mean the same context.
    if (m_exported_frames_context && m_exported_frames_context->data == frame.hw_frames_ctx->data)
        return {};
    // A new context's images may get handle values that the old ones had. Surfaces cached under
    // those values would then show the wrong image, so they go first.
    m_surface_cache.clear();
    m_functions.av_buffer_unref(&m_exported_frames_context);
    m_exported_frames_context = m_functions.av_buffer_ref(frame.hw_frames_ctx);
    if (!m_exported_frames_context)
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Could not reference the exported frames' context"sv};
    return {};
}

ErrorOr<VulkanExportedPicture, DecoderError> FFmpegVulkanFrameExport::complete_frame(NonnullRefPtr<VideoSurface> surface, FFmpegVulkanDecodedPicture& picture)
{
    // Memory comes before the frame is taken from the picture, so when it runs out the picture
    // still owns its frame.
    auto memory = try_allocate_object<VulkanFrameContents>();
    if (memory.is_error())
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
    auto const& frame = *picture.frame();
    // Size and bit depth are read while the picture still holds the frame; release_frame then
    // hands it to the contents.
    FrameSize size{frame.width, frame.height};
    u8 bit_depth = bit_depth_of(frames_context_of(frame).sw_format);
    auto contents = adopt_ref(*::new (memory.value()) VulkanFrameContents(m_functions, picture.release_frame()));
    return VulkanExportedPicture{
        .surface = move(surface),
        .contents = move(contents),
        .size = size,
        .bit_depth = bit_depth,
    };
}

static u64 image_key(VkImage image)
{
    // Turns the handle into a number the cache can look up. It identifies an image only within one
    // frames context.
    return reinterpret_cast<FlatPtr>(image);
}

ErrorOr<VulkanExportedPicture, DecoderError> FFmpegVulkanFrameExport::ready_for_export(FFmpegVulkanDecodedPicture& picture, Mutex& frame_pool_lock)
{
    auto const decoded = picture.decoded();
    // The decode must be done before the image is mapped; a failed wait ends the picture here.
    if (!wait_for_timeline_point(m_device.device(), decoded))
        return DecoderError{DecoderErrorCategory::DecoderFailure, "The Vulkan device failed or stalled while decoding a frame"sv};
    // The tiling tells whether prepare_decoded_frames made the images exportable. With any other
    // tiling the picture's frame is replaced by an exportable copy.
    if (vulkan_frames_of(frames_context_of(*picture.frame())).tiling != VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT)
        picture.replace_frame(TRY(m_copy.copy(*picture.frame(), decoded)));

    // Fetched after the possible replacement, so from here on this is the frame that goes out,
    // decoded or copied.
    auto& frame = *picture.frame();
    auto mapped = TRY(map_to_drm_prime(frame, frame_pool_lock));
    // Mapping may submit work of its own on the frame and raise its semaphore value, so the point
    // is read anew and not taken from decoded.
    if (!wait_for_timeline_point(m_device.device(), timeline_point_of(frame)))
        return DecoderError{DecoderErrorCategory::DecoderFailure, "The Vulkan device failed or stalled while readying a frame for export"sv};

    TRY(follow_frames_context(frame));
    auto const& frames = frames_context_of(frame);
    // The descriptor belongs to mapped, which is freed on return, so it can be used only within
    // this call.
    auto const& descriptor = *reinterpret_cast<AVDRMFrameDescriptor const*>(mapped->data[0]);
    auto surface = TRY(m_surface_cache.surface_for_exported_frame(image_key(vulkan_frame_of(frame).img[0]), [&] {
        return surface_from_drm_prime(descriptor, {frames.width, frames.height}, drm_format_of(frames.sw_format));
    }));
    return complete_frame(move(surface), picture);
}

}
