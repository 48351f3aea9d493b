#pragma once

#include <AK/Span.h>
#include <AK/Time.h>
#include <AK/Types.h>
#include <LibMediaCodecs/CodecID.h>

namespace Media {

// A bit set; travels as one unchecked byte.
enum class FrameFlags : u8 {
    None = 0,
    Keyframe = 1 << 0,
};

constexpr bool has_flag(FrameFlags value, FrameFlags flag)
{
    return (static_cast<u8>(value) & static_cast<u8>(flag)) != 0;
}

// One coded frame handed to a decoder. It borrows its bytes from the coded
// data ring: a decoder must not keep the pointers once the call returns.
struct CodedFrame {
    CodecID codec_id{CodecID::Unknown};
    FrameFlags flags{FrameFlags::None};
    bool has_new_codec_initialization_data{false};
    // In cd/m²; 0 when the client gave none.
    float maximum_scene_luminance{0};
    Duration timestamp;
    Duration second_timestamp;
    Duration duration;
    ReadonlyBytes data;
    // Only meaningful with has_new_codec_initialization_data; may be empty.
    ReadonlyBytes new_codec_initialization_data;
};

}
