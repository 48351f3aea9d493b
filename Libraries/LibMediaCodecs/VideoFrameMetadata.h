#pragma once

#include <AK/ErrorOr.h>
#include <AK/Time.h>
#include <AK/Types.h>
#include <LibMediaCodecs/ColorMetadata.h>
#include <LibMediaCodecs/FrameSize.h>

namespace Media {

// Whether each chroma plane has half the luma plane's width or height,
// rounded up.
struct ChromaSubsampling {
    bool x{false};
    bool y{false};

    u32 x_shift() const { return x ? 1 : 0; }
    u32 y_shift() const { return y ? 1 : 0; }

    bool operator==(ChromaSubsampling const&) const = default;
};

struct VideoFrameMetadata {
    Duration timestamp;
    Duration duration;
    FrameSize size;
    u8 bit_depth{8};
    ChromaSubsampling subsampling;
    ColorMetadata color;

    // Whether a decoder of this library could have produced a frame like this.
    bool is_valid() const;

    ErrorOr<void> encode(IPC::Encoder&) const;
    // Refuses a record that is not valid.
    static ErrorOr<VideoFrameMetadata> decode(IPC::Decoder&);

    bool operator==(VideoFrameMetadata const&) const = default;
};

}
