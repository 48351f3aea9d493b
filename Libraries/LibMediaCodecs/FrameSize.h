#pragma once

#include <AK/ErrorOr.h>
#include <AK/Types.h>

namespace IPC {
class Decoder;
class Encoder;
}

namespace Media {

struct FrameSize {
    i32 width{0};
    i32 height{0};

    ErrorOr<void> encode(IPC::Encoder&) const;
    static ErrorOr<FrameSize> decode(IPC::Decoder&);

    bool operator==(FrameSize const&) const = default;
};

// Limits shared by every decoder, the plane layout and metadata validation.
constexpr i32 max_frame_dimension = 32767;
constexpr u64 max_frame_pixel_count = 536870912;

// Only the upper limits: a size that is not positive is refused elsewhere.
constexpr bool exceeds_frame_size_limits(FrameSize size)
{
    if (size.width > max_frame_dimension || size.height > max_frame_dimension)
        return true;
    if (size.width <= 0 || size.height <= 0)
        return false;
    return static_cast<u64>(size.width) * static_cast<u64>(size.height) > max_frame_pixel_count;
}

}
