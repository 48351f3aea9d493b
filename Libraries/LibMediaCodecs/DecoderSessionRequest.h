#pragma once

#include <AK/ByteBuffer.h>
#include <AK/Optional.h>
#include <AK/Time.h>
#include <AK/Types.h>
#include <AK/Variant.h>
#include <LibCore/AnonymousBuffer.h>
#include <LibMediaCodecs/CodedFrame.h>
#include <LibMediaCodecs/VideoDecoder.h>

namespace Media {

// One submitted coded frame, as the client described it; nothing in it has
// been checked yet.
struct CodedFrameRequest {
    u32 generation{0};
    u64 ring_offset{0};
    u64 size{0};
    Duration timestamp;
    Duration second_timestamp;
    Duration duration;
    FrameFlags flags{FrameFlags::None};
    Optional<float> scene_peak;
    Optional<ByteBuffer> new_codec_initialization_data;
    DecodeIntent intent{DecodeIntent::Output};
    Optional<Duration> output_deadline;
};

struct EndOfStreamRequest {
    u32 generation{0};
};

struct FlushRequest {
    u32 generation{0};
};

struct RingReplacementRequest {
    Core::AnonymousBuffer ring;
};

// What the connection's handlers queue for a session's thread, in the order
// they arrived.
using SessionRequest = Variant<CodedFrameRequest, EndOfStreamRequest, FlushRequest, RingReplacementRequest>;

}
