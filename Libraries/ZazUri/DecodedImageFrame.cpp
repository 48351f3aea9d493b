/*
 * Numbers decoded images and implements the flat calls that copy a frame to the heap and delete
 * that copy. The copy shares the original's image, pixel memory and profile, so these outlive the
 * original frame until the copy is passed to the unref call.
 */
#include <AK/Assertions.h>
#include <AK/Atomic.h>
#include <ZazUri/DecodedImageFrame.h>
#include <ZazUri/FFI/DecodedImageFrame.h>
#include <cstddef>
#include <cstring>

namespace Gfx {

NonnullRefPtr<DecodedImage> DecodedImage::create()
{
    // Atomic, so images created on different threads get different ids; counting starts at 1.
    static Atomic<u64> s_next_id{1};
    return adopt_ref(*new DecodedImage(s_next_id.fetch_add(1)));
}

}

using Gfx::DecodedImageFrame;
using Gfx::DecodedImageFrameDescription;

// The snapshot carries the description's bytes from the pitch up to the
// buffer offset, which only the first half needs.
static_assert(sizeof(DecodedImageFrameDescription) == 40);
static_assert(offsetof(DecodedImageFrameDescription, pitch) == 8);
// The six 4-byte fields from pitch to frame_index fill bytes 8 to 31, so 8 + 24 = 32.
static_assert(offsetof(DecodedImageFrameDescription, buffer_offset) == 8 + sizeof(GfxDecodedImageFrameSnapshot::description));

GfxDecodedImageFrame* gfx_decoded_image_frame_snapshot(GfxDecodedImageFrame const* frame, GfxDecodedImageFrameSnapshot* out_snapshot)
{
    VERIFY(frame);
    VERIFY(out_snapshot);
    auto const& description = frame->description();
    out_snapshot->id = frame->image().id();
    out_snapshot->width = description.width;
    out_snapshot->height = description.height;
    std::memcpy(out_snapshot->description, reinterpret_cast<u8 const*>(&description) + offsetof(DecodedImageFrameDescription, pitch),
        sizeof(out_snapshot->description));
    return new DecodedImageFrame(*frame);
}

void gfx_decoded_image_frame_unref(GfxDecodedImageFrame* frame)
{
    delete frame;
}
