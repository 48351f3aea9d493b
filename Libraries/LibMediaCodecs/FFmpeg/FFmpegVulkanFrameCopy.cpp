/*
 * Copies a decoded Vulkan frame on the GPU's compute queue into a new frame whose image has a DRM
 * format modifier and can be exported. copy first makes sure that the destination frames context
 * matches the one the decoded frame came from, then takes a destination frame from it, records the
 * copy, updates the state FFmpeg keeps for both frames, and submits. The frame locks are held just
 * for reading or changing that state, not while the GPU works. The destination context is rebuilt
 * when the source context changes.
 */
#include <AK/Try.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanFrame.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanFrameCopy.h>
#include <LibMediaCodecs/Vulkan/VulkanExportableFrames.h>
#include <LibMediaCodecs/Vulkan/VulkanFrameCopyCommands.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoDevice.h>

namespace Media::FFmpeg {

// FFmpeg submits to the compute queue too, under the device's lock for it.
static VulkanFrameCopier::Queue compute_queue_of(VulkanVideoDevice& device)
{
    // The index is read once and captured by value, so lock and unlock name the same family.
    u32 family = device.compute_queue_family();
    return {
        .device = device.device(),
        .family_index = family,
        .lock = [&device, family] { device.lock_queue_family(family); },
        .unlock = [&device, family] { device.unlock_queue_family(family); },
    };
}

FFmpegVulkanFrameCopy::FFmpegVulkanFrameCopy(FFmpegFunctions const& functions, VulkanVideoDevice& device, AVBufferRef* device_context)
    : m_functions(functions)
    , m_device(device)
    , m_device_context(device_context)
    , m_copier(compute_queue_of(device))
{
}

FFmpegVulkanFrameCopy::~FFmpegVulkanFrameCopy()
{
    release_frames_contexts();
}

void FFmpegVulkanFrameCopy::release_frames_contexts()
{
    // av_buffer_unref accepts a null reference and sets the pointer to null, so this also works
    // before a context was made or when called twice.
    m_functions.av_buffer_unref(&m_exportable_frames_context);
    m_functions.av_buffer_unref(&m_source_frames_context);
}

// Both members are set only at the very end. A failure after the release leaves
// m_source_frames_context null, so the next copy comes back here instead of using a half-made
// context.
ErrorOr<void, DecoderError> FFmpegVulkanFrameCopy::make_exportable_frames_context(AVFrame const& decoded)
{
    TRY(m_copier.prepare_command_buffer());
    release_frames_contexts();

    auto const& decoded_frames = frames_context_of(decoded);
    auto const& decoded_vulkan = vulkan_frames_of(decoded_frames);
    // The copy's regions are the two planes of one image.
    if (decoded_vulkan.format[1] != VK_FORMAT_UNDEFINED)
        return DecoderError{DecoderErrorCategory::NotSupported, "Decoded frames that span several images cannot be copied"sv};
    // The modifiers have to suit the copy's usage, not the decoder's, and no image flags are asked
    // for.
    auto modifiers = m_device.exportable_drm_format_modifiers(decoded_vulkan.format[0], exportable_copy_usage, 0, decoded_vulkan.create_pnext);
    if (modifiers.is_empty())
        return DecoderError{DecoderErrorCategory::NotSupported, "No DRM format modifier can export copies of the decoded images"sv};

    auto* exportable = m_functions.av_hwframe_ctx_alloc(m_device_context);
    if (!exportable)
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Could not allocate a frames context for exportable frames"sv};
    auto& frames = *reinterpret_cast<AVHWFramesContext*>(exportable->data);
    frames.format = AV_PIX_FMT_VULKAN;
    frames.sw_format = decoded_frames.sw_format;
    // These are the dimensions of the pool's images, which can exceed the visible picture: a
    // 1920x1080 picture may sit in 1920x1088 images.
    frames.width = decoded_frames.width;
    frames.height = decoded_frames.height;
    auto& vulkan = vulkan_frames_of(frames);
    vulkan.format[0] = decoded_vulkan.format[0];
    vulkan.tiling = VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT;
    vulkan.usage = static_cast<VkImageUsageFlagBits>(exportable_copy_usage);
    // The decoded context's chain carries the video profiles, which the
    // modifiers were chosen for.
    vulkan.create_pnext = m_modifiers.chain(move(modifiers), decoded_vulkan.create_pnext);

    if (m_functions.av_hwframe_ctx_init(exportable) < 0) {
        m_functions.av_buffer_unref(&exportable);
        return DecoderError{DecoderErrorCategory::NotSupported, "FFmpeg could not create exportable Vulkan frames"sv};
    }
    // Holding a reference keeps the source context's address from being reused, which the
    // comparison in copy depends on.
    m_source_frames_context = m_functions.av_buffer_ref(decoded.hw_frames_ctx);
    if (!m_source_frames_context) {
        m_functions.av_buffer_unref(&exportable);
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Could not reference the decoded frames' context"sv};
    }
    m_exportable_frames_context = exportable;
    return {};
}

ErrorOr<AVFrame*, DecoderError> FFmpegVulkanFrameCopy::copy(AVFrame& decoded, VulkanTimelinePoint decode_finished)
{
    TRY(m_copier.refuse_after_stall());
    // Every frame has an AVBufferRef of its own, but references to one context share the same data
    // pointer, so data is what gets compared.
    if (!m_source_frames_context || m_source_frames_context->data != decoded.hw_frames_ctx->data)
        TRY(make_exportable_frames_context(decoded));

    // Owns the new frame until the release at the end, so each early return frees it.
    FFmpegFrame destination{m_functions, m_functions.av_frame_alloc()};
    if (!destination.get())
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to allocate FFmpeg frame"sv};
    if (m_functions.av_hwframe_get_buffer(m_exportable_frames_context, destination.get(), 0) < 0)
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Could not allocate an exportable Vulkan frame"sv};
    // av_hwframe_get_buffer filled in the pool's dimensions; the visible size has to be put back.
    destination->width = decoded.width;
    destination->height = decoded.height;

    auto* command_buffer = TRY(m_copier.begin_recording());
    auto const& source_frames = frames_context_of(decoded);
    VulkanTwoPlaneCopy commands{
        .destination = vulkan_frame_of(*destination.get()).img[0],
        .width = static_cast<u32>(source_frames.width),
        .height = static_cast<u32>(source_frames.height),
        .release_source_family = export_release_source_family(m_device.queue_families().size(), m_device.compute_queue_family()),
    };
    {
        FFmpegVulkanFrameLocker source(decoded);
        commands.source = source->img[0];
        // The layout the decoder left is saved for the copy before the frame's record is
        // overwritten with the one the copy needs.
        commands.source_layout = source->layout[0];
        source->layout[0] = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        source->access[0] = VK_ACCESS_TRANSFER_READ_BIT;
    }
    record_two_plane_copy(command_buffer, commands);
    TRY(m_copier.finish_recording());

    // FFmpeg learns where the copy leaves the image, and which semaphore
    // value says that it is written.
    VulkanTimelinePoint copied;
    {
        FFmpegVulkanFrameLocker exported(*destination.get());
        // The copy signals the next value of the destination's own semaphore. If it stood at 0, it
        // becomes 1, and copied names that semaphore with the value 1.
        exported->sem_value[0] += 1;
        exported->layout[0] = VK_IMAGE_LAYOUT_GENERAL;
        exported->access[0] = VK_ACCESS_MEMORY_READ_BIT;
        exported->queue_family[0] = VK_QUEUE_FAMILY_EXTERNAL;
        copied = {exported->sem[0], exported->sem_value[0]};
    }
    TRY(m_copier.submit_and_wait(decode_finished, copied));
    return destination.release();
}

}
