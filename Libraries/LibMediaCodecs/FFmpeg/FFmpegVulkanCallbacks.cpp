/*
 * Steers FFmpeg towards Vulkan frames that can be exported and guards the pool they come from.
 * During format negotiation a frames context is built, prepared for export and installed in the
 * codec context; on failure the reason is left in the decoder and no format is chosen. Both codec
 * callbacks find their decoder through the context's opaque pointer, which must be set before
 * FFmpeg calls them. Buffer allocation and the export step share the decoder's frame pool lock.
 */
#include <AK/Try.h>
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanCallbacks.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanFrameExport.h>

namespace Media::FFmpeg {

// The list ends at AV_PIX_FMT_NONE and must contain that terminator.
static bool offers(AVPixelFormat const* offered, AVPixelFormat wanted)
{
    for (; *offered != AV_PIX_FMT_NONE; ++offered) {
        if (*offered == wanted)
            return true;
    }
    return false;
}

// A new, initialised frames context for the stream, whose images the client
// can receive.
static ErrorOr<AVBufferRef*, DecoderError> make_decoded_frames_context(FFmpegFunctions const& functions, AVCodecContext& context, AVPixelFormat const* offered, FFmpegVulkanFrameExport& frame_export, bool direct_export)
{
    if (!offers(offered, AV_PIX_FMT_VULKAN))
        return DecoderError{DecoderErrorCategory::NotSupported, "FFmpeg cannot decode this stream through Vulkan"sv};
    AVBufferRef* frames = nullptr;
    if (functions.avcodec_get_hw_frames_parameters(&context, context.hw_device_ctx, AV_PIX_FMT_VULKAN, &frames) < 0)
        return DecoderError{DecoderErrorCategory::NotSupported, "FFmpeg cannot describe Vulkan frames for this stream"sv};

    // The export adjusts the context between its description and av_hwframe_ctx_init, because its
    // settings are fixed once it is initialised.
    auto prepared = frame_export.prepare_decoded_frames(*reinterpret_cast<AVHWFramesContext*>(frames->data), direct_export);
    if (prepared.is_error()) {
        functions.av_buffer_unref(&frames);
        return prepared.release_error();
    }
    if (functions.av_hwframe_ctx_init(frames) < 0) {
        functions.av_buffer_unref(&frames);
        return DecoderError{DecoderErrorCategory::NotSupported, "FFmpeg could not create Vulkan frames"sv};
    }
    // The caller now owns this reference; the failure paths above have already released theirs.
    return frames;
}

AVPixelFormat FFmpegVulkanCallbacks::get_format(AVCodecContext* context, AVPixelFormat const* offered)
{
    auto& decoder = *static_cast<FFmpegVulkanVideoDecoder*>(context->opaque);
    // Asked again, FFmpeg has met a new stream format, which needs a new
    // codec context.
    if (decoder.m_frames_context_made) {
        decoder.m_format_changed = true;
        return AV_PIX_FMT_NONE;
    }

    auto& functions = decoder.m_functions;
    auto made = make_decoded_frames_context(functions, *context, offered, *decoder.m_frame_export, decoder.m_uses_direct_export);
    if (made.is_error()) {
        // A get_format callback can return nothing but a format, so the error itself travels
        // through the decoder.
        decoder.m_format_error = made.release_error();
        return AV_PIX_FMT_NONE;
    }
    auto* frames = made.value();
    VERIFY(!decoder.m_codec_frames_context);
    // The decoder and the codec context each hold their own reference, so either can release its
    // one without pulling the frames from under the other.
    decoder.m_codec_frames_context = functions.av_buffer_ref(frames);
    if (!decoder.m_codec_frames_context) {
        functions.av_buffer_unref(&frames);
        decoder.m_format_error = DecoderError{DecoderErrorCategory::ResourceExhausted, "Could not reference the decoded frames' context"sv};
        return AV_PIX_FMT_NONE;
    }
    // Drops any earlier reference before the pointer is overwritten. The codec context then owns
    // the new one and releases it itself.
    functions.av_buffer_unref(&context->hw_frames_ctx);
    context->hw_frames_ctx = frames;
    // Set on success alone, so a failed attempt is not mistaken for a format change later.
    decoder.m_frames_context_made = true;
    return AV_PIX_FMT_VULKAN;
}

int FFmpegVulkanCallbacks::get_buffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    auto& decoder = *static_cast<FFmpegVulkanVideoDecoder*>(context->opaque);
    // Held for the whole allocation, since the export step is handed the same lock and runs on the
    // worker thread.
    MutexLocker locker(decoder.m_frame_pool_lock);
    return decoder.m_functions.avcodec_default_get_buffer2(context, frame, flags);
}

ErrorOr<VulkanExportedPicture, DecoderError> FFmpegVulkanCallbacks::ready_for_export(FFmpegVulkanVideoDecoder& decoder, FFmpegVulkanDecodedPicture& picture)
{
    return decoder.m_frame_export->ready_for_export(picture, decoder.m_frame_pool_lock);
}

}
