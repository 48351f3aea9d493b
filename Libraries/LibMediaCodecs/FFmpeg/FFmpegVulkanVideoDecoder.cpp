/*
 * Decodes video through FFmpeg's Vulkan support, using either the linked FFmpeg or the system's,
 * depending on the codec. receive_coded_data books a coded frame, sends it to the codec context
 * and pulls out finished frames, which queue_received_frame matches with their records and passes
 * to a worker. The worker runs the export step on them, and take_next_output collects its results.
 * When the stream changes its format on a keyframe, the codec context is drained and replaced, and
 * the same frame is sent again. FFmpeg's callbacks reach the decoder through the context's opaque
 * pointer, so it must outlive the context.
 */
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>
#include <LibMediaCodecs/FFmpeg/FFmpegHelpers.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanCallbacks.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanDeviceContext.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanFrame.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanFrameExport.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanVideoDecoder.h>
#include <LibMediaCodecs/FFmpeg/StreamBookkeeping.h>
#include <LibMediaCodecs/FFmpeg/SystemFFmpeg.h>
#include <LibMediaCodecs/FrameSize.h>
#include <LibMediaCodecs/Vulkan/VulkanDecodeOutput.h>
#include <LibMediaCodecs/Vulkan/VulkanDecodeWorker.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoDevice.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoProfile.h>
#include <LibPlatformFeatures/ProcessFeatures.h>
#include <new>

namespace Media::FFmpeg {

using PlatformFeatures::Feature;

// The linked libavcodec reads this bit of hwaccel_flags in its AV1 Vulkan
// path: it may then clear the sequence header's enable_ref_frame_mvs flag in
// what it hands to the driver, which some drivers decode wrongly.
static constexpr int hwaccel_flag_clear_av1_enable_ref_frame_mvs = 1 << 30;

enum class FFmpegLibrary {
    Linked,
    // Loaded at run time for the codecs the linked one does not decode.
    System,
};

// All that has to come together for one codec: the library that decodes it, the feature this
// process must be granted, the extension the device must have, and the name FFmpeg knows the
// decoder by.
struct VulkanCodec {
    FFmpegLibrary library;
    Feature feature;
    StringView device_extension;
    char const* decoder_name;
};

// The one place where a codec is tied to its library. H265, for example, goes to the system
// library, needs VK_KHR_video_decode_h265 and is looked up as "hevc". A codec without a case
// yields an empty result, which vulkan_decode_path reports as unsupported.
static Optional<VulkanCodec> vulkan_codec(CodecID codec)
{
    switch (codec) {
    case CodecID::VP9:
        return VulkanCodec{FFmpegLibrary::Linked, Feature::VulkanVideoBundledFFmpegVP9, "VK_KHR_video_decode_vp9"sv, "vp9"};
    case CodecID::H264:
        return VulkanCodec{FFmpegLibrary::System, Feature::VulkanVideoSystemFFmpegH264, "VK_KHR_video_decode_h264"sv, "h264"};
    case CodecID::H265:
        return VulkanCodec{FFmpegLibrary::System, Feature::VulkanVideoSystemFFmpegH265, "VK_KHR_video_decode_h265"sv, "hevc"};
    case CodecID::AV1:
        return VulkanCodec{FFmpegLibrary::Linked, Feature::VulkanVideoBundledFFmpegAV1, "VK_KHR_video_decode_av1"sv, "av1"};
    default:
        return {};
    }
}

static bool is_granted(Feature feature)
{
    return PlatformFeatures::current_process_features().has(feature);
}

static FFmpegFunctions const* functions_of(FFmpegLibrary library)
{
    if (library == FFmpegLibrary::Linked)
        return &FFmpegFunctions::linked();
    // The system library's records are read with the linked headers'
    // layouts, which hold only for the same major versions.
    auto const* system = SystemFFmpeg::library();
    // Null covers both a system without the library and one whose versions do not fit; callers
    // treat the two alike.
    if (!system || !system->has_vulkan_decoder_versions())
        return nullptr;
    return &system->functions();
}

static bool uses_direct_export(FFmpegLibrary library)
{
    // Direct export is granted separately for each library, so one can export its decoded images
    // while the other copies them.
    return is_granted(library == FFmpegLibrary::Linked ? Feature::VulkanVideoBundledFFmpegDirectExport : Feature::VulkanVideoSystemFFmpegDirectExport);
}

struct VulkanDecodePath {
    VulkanCodec codec;
    FFmpegFunctions const& functions;
};

// The library that decodes the codec here, when the browser allows it and
// the device has the codec's extension.
static Optional<VulkanDecodePath> vulkan_decode_path(CodecID codec_id, VulkanVideoDevice const& device)
{
    auto codec = vulkan_codec(codec_id);
    if (!codec.has_value())
        return {};
    auto const* functions = functions_of(codec->library);
    // All three conditions must hold. The functions pointer is tested because the system library
    // may not be usable here.
    if (!functions || !is_granted(codec->feature) || !device.has_extension(codec->device_extension))
        return {};
    return VulkanDecodePath{*codec, *functions};
}

// The decoder only when it can be given a Vulkan device context.
static AVCodec const* find_vulkan_decoder(FFmpegFunctions const& functions, char const* name)
{
    auto const* decoder = functions.avcodec_find_decoder_by_name(name);
    if (!decoder)
        return nullptr;
    // avcodec_get_hw_config returns null past the last entry, which ends the loop. If a decoder
    // listed another device type at index 0 and Vulkan at index 1, the second pass would return
    // it.
    for (int index = 0;; ++index) {
        auto const* config = functions.avcodec_get_hw_config(decoder, index);
        if (!config)
            return nullptr;
        // methods is a set of bits. An entry for Vulkan without this one does not count, since
        // create_codec_context hands the device over through hw_device_ctx.
        if (config->device_type == AV_HWDEVICE_TYPE_VULKAN && (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
            return decoder;
    }
}

// Goes from the general to the particular: first the device, library and decoder for the codec,
// then the driver's answer for the exact profile, and last whether the images can be handed to the
// client. A failure at any step gives an empty result, not an error.
Optional<DecoderSupport> FFmpegVulkanVideoDecoder::is_supported(ParsedCodec const& codec)
{
    auto* device = VulkanVideoDevice::process_device();
    if (!device)
        return {};
    auto path = vulkan_decode_path(codec.codec(), *device);
    if (!path.has_value() || !find_vulkan_decoder(path->functions, path->codec.decoder_name))
        return {};

    auto profile = vulkan_video_profile_for(codec);
    if (!profile.has_value())
        return {};
    VulkanVideoProfileQuery query(*profile);
    // Fills the query's capability structures, so the decode flags below may be read only after
    // this succeeded.
    if (device->video_capabilities(query.profile(), query.capabilities()).is_error())
        return {};

    auto flags = query.decode_capabilities().flags;
    // The same export choice that try_create passes on to the decoder, so the answer here fits the
    // decoder that would be made.
    if (!decoded_images_can_reach_the_client(uses_direct_export(path->codec.library), flags, path->functions.avcodec_version()))
        return {};
    return DecoderSupport{.smooth = true, .power_efficient = true};
}

ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> FFmpegVulkanVideoDecoder::try_create(CodecID codec, ReadonlyBytes codec_initialization_data)
{
    auto* device = VulkanVideoDevice::process_device();
    if (!device)
        return DecoderError{DecoderErrorCategory::NotSupported, "No Vulkan device can decode video in this process"sv};
    auto path = vulkan_decode_path(codec, *device);
    if (!path.has_value())
        return DecoderError::formatted(DecoderErrorCategory::NotSupported, "The Vulkan device cannot decode codec {}", codec);
    // The export choice is made here and then fixed for the decoder's lifetime.
    return try_create_on(*device, path->functions, codec, codec_initialization_data, uses_direct_export(path->codec.library));
}

// The codec must be one that vulkan_codec knows, because its result is used without a test. Packet
// and frame are freed by hand on failure until the decoder exists; after that its destructor
// cleans up.
ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> FFmpegVulkanVideoDecoder::try_create_on(VulkanVideoDevice& device, FFmpegFunctions const& functions, CodecID codec, ReadonlyBytes codec_initialization_data, bool uses_direct_export)
{
    // Borrowed from the process-wide map, so no path here releases it.
    auto* device_context = TRY(device_context_for(functions, device));
    if (!find_vulkan_decoder(functions, vulkan_codec(codec)->decoder_name))
        return DecoderError::formatted(DecoderErrorCategory::NotSupported, "FFmpeg cannot decode codec {} through Vulkan", codec);

    // The caller's bytes are only a view, while the decoder needs them again whenever it makes
    // another codec context.
    auto data = ByteBuffer::copy(codec_initialization_data);
    if (data.is_error())
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
    auto* packet = functions.av_packet_alloc();
    if (!packet)
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to allocate FFmpeg packet"sv};
    auto* frame = functions.av_frame_alloc();
    if (!frame) {
        functions.av_packet_free(&packet);
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to allocate FFmpeg frame"sv};
    }
    // nothrow turns a failed allocation into null, so that packet and frame can still be freed
    // here.
    auto* allocated = new (std::nothrow) FFmpegVulkanVideoDecoder(functions, device, codec, device_context, data.release_value(), packet, frame, uses_direct_export);
    if (!allocated) {
        functions.av_frame_free(&frame);
        functions.av_packet_free(&packet);
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
    }
    // From here on the decoder owns what it was given.
    auto decoder = adopt_own(*allocated);

    // Made after construction because the context stores the decoder's address and because
    // creation can fail. If it does, the destructor runs with the worker and the contexts still
    // null.
    decoder->m_codec_context = TRY(decoder->create_codec_context());
    // Captures the decoder by reference. That holds because the decoder owns the worker and stops
    // it before anything else is torn down.
    auto export_step = [&decoder = *decoder](VulkanDecodedPicture& picture) {
        return FFmpegVulkanCallbacks::ready_for_export(decoder, static_cast<FFmpegVulkanDecodedPicture&>(picture));
    };
    decoder->m_worker = TRY(VulkanDecodeWorker::try_create(move(export_step), decoder->m_surface_budget));
    return NonnullOwnPtr<VideoDecoder>{move(decoder)};
}

// Takes ownership of packet and frame but only borrows the device context. Members are initialised
// in the order of their declaration, and m_bookkeeping has to come before
// m_codec_initialization_data: it reads the bytes that the latter then takes by move.
FFmpegVulkanVideoDecoder::FFmpegVulkanVideoDecoder(FFmpegFunctions const& functions, VulkanVideoDevice& device, CodecID codec, AVBufferRef* device_context, ByteBuffer codec_initialization_data, AVPacket* packet, AVFrame* frame, bool uses_direct_export)
    : m_functions(functions)
    , m_device(device)
    , m_codec(codec)
    , m_uses_direct_export(uses_direct_export)
    , m_device_context(device_context)
    , m_packet(packet)
    , m_frame(frame)
    , m_surface_budget(MUST(VideoSurfaceBudget::try_create()))
    , m_bookkeeping(make<StreamBookkeeping>(codec, codec_initialization_data.bytes()))
    , m_codec_initialization_data(move(codec_initialization_data))
    , m_frame_export(make<FFmpegVulkanFrameExport>(functions, device, device_context))
{
}

FFmpegVulkanVideoDecoder::~FFmpegVulkanVideoDecoder()
{
    // Stops and joins the worker first; it frees the frames still queued.
    m_worker = nullptr;
    // The free functions accept null, so a decoder whose creation stopped halfway can be destroyed
    // too.
    m_functions.av_packet_free(&m_packet);
    m_functions.av_frame_free(&m_frame);
    m_functions.avcodec_free_context(&m_codec_context);
    m_functions.av_buffer_unref(&m_codec_frames_context);
}

// Called for the first context and again by replace_codec_context. It returns the new context
// without touching m_codec_context, so the caller decides when the old one goes.
ErrorOr<AVCodecContext*, DecoderError> FFmpegVulkanVideoDecoder::create_codec_context()
{
    auto const* codec = find_vulkan_decoder(m_functions, vulkan_codec(m_codec)->decoder_name);
    // try_create_on already found this decoder in the same function table, so it cannot be absent
    // now.
    VERIFY(codec != nullptr);

    auto* context = m_functions.avcodec_alloc_context3(codec);
    if (!context)
        return DecoderError::formatted(DecoderErrorCategory::ResourceExhausted, "Failed to allocate FFmpeg codec context for codec {}", m_codec);
    // Frees the half-made context, along with any device reference it holds, on each failure after
    // the allocation.
    auto fail = [&](DecoderError error) -> ErrorOr<AVCodecContext*, DecoderError> {
        m_functions.avcodec_free_context(&context);
        return error;
    };

    if (auto applied = set_codec_initialization_data(m_functions, *context, m_codec, m_codec_initialization_data.bytes()); applied.is_error())
        return fail(applied.release_error());
    // The worker does the waiting; FFmpeg's own threads would only reorder
    // the format and buffer callbacks.
    VERIFY(m_functions.av_opt_set_int(context, "threads", 1, 0) == 0);
    // Makes FFmpeg refuse pictures with more pixels than this limit.
    context->max_pixels = max_frame_pixel_count;
    // The context gets a reference of its own, which avcodec_free_context drops; the shared one
    // stays.
    context->hw_device_ctx = m_functions.av_buffer_ref(m_device_context);
    if (!context->hw_device_ctx)
        return fail(DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to reference the FFmpeg Vulkan device context"sv});
    // The callbacks and opaque must be in place before avcodec_open2, as FFmpeg may call back as
    // soon as it has data.
    context->get_format = FFmpegVulkanCallbacks::get_format;
    context->get_buffer2 = FFmpegVulkanCallbacks::get_buffer;
    context->opaque = this;
    // The flag is set by default for AV1 and left out only when the process is granted the feature
    // that keeps the header as it is.
    if (m_codec == CodecID::AV1 && !is_granted(Feature::VulkanVideoBundledFFmpegAV1KeepSequenceHeaderEnableRefMVsFlag))
        context->hwaccel_flags |= hwaccel_flag_clear_av1_enable_ref_frame_mvs;

    if (m_functions.avcodec_open2(context, codec, nullptr) < 0)
        return fail(DecoderError::formatted(DecoderErrorCategory::DecoderFailure, "Unknown error occurred when opening FFmpeg codec {}", m_codec));
    return context;
}

// Tells the codec that no more data follows; what it still holds comes out.
static int send_end_of_stream_packet(FFmpegFunctions const& functions, AVCodecContext* context, AVPacket* packet)
{
    // FFmpeg takes a packet with null data and zero size as the end of the stream.
    packet->data = nullptr;
    packet->size = 0;
    packet->pts = 0;
    packet->dts = 0;
    return functions.avcodec_send_packet(context, packet);
}

void FFmpegVulkanVideoDecoder::set_storage_available_callback(Function<void()> callback)
{
    m_surface_budget->set_storage_available_callback(move(callback));
}

void FFmpegVulkanVideoDecoder::set_decode_completion_callback(Function<void(DecodeCompletion)> callback)
{
    // Needs the worker, which exists once try_create_on has succeeded.
    m_worker->set_decode_completion_callback(move(callback));
}

bool FFmpegVulkanVideoDecoder::is_decode_in_progress() const
{
    return m_worker->is_decode_in_progress();
}

// The frame is booked before it is sent, since it may already come out during the send. A format
// change shows up as m_format_changed once the send is over, and then the result of that send no
// longer counts.
ErrorOr<void, DecoderError> FFmpegVulkanVideoDecoder::receive_coded_data(CodedFrame const& frame, DecodeIntent intent)
{
    // A format error is final: every later frame gets the same answer.
    if (m_format_error.has_value())
        return *m_format_error;
    // A frame the packet sender would refuse neither replaces the codec
    // initialization data nor takes a record.
    TRY(check_coded_frame_size(frame));
    // Stored before the send, so that a context made for this very frame starts from the new data.
    if (frame.has_new_codec_initialization_data && !frame.new_codec_initialization_data.is_empty()) {
        auto data = ByteBuffer::copy(frame.new_codec_initialization_data);
        if (data.is_error())
            return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
        m_codec_initialization_data = data.release_value();
    }

    auto packet_timestamp = TRY(m_bookkeeping->add(frame, intent));
    // Not wrapped in TRY, because a send that failed on account of a format change is not the end:
    // the frame goes to a new context below.
    auto sent = send_coded_data(frame, packet_timestamp);
    if (!m_format_changed)
        return sent;
    // Only a keyframe can start a new codec context.
    if (!has_flag(frame.flags, FrameFlags::Keyframe))
        return DecoderError{DecoderErrorCategory::NotSupported, "The stream changes its format on a frame other than a keyframe"sv};
    // The same timestamp goes along, so the record booked above still matches the frame.
    return replace_codec_context(frame, packet_timestamp);
}

ErrorOr<void, DecoderError> FFmpegVulkanVideoDecoder::replace_codec_context(CodedFrame const& frame, u64 packet_timestamp)
{
    // Frames the old context still holds are handed out before the new
    // context's, without an end-of-stream marker between them.
    if (send_end_of_stream_packet(m_functions, m_codec_context, m_packet) == 0)
        TRY(receive_frames(true));

    // The new context is made before the old one is freed. If that fails, m_codec_context still
    // points to a valid context for the destructor to free.
    auto* new_context = TRY(create_codec_context());
    m_functions.avcodec_free_context(&m_codec_context);
    m_functions.av_buffer_unref(&m_codec_frames_context);
    m_codec_context = new_context;
    // Cleared before the resend, so that if m_format_changed is set again afterwards, the new
    // context itself asked for another change.
    m_format_changed = false;
    m_frames_context_made = false;

    auto sent = send_coded_data(frame, packet_timestamp);
    // This error already says what the stream asks for and is passed on unchanged. Any other, such
    // as a DecoderFailure, is turned into NotSupported below, as is a second format change.
    if (sent.is_error() && sent.error().category() == DecoderErrorCategory::NotSupported)
        return sent.release_error();
    if (sent.is_error() || m_format_changed)
        return DecoderError{DecoderErrorCategory::NotSupported, "The stream changes its format on a keyframe that a new decoder cannot start from"sv};
    return {};
}

ErrorOr<void, DecoderError> FFmpegVulkanVideoDecoder::send_coded_data(CodedFrame const& frame, u64 packet_timestamp)
{
    auto sent = send_coded_frame_packet(m_functions, *m_codec_context, *m_packet, frame, packet_timestamp);
    if (sent.is_error() && sent.error().category() == DecoderErrorCategory::WaitingForOutputStorage) {
        // The codec holds frames that must be taken out first.
        TRY(receive_frames(false));
        // receive_frames has emptied the codec until it asked for input, so it can take the packet
        // now and one retry is enough.
        sent = send_coded_frame_packet(m_functions, *m_codec_context, *m_packet, frame, packet_timestamp);
    }
    // An error recorded for the format says more than FFmpeg's general failure and goes first.
    if (sent.is_error())
        return m_format_error.has_value() ? *m_format_error : sent.release_error();
    return receive_frames(false);
}

// Pulls frames until the codec wants more input or has reached its end. draining is true just for
// the old context in replace_codec_context, where the end of that context is not the end of the
// stream.
ErrorOr<void, DecoderError> FFmpegVulkanVideoDecoder::receive_frames(bool draining)
{
    while (true) {
        int result = m_functions.avcodec_receive_frame(m_codec_context, m_frame);
        // Not a failure: the codec has nothing ready until it is sent another packet.
        if (result == AVERROR(EAGAIN))
            return {};
        if (result == AVERROR_EOF) {
            // The worker gets the marker behind the last queued frame.
            if (!draining)
                m_worker->queue_end_of_stream_marker();
            return {};
        }
        if (result < 0) {
            if (m_format_error.has_value())
                return *m_format_error;
            return DecoderError::formatted(DecoderErrorCategory::DecoderFailure, "FFmpeg codec encountered an unexpected error retrieving frames with code {:x}", result);
        }
        TRY(queue_received_frame());
    }
}

ErrorOr<void, DecoderError> FFmpegVulkanVideoDecoder::queue_received_frame()
{
    // pts carries the value that m_bookkeeping->add gave the packet, which is the key to its
    // record. The timestamp and duration handed on come from the record.
    auto record = m_bookkeeping->take(static_cast<u64>(m_frame->pts));
    // A frame without a record, or one decoded only because others depend on it, is dropped here
    // and never reaches the worker.
    if (!record.has_value() || !wants_output(record->intent)) {
        m_functions.av_frame_unref(m_frame);
        return {};
    }

    // Each queued picture needs an AVFrame of its own, because m_frame is used again for the next
    // receive.
    auto* frame = m_functions.av_frame_alloc();
    if (!frame) {
        m_functions.av_frame_unref(m_frame);
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to allocate FFmpeg frame"sv};
    }
    // Moves the references over and leaves m_frame empty, so nothing is copied and nothing has to
    // be unreferenced.
    m_functions.av_frame_move_ref(frame, m_frame);

    // Read now, while the context that decoded this frame is still in place; a format change would
    // replace it.
    auto codec_color = cicp_from_codec_context(m_functions, *m_codec_context, CICP{});

    // The semaphore value that marks the end of this decode. Taken here because later work on the
    // frame raises the value.
    auto decoded = timeline_point_of(*frame);

    VulkanFrameRecord frame_record{record->timestamp, record->duration, record->color};
    // The picture owns the frame from here on and frees it if it is discarded unexported.
    m_worker->queue_picture(make<FFmpegVulkanDecodedPicture>(m_functions, frame, decoded), move(frame_record), codec_color);
    return {};
}

void FFmpegVulkanVideoDecoder::signal_end_of_stream()
{
    // A refused end of stream is the stream's failure, handed out like any
    // other; whatever FFmpeg still returns is collected all the same.
    int result = send_end_of_stream_packet(m_functions, m_codec_context, m_packet);
    // AVERROR_EOF means that the codec was already told of the end, so it is not recorded as an
    // error.
    if (result != 0 && result != AVERROR_EOF)
        m_worker->record_error_unless_one_waits(decoder_error_for_send_result(result));
    // The marker follows the last frame, so take_next_output waits for
    // everything before it.
    if (auto received = receive_frames(false); received.is_error())
        m_worker->record_error_unless_one_waits(received.release_error());
}

ErrorOr<NonnullRefPtr<DecodedFrame>, DecoderError> FFmpegVulkanVideoDecoder::take_next_output(ColorMetadata const& fallback_color, Optional<Duration>)
{
    // Collects what the codec has finished since the last call. An error found here is returned
    // before any picture that waits in the worker.
    TRY(receive_frames(false));
    return m_worker->take_next_output(fallback_color);
}

// The codec is emptied first, so no frame from before the flush can be queued after the worker was
// cleared. Flushing also ends FFmpeg's end-of-stream state, so the context takes packets again.
void FFmpegVulkanVideoDecoder::flush()
{
    m_functions.avcodec_flush_buffers(m_codec_context);
    m_bookkeeping->reset();
    m_worker->flush();
}

// Takes ownership of the frame. The export step waits for decoded before it maps or copies the
// image.
FFmpegVulkanDecodedPicture::FFmpegVulkanDecodedPicture(FFmpegFunctions const& functions, AVFrame* frame, VulkanTimelinePoint decoded)
    : m_functions(functions)
    , m_frame(frame)
    , m_decoded(decoded)
{
}

FFmpegVulkanDecodedPicture::~FFmpegVulkanDecodedPicture()
{
    m_functions.av_frame_free(&m_frame);
}

}
