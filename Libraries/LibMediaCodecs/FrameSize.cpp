/*
 * Passes a frame size between processes as two i32 values, width first; decoding has to read them
 * in the order encoding wrote them.
 */
#include <AK/Try.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/Encoder.h>
#include <LibMediaCodecs/FrameSize.h>

namespace Media {

ErrorOr<void> FrameSize::encode(IPC::Encoder& encoder) const
{
    TRY(encoder.encode(width));
    return encoder.encode(height);
}

ErrorOr<FrameSize> FrameSize::decode(IPC::Decoder& decoder)
{
    FrameSize size;
    size.width = TRY(decoder.decode<i32>());
    size.height = TRY(decoder.decode<i32>());
    return size;
}

}
