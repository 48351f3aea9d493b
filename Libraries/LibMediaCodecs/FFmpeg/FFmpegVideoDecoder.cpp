/*
 * Turns coded frames into planar YUV pictures in pooled buffers, using FFmpeg's send and receive
 * cycle. An incoming frame is first recorded in the bookkeeping, which yields the timestamp its
 * packet is sent with; a decoded picture brings that timestamp back, and it finds the record with
 * the timing, colour and intent. The picture and its record then stay pending in the decoder until
 * a copy has been handed out, so a call that finds no free storage can be repeated without losing
 * the picture. Signalling the end of the stream starts draining, and flush returns the decoder to
 * a state where it takes new input.
 */
#include <AK/Format.h>
#include <AK/StdLibExtras.h>
#include <AK/Try.h>
#include <LibCore/System.h>
#include <LibMediaCodecs/FFmpeg/FFmpegHelpers.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVideoDecoder.h>
#include <LibMediaCodecs/FrameSize.h>
#include <LibMediaCodecs/VideoFramePlaneLayout.h>
#include <LibMediaCodecs/YUVData.h>
#include <new>
#include <string.h>

namespace Media::FFmpeg {

namespace {

    struct PixelFormatDescription {
        u8 bit_depth{8};
        ChromaSubsampling subsampling;
    };

    // Planar YUV only: samples above 8 bits stay 16-bit little-endian words with
    // the value in the low bits, as FFmpeg stores them.
    Optional<PixelFormatDescription> describe_pixel_format(int format)
    {
        // The J formats share the memory layout of their plain counterparts and differ only in
        // colour range, which is taken from the codec context instead. The two flags are
        // horizontal and vertical subsampling, so 4:2:2 sets just the first.
        switch (format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
            return PixelFormatDescription{8, {true, true}};
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
            return PixelFormatDescription{8, {true, false}};
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
            return PixelFormatDescription{8, {false, false}};
        case AV_PIX_FMT_YUV420P10LE:
            return PixelFormatDescription{10, {true, true}};
        case AV_PIX_FMT_YUV422P10LE:
            return PixelFormatDescription{10, {true, false}};
        case AV_PIX_FMT_YUV444P10LE:
            return PixelFormatDescription{10, {false, false}};
        case AV_PIX_FMT_YUV420P12LE:
            return PixelFormatDescription{12, {true, true}};
        case AV_PIX_FMT_YUV422P12LE:
            return PixelFormatDescription{12, {true, false}};
        case AV_PIX_FMT_YUV444P12LE:
            return PixelFormatDescription{12, {false, false}};
        default:
            // Anything else, such as semi-planar or big-endian formats, would be misread by the
            // plane code below.
            return {};
        }
    }

    constexpr size_t plane_count = 3;

    // The row length is in bytes, not samples, and leaves out any padding.
    struct PlaneGeometry {
        u64 row_length{0};
        u64 row_count{0};
    };

    // Chroma dimensions round up, so an odd last column or row keeps its chroma. For 1919x1079 at
    // 10 bits in 4:2:0, luma has 1079 rows of 3838 bytes, and chroma has (1079 + 1) >> 1 = 540
    // rows of 960 samples, or 1920 bytes.
    PlaneGeometry plane_geometry(FrameSize size, PixelFormatDescription format, size_t plane)
    {
        u64 const bytes_per_sample = format.bit_depth > 8 ? 2 : 1;
        auto width = static_cast<u32>(size.width);
        auto height = static_cast<u32>(size.height);
        if (plane > 0) {
            width = (width + format.subsampling.x_shift()) >> format.subsampling.x_shift();
            height = (height + format.subsampling.y_shift()) >> format.subsampling.y_shift();
        }
        return {width * bytes_per_sample, height};
    }

    // Establishes what copy_planes relies on: three present planes with positive strides that hold
    // a full row each.
    ErrorOr<void, DecoderError> check_planes(AVFrame const& frame, FrameSize size, PixelFormatDescription format)
    {
        for (size_t plane = 0; plane < plane_count; ++plane) {
            VERIFY(frame.linesize[plane] != 0);
            VERIFY(frame.data[plane]);
            // FFmpeg uses a negative stride for pictures stored bottom up. It must be refused
            // before the cast to u64 below, which would turn it into a huge length that passes the
            // check.
            if (frame.linesize[plane] < 0)
                return DecoderError{DecoderErrorCategory::NotSupported, "Reversed scanlines are not supported"sv};
            VERIFY(plane_geometry(size, format, plane).row_length <= static_cast<u64>(frame.linesize[plane]));
        }
        return {};
    }

    // Writes rows without padding, at the offsets of the layout. The destination must hold the
    // layout's total size, and check_planes must have accepted the frame.
    void copy_planes(AVFrame const& frame, FrameSize size, PixelFormatDescription format, VideoFramePlaneLayout const& layout, Bytes destination)
    {
        u64 const offsets[plane_count] = {0, layout.u_offset, layout.v_offset};
        for (size_t plane = 0; plane < plane_count; ++plane) {
            auto const geometry = plane_geometry(size, format, plane);
            auto const stride = static_cast<u64>(frame.linesize[plane]);
            u8 const* source = frame.data[plane];
            u8* target = destination.data() + offsets[plane];
            // Without padding the plane is one contiguous block. Otherwise each row is copied
            // alone: with rows of 1920 bytes and a stride of 1984, the source advances 1984 bytes
            // per row and the target 1920.
            if (stride == geometry.row_length) {
                memcpy(target, source, geometry.row_length * geometry.row_count);
                continue;
            }
            for (u64 row = 0; row < geometry.row_count; ++row)
                memcpy(target + row * geometry.row_length, source + row * stride, geometry.row_length);
        }
    }

    // Zero stands for an unknown level, and each of the two is filled in separately. A stream with
    // {1000, 0} and a fallback of {800, 400} give {1000, 400}.
    ContentLightLevel merge_content_light_level(ContentLightLevel const& from_stream, Optional<ContentLightLevel> const& fallback)
    {
        auto const fallback_level = fallback.value_or(ContentLightLevel{});
        return {
            from_stream.max_content_light_level != 0 ? from_stream.max_content_light_level : fallback_level.max_content_light_level,
            from_stream.max_frame_average_light_level != 0 ? from_stream.max_frame_average_light_level : fallback_level.max_frame_average_light_level,
        };
    }

    unsigned decoding_thread_count()
    {
        // A machine with 16 hardware threads gets 4 decoding threads, and a reported count of 0
        // still gives 1.
        return clamp(Core::System::hardware_concurrency(), 1u, FFmpegVideoDecoder::max_decoding_threads);
    }

    ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> create_with_linked_functions(CodecID codec, ReadonlyBytes codec_initialization_data)
    {
        // Unwrapping the result lets the concrete decoder convert to the VideoDecoder pointer that
        // the registration's factory returns.
        return TRY(FFmpegVideoDecoder::try_create(FFmpegFunctions::linked(), codec, codec_initialization_data));
    }

}

// Each pointer may be null: creation can fail halfway, and moving from an object empties it. The
// checks therefore free just what this object still owns.
FFmpegVideoDecoder::CodecObjects::~CodecObjects()
{
    if (packet)
        functions.av_packet_free(&packet);
    if (frame)
        functions.av_frame_free(&frame);
    if (context)
        functions.avcodec_free_context(&context);
}

VideoDecoderRegistration FFmpegVideoDecoder::registration()
{
    return {&FFmpegVideoDecoder::is_supported, &create_with_linked_functions};
}

Optional<DecoderSupport> FFmpegVideoDecoder::is_supported(ParsedCodec const& parsed_codec)
{
    auto const codec = parsed_codec.codec();
    if (codec_kind(codec) != CodecKind::Video)
        return {};
    auto const& functions = FFmpegFunctions::linked();
    // The answer depends on which decoders the linked FFmpeg was built with.
    if (!functions.avcodec_find_decoder(functions.codec_id(codec)))
        return {};
    return DecoderSupport{.smooth = true, .power_efficient = false};
}

ErrorOr<NonnullOwnPtr<FFmpegVideoDecoder>, DecoderError> FFmpegVideoDecoder::try_create(FFmpegFunctions const& functions, CodecID codec, ReadonlyBytes codec_initialization_data)
{
    auto const codec_id = functions.codec_id(codec);
    AVCodec const* ffmpeg_decoder = codec_id == AV_CODEC_ID_NONE ? nullptr : functions.avcodec_find_decoder(codec_id);
    if (!ffmpeg_decoder)
        return DecoderError::formatted(DecoderErrorCategory::NotSupported, "Could not find FFmpeg decoder for codec {}", codec);

    // From here on, every early return releases what has been allocated so far through the
    // destructor of this object.
    CodecObjects objects{functions};
    objects.context = functions.avcodec_alloc_context3(ffmpeg_decoder);
    if (!objects.context)
        return DecoderError::formatted(DecoderErrorCategory::ResourceExhausted, "Failed to allocate FFmpeg codec context for codec {}", codec);

    // The configuration record, the thread count and the pixel limit all go in before
    // avcodec_open2, which acts on the context as it finds it.
    TRY(set_codec_initialization_data(functions, *objects.context, codec, codec_initialization_data));
    VERIFY(functions.av_opt_set_int(objects.context, "threads", decoding_thread_count(), 0) == 0);
    // Makes FFmpeg itself refuse larger pictures, before it allocates buffers for them.
    objects.context->max_pixels = max_frame_pixel_count;

    if (functions.avcodec_open2(objects.context, ffmpeg_decoder, nullptr) < 0)
        return DecoderError::formatted(DecoderErrorCategory::DecoderFailure, "Unknown error occurred when opening FFmpeg codec {}", codec);

    objects.packet = functions.av_packet_alloc();
    if (!objects.packet)
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to allocate FFmpeg packet"sv};
    objects.frame = functions.av_frame_alloc();
    if (!objects.frame)
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to allocate FFmpeg frame"sv};

    auto pool_or_error = VideoFramePool::try_create(frame_pool_byte_budget);
    if (pool_or_error.is_error())
        return DecoderError::formatted(DecoderErrorCategory::ResourceExhausted, "Failed to create a video frame pool: {}", pool_or_error.error());

    // If this allocation fails, the constructor never runs, so the FFmpeg objects have not been
    // moved and are freed here on return.
    auto* decoder = new (std::nothrow) FFmpegVideoDecoder(move(objects), pool_or_error.release_value(), codec, codec_initialization_data);
    if (!decoder)
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
    return adopt_own(*decoder);
}

FFmpegVideoDecoder::FFmpegVideoDecoder(CodecObjects&& objects, NonnullRefPtr<VideoFramePool> frame_pool, CodecID codec, ReadonlyBytes codec_initialization_data)
    : m_functions(objects.functions)
    , m_objects(move(objects))
    , m_frame_pool(move(frame_pool))
    , m_bookkeeping(codec, codec_initialization_data)
{
}

FFmpegVideoDecoder::~FFmpegVideoDecoder()
{
    // Buffers the client still holds are freed as soon as they come back.
    m_frame_pool->release_unheld_storage();
}

void FFmpegVideoDecoder::set_storage_available_callback(Function<void()> callback)
{
    m_frame_pool->set_storage_available_callback(move(callback));
}

ErrorOr<void, DecoderError> FFmpegVideoDecoder::receive_coded_data(CodedFrame const& frame, DecodeIntent intent)
{
    // Comes before the bookkeeping so that a frame too large to send leaves no record behind.
    TRY(check_coded_frame_size(frame));
    auto const packet_timestamp = TRY(m_bookkeeping.add(frame, intent));
    // A refused frame keeps its record until the bookkeeping prunes it.
    return send_coded_frame_packet(m_functions, *m_objects.context, *m_objects.packet, frame, packet_timestamp);
}

void FFmpegVideoDecoder::signal_end_of_stream()
{
    auto& packet = *m_objects.packet;
    packet.pts = 0;
    packet.dts = 0;
    // A packet with no data and no size is FFmpeg's signal to start draining; after it, the codec
    // accepts no more input until it is flushed.
    packet.data = nullptr;
    packet.size = 0;
    auto const result = m_functions.avcodec_send_packet(m_objects.context, &packet);
    // Draining decodes what FFmpeg still holds, so a corrupt stream can fail
    // here; that is the stream's failure, reported like any other.
    if (result != 0 && result != AVERROR_EOF)
        m_end_of_stream_error = decoder_error_for_send_result(result);
}

// Receives until a picture turns up that has a record and whose intent asks for output. It must
// not run while a picture is pending, because avcodec_receive_frame first drops whatever the
// shared frame holds. That same behaviour is why skipped pictures need no unref here.
ErrorOr<FrameRecord, DecoderError> FFmpegVideoDecoder::receive_wanted_picture()
{
    while (true) {
        auto const result = m_functions.avcodec_receive_frame(m_objects.context, m_objects.frame);
        if (result == AVERROR(EAGAIN))
            return DecoderError{DecoderErrorCategory::NeedsMoreInput, "FFmpeg decoder has no frames available, send more input"sv};
        if (result == AVERROR_EOF)
            return DecoderError{DecoderErrorCategory::EndOfStream, "FFmpeg decoder has been flushed"sv};
        if (result == AVERROR(EINVAL))
            return DecoderError{DecoderErrorCategory::InvalidState, "FFmpeg codec has not been opened"sv};
        // The named codes are negative as well, so this catch-all has to follow them.
        if (result < 0)
            return DecoderError::formatted(DecoderErrorCategory::DecoderFailure, "FFmpeg codec encountered an unexpected error retrieving frames with code {:x}", result);

        // Taking the record also removes it from the bookkeeping, so it is kept in
        // m_pending_frame_record as long as the picture waits.
        auto record = m_bookkeeping.take(static_cast<u64>(m_objects.frame->pts));
        if (!record.has_value()) {
            dbgln("FFmpegVideoDecoder: Dropping a frame whose timing was forgotten");
            continue;
        }
        // A picture decoded without being wanted for output is passed over, and the loop asks for
        // the next one.
        if (wants_output(record->intent))
            return record.release_value();
    }
}

// Needs a pending record. Values the frame's own record carries win over the fallback, while the
// colour code points come from the codec context as it stands at this call.
ColorMetadata FFmpegVideoDecoder::color_of_pending_picture(ColorMetadata const& fallback)
{
    auto const& from_stream = m_pending_frame_record->color;
    ColorMetadata color = fallback;
    color.cicp = cicp_from_codec_context(m_functions, *m_objects.context, fallback.cicp);
    if (from_stream.mastering_display.has_value())
        color.mastering_display = from_stream.mastering_display;
    if (from_stream.content_light_level.has_value())
        color.content_light_level = merge_content_light_level(*from_stream.content_light_level, fallback.content_light_level);
    if (from_stream.maximum_scene_luminance.has_value())
        color.maximum_scene_luminance = from_stream.maximum_scene_luminance;
    return color;
}

ErrorOr<NonnullRefPtr<DecodedFrame>, DecoderError> FFmpegVideoDecoder::take_next_output(ColorMetadata const& fallback_color, Optional<Duration>)
{
    // A picture that could not be handed out last time comes first.
    if (!m_pending_frame_record.has_value()) {
        // Releasing the value empties the member, so the error is reported once and the next call
        // goes on to receive the pictures that are left.
        if (m_end_of_stream_error.has_value())
            return m_end_of_stream_error.release_value();
        m_pending_frame_record = TRY(receive_wanted_picture());
    }

    // Every error return from here to the clearing of the record leaves the picture pending, so
    // the next call starts again with the same one.
    auto const& picture = *m_objects.frame;
    auto const color = color_of_pending_picture(fallback_color);
    auto const format = describe_pixel_format(picture.format);
    if (!format.has_value())
        return DecoderError::formatted(DecoderErrorCategory::NotSupported, "FFmpeg decoder produced an unsupported pixel format {}", picture.format);

    FrameSize const size{picture.width, picture.height};
    auto layout_or_error = VideoFramePlaneLayout::compute(size, format->bit_depth, format->subsampling);
    if (layout_or_error.is_error())
        return DecoderError::formatted(DecoderErrorCategory::InvalidState, "Failed to compute video frame plane layout: {}", layout_or_error.error());
    auto const layout = layout_or_error.release_value();
    // Has to precede the copy, which trusts the strides and pointers without looking at them
    // again.
    TRY(check_planes(picture, size, *format));

    auto yuv_or_error = YUVData::create(size, format->bit_depth, format->subsampling, color.cicp,
        {0, layout.y_size}, {layout.u_offset, layout.u_size}, {layout.v_offset, layout.v_size});
    if (yuv_or_error.is_error())
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, yuv_or_error.error().string_literal());

    auto acquired = TRY(m_frame_pool->try_acquire(layout.total_size));
    // No free slot is a normal wait, not a decoding failure: the picture stays pending until a
    // later call finds storage.
    if (!acquired.has_value())
        return DecoderError{DecoderErrorCategory::WaitingForOutputStorage, "Every video frame slot is held elsewhere"sv};
    copy_planes(picture, size, *format, layout, acquired->bytes);

    auto const& record = *m_pending_frame_record;
    VideoFrameMetadata const metadata{record.timestamp, record.duration, size, format->bit_depth, format->subsampling, color};
    auto frame_or_error = DecodedFrame::try_create(metadata, move(acquired->frame));
    if (frame_or_error.is_error())
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);

    // Only now, with the output frame made, is the picture given up. The record and the frame are
    // dropped together, since a set record promises that the frame holds its picture.
    m_pending_frame_record.clear();
    m_functions.av_frame_unref(m_objects.frame);
    return frame_or_error.release_value();
}

// Everything from before the flush has to go together: the codec's queued frames, the pending
// picture, a stored draining error and the records. Anything left over would surface among the
// output of the new position. Flushing the codec also ends draining, so it accepts packets again.
void FFmpegVideoDecoder::flush()
{
    m_functions.avcodec_flush_buffers(m_objects.context);
    m_pending_frame_record.clear();
    m_functions.av_frame_unref(m_objects.frame);
    m_end_of_stream_error.clear();
    m_bookkeeping.flush();
}

}
