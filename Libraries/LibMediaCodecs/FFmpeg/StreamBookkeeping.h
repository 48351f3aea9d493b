#pragma once

#include <AK/ErrorOr.h>
#include <AK/HashMap.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/Time.h>
#include <AK/Types.h>
#include <LibMediaCodecs/CodecID.h>
#include <LibMediaCodecs/CodedFrame.h>
#include <LibMediaCodecs/CodedFrameMetadataTracker.h>
#include <LibMediaCodecs/ColorMetadata.h>
#include <LibMediaCodecs/DecoderError.h>
#include <LibMediaCodecs/VideoDecoder.h>

namespace Media::FFmpeg {

// What a decoded picture needs to know about the coded frame it came from.
struct FrameRecord {
    Duration timestamp;
    Duration duration;
    DecodeIntent intent{DecodeIntent::Output};
    ColorMetadata color;
};

// Carries each coded frame's timing and metadata across FFmpeg: the frame
// goes in under a packet timestamp of our own, which FFmpeg copies to the
// pictures decoded from it in whatever order it outputs them.
class StreamBookkeeping {
public:
    // Records of frames that FFmpeg never outputs are dropped this many
    // packets later.
    static constexpr u64 record_lifetime = 256;

    StreamBookkeeping(CodecID codec, ReadonlyBytes codec_initialization_data)
        : m_tracker(codec, codec_initialization_data)
    {
    }

    // The packet timestamp to send the frame with.
    ErrorOr<u64, DecoderError> add(CodedFrame const&, DecodeIntent);
    Optional<FrameRecord> take(u64 packet_timestamp);

    // Forgets every record and the stream's HDR metadata. Packet timestamps
    // keep counting, so that a picture still inside FFmpeg can never match a
    // later frame's record.
    void flush();

private:
    CodedFrameMetadataTracker m_tracker;
    u64 m_next_packet_timestamp{0};
    HashMap<u64, FrameRecord> m_frame_records;
};

}
