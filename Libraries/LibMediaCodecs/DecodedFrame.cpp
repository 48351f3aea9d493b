/*
 * Allocates first, so that failure comes back as an error, then constructs in place and adopts the
 * initial reference.
 */
#include <AK/Try.h>
#include <LibMediaCodecs/DecodedFrame.h>
#include <LibMediaCodecs/ObjectAllocation.h>
#include <new>

namespace Media {

ErrorOr<NonnullRefPtr<DecodedFrame>> DecodedFrame::try_create(VideoFrameMetadata const& metadata, NonnullRefPtr<HeldFrame> storage)
{
    void* memory = TRY(try_allocate_object<DecodedFrame>());
    return adopt_ref(*::new (memory) DecodedFrame(metadata, move(storage)));
}

}
