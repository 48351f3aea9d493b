/*
 * Carries a frame's description over IPC and checks it on arrival. Encoding writes the fields
 * without checking them; decoding reads them in the same order and passes on only a record that
 * is_valid accepts.
 */
#include <AK/Try.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/Encoder.h>
#include <LibMediaCodecs/VideoFrameMetadata.h>

namespace Media {

static bool is_valid_bit_depth(u8 bit_depth)
{
    return bit_depth == 8 || bit_depth == 10 || bit_depth == 12;
}

bool VideoFrameMetadata::is_valid() const
{
    if (duration.is_negative())
        return false;
    if (!is_valid_bit_depth(bit_depth))
        return false;
    // The signs are tested first, so the limit check sees only positive sizes.
    if (size.width <= 0 || size.height <= 0 || exceeds_frame_size_limits(size))
        return false;
    return color.cicp.is_valid();
}

ErrorOr<void> VideoFrameMetadata::encode(IPC::Encoder& encoder) const
{
    // The order is the wire format: timestamp and duration share a type, as do the two subsampling
    // flags, so a swap on one side would go unnoticed.
    TRY(encoder.encode(timestamp));
    TRY(encoder.encode(duration));
    TRY(size.encode(encoder));
    TRY(encoder.encode(bit_depth));
    TRY(encoder.encode(subsampling.x));
    TRY(encoder.encode(subsampling.y));
    return color.encode(encoder);
}

ErrorOr<VideoFrameMetadata> VideoFrameMetadata::decode(IPC::Decoder& decoder)
{
    VideoFrameMetadata metadata;
    metadata.timestamp = TRY(decoder.decode<Duration>());
    metadata.duration = TRY(decoder.decode<Duration>());
    metadata.size = TRY(FrameSize::decode(decoder));
    metadata.bit_depth = TRY(decoder.decode<u8>());
    metadata.subsampling.x = TRY(decoder.decode<bool>());
    metadata.subsampling.y = TRY(decoder.decode<bool>());
    metadata.color = TRY(ColorMetadata::decode(decoder));
    // Checked once the whole record is read, since the fields are judged together.
    if (!metadata.is_valid())
        return Error::from_string_literal("Video frame metadata describes a frame that could not have been decoded"sv);
    return metadata;
}

}
