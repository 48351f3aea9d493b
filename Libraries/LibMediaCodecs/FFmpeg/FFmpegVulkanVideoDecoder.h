#pragma once

#include <AK/ByteBuffer.h>
#include <AK/ErrorOr.h>
#include <AK/Mutex.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Optional.h>
#include <AK/OwnPtr.h>
#include <AK/Span.h>
#include <LibMediaCodecs/CodecID.h>
#include <LibMediaCodecs/CodecParameters.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/VideoDecoder.h>
#include <LibMediaCodecs/VideoDecoderRegistration.h>
#include <LibMediaCodecs/VideoSurfaceBudget.h>

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace Media {
class VulkanDecodeWorker;
class VulkanVideoDevice;
}

namespace Media::FFmpeg {

struct FFmpegFunctions;
struct FFmpegVulkanCallbacks;
class FFmpegVulkanFrameExport;
class StreamBookkeeping;

// Decodes VP9, H.264, H.265 and AV1 on the GPU through FFmpeg's Vulkan
// acceleration and hands each picture to the client as an exportable image.
//
// Only FFmpeg builds whose Vulkan contexts carry per-family queues and frame
// locks can drive it; with any other FFmpeg, or without the process's Vulkan
// video device, it decodes nothing and the service falls through to the
// next decoder.
class FFmpegVulkanVideoDecoder final : public VideoDecoder {
public:
    // Asks the device about the stream's profile but makes nothing.
    static Optional<DecoderSupport> is_supported(ParsedCodec const&);
    static ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> try_create(CodecID, ReadonlyBytes codec_initialization_data);
    // What try_create does once it has chosen the FFmpeg library for the
    // codec on the process's device: the device and codec contexts and the
    // worker. Tests run it on devices that decode no video.
    static ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> try_create_on(VulkanVideoDevice&, FFmpegFunctions const&, CodecID, ReadonlyBytes codec_initialization_data, bool uses_direct_export);

    ~FFmpegVulkanVideoDecoder() override;

    void set_storage_available_callback(Function<void()>) override;
    void set_decode_completion_callback(Function<void(DecodeCompletion)>) override;
    bool is_decode_in_progress() const override;
    ErrorOr<void, DecoderError> receive_coded_data(CodedFrame const&, DecodeIntent) override;
    void signal_end_of_stream() override;
    ErrorOr<NonnullRefPtr<DecodedFrame>, DecoderError> take_next_output(ColorMetadata const& fallback_color, Optional<Duration> output_deadline) override;
    void flush() override;

private:
    friend struct FFmpegVulkanCallbacks;

    FFmpegVulkanVideoDecoder(FFmpegFunctions const&, VulkanVideoDevice&, CodecID, AVBufferRef* device_context, ByteBuffer codec_initialization_data, AVPacket*, AVFrame*, bool uses_direct_export);

    ErrorOr<AVCodecContext*, DecoderError> create_codec_context();
    ErrorOr<void, DecoderError> replace_codec_context(CodedFrame const&, u64 packet_timestamp);
    ErrorOr<void, DecoderError> send_coded_data(CodedFrame const&, u64 packet_timestamp);
    ErrorOr<void, DecoderError> receive_frames(bool draining);
    ErrorOr<void, DecoderError> queue_received_frame();

    FFmpegFunctions const& m_functions;
    VulkanVideoDevice& m_device;
    CodecID m_codec;
    bool m_uses_direct_export{false};
    // Borrowed from the process-wide map, which keeps it until exit.
    AVBufferRef* m_device_context{nullptr};
    AVCodecContext* m_codec_context{nullptr};
    AVPacket* m_packet{nullptr};
    AVFrame* m_frame{nullptr};
    NonnullRefPtr<VideoSurfaceBudget> m_surface_budget;
    NonnullOwnPtr<StreamBookkeeping> m_bookkeeping;
    ByteBuffer m_codec_initialization_data;

    // Session thread only: the format callback runs inside FFmpeg's calls
    // on it.
    AVBufferRef* m_codec_frames_context{nullptr};
    bool m_frames_context_made{false};
    bool m_format_changed{false};
    Optional<DecoderError> m_format_error;

    // Held around FFmpeg's frame allocation and the worker's mapping of a
    // frame, so the two never touch the frames pool at once.
    Mutex m_frame_pool_lock;

    // How decoded frames are made and lent out as dma-buf images.
    NonnullOwnPtr<FFmpegVulkanFrameExport> m_frame_export;

    // Destroyed first: the worker's export step uses the members above.
    OwnPtr<VulkanDecodeWorker> m_worker;
};

}
