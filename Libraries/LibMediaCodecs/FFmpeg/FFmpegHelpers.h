#pragma once

#include <AK/ErrorOr.h>
#include <AK/Span.h>
#include <AK/Types.h>
#include <LibMediaCodecs/CICP.h>
#include <LibMediaCodecs/CodecID.h>
#include <LibMediaCodecs/CodedFrame.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>

// What the software and the GPU decoder share of driving a codec context.
namespace Media::FFmpeg {

// A packet's size is an int, and FFmpeg copies a packet together with its
// padding, so larger coded frames cannot be sent at all.
constexpr u64 max_coded_frame_size = static_cast<u64>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE - 1;

// Hands the codec its configuration record (avcC, hvcC, Theora headers...)
// as extradata. Empty data leaves the context as it is.
ErrorOr<void, DecoderError> set_codec_initialization_data(FFmpegFunctions const&, AVCodecContext&, CodecID, ReadonlyBytes data);

// Refuses, before anything is allocated for it, a coded frame that no FFmpeg
// packet can carry.
ErrorOr<void, DecoderError> check_coded_frame_size(CodedFrame const&);

// Sends one coded frame without copying it, stamped with the packet
// timestamp that its decoded pictures will carry back.
ErrorOr<void, DecoderError> send_coded_frame_packet(FFmpegFunctions const&, AVCodecContext&, AVPacket&, CodedFrame const&, u64 packet_timestamp);

// What a non-zero result of avcodec_send_packet means for the stream.
DecoderError decoder_error_for_send_result(int result);

// The stream's colour description as the codec context reports it; code
// points that say nothing keep the fallback's.
CICP cicp_from_codec_context(FFmpegFunctions const&, AVCodecContext&, CICP fallback);

}
