#pragma once

#include <AK/NonnullOwnPtr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Optional.h>
#include <AK/Platform.h>
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>
#include <LibMediaCodecs/FFmpeg/StreamBookkeeping.h>
#include <LibMediaCodecs/VideoDecoder.h>
#include <LibMediaCodecs/VideoDecoderRegistration.h>
#include <LibMediaCodecs/VideoFramePool.h>

namespace Media::FFmpeg {

// Decodes on the CPU with FFmpeg's own threads and lends each picture out as
// planar YUV in a frame-pool buffer. All work happens inside the calls, so
// there is never a completion to report.
class FFmpegVideoDecoder final : public VideoDecoder {
    AK_MAKE_NONCOPYABLE(FFmpegVideoDecoder);
    AK_MAKE_NONMOVABLE(FFmpegVideoDecoder);

public:
    static constexpr u64 frame_pool_byte_budget = 256 * 1024 * 1024;
    static constexpr unsigned max_decoding_threads = 4;

    // The registration of the service: the support test and a factory that
    // decodes with the linked FFmpeg.
    static VideoDecoderRegistration registration();

    // Reads only the codec: the parameters never decide anything here.
    static Optional<DecoderSupport> is_supported(ParsedCodec const&);
    static ErrorOr<NonnullOwnPtr<FFmpegVideoDecoder>, DecoderError> try_create(FFmpegFunctions const&, CodecID, ReadonlyBytes codec_initialization_data);

    ~FFmpegVideoDecoder() override;

    void set_storage_available_callback(Function<void()>) override;
    void set_decode_completion_callback(Function<void(DecodeCompletion)>) override { }
    bool is_decode_in_progress() const override { return false; }
    ErrorOr<void, DecoderError> receive_coded_data(CodedFrame const&, DecodeIntent) override;
    void signal_end_of_stream() override;
    ErrorOr<NonnullRefPtr<DecodedFrame>, DecoderError> take_next_output(ColorMetadata const& fallback_color, Optional<Duration> output_deadline) override;
    void flush() override;

private:
    // The FFmpeg objects of one decoder, freed through its table; the packet
    // and the frame are reused for every exchange with the codec.
    struct CodecObjects {
        AK_MAKE_NONCOPYABLE(CodecObjects);

    public:
        explicit CodecObjects(FFmpegFunctions const& functions)
            : functions(functions)
        {
        }

        CodecObjects(CodecObjects&& other)
            : functions(other.functions)
            , context(exchange(other.context, nullptr))
            , packet(exchange(other.packet, nullptr))
            , frame(exchange(other.frame, nullptr))
        {
        }

        ~CodecObjects();

        FFmpegFunctions const& functions;
        AVCodecContext* context{nullptr};
        AVPacket* packet{nullptr};
        AVFrame* frame{nullptr};
    };

    FFmpegVideoDecoder(CodecObjects&&, NonnullRefPtr<VideoFramePool>, CodecID, ReadonlyBytes codec_initialization_data);

    ErrorOr<FrameRecord, DecoderError> receive_wanted_picture();
    ColorMetadata color_of_pending_picture(ColorMetadata const& fallback);

    FFmpegFunctions const& m_functions;
    CodecObjects m_objects;
    NonnullRefPtr<VideoFramePool> m_frame_pool;
    // Set while m_frame holds a picture that has not been handed out yet.
    Optional<FrameRecord> m_pending_frame_record;
    // What draining reported, handed out by the next take_next_output.
    Optional<DecoderError> m_end_of_stream_error;
    StreamBookkeeping m_bookkeeping;
};

}
