/*
 * Creates the frame copies behind image handles and renders a handle as text. Every copy goes
 * through one helper that also fetches the frame's description and panics on failure, so a
 * constructed handle holds a non-null frame.
 */
#include <AK/SecondHalf/Panic.h>
#include <ZazUri/SecondHalf/image/image_frame.h>
#include <charconv>

namespace gfx {

namespace {

    GfxDecodedImageFrame* copy_of(GfxDecodedImageFrame const* frame, GfxDecodedImageFrameSnapshot& snapshot)
    {
        auto* copy = gfx_decoded_image_frame_snapshot(frame, &snapshot);
        if (!copy)
            ak::panic("Gfx::DecodedImageFrame copy must not be null");
        return copy;
    }

    template<typename Integer>
    void append_number(ak::String& text, Integer value)
    {
        // A 64-bit integer needs at most 20 characters, sign included. No terminator is written,
        // so the append relies on the returned end pointer.
        char digits[24];
        auto const result = std::to_chars(digits, digits + sizeof(digits), value);
        text.append(digits, result.ptr);
    }

}

ImageFrameHandle ImageFrameHandle::adopt(GfxDecodedImageFrame* frame_copy)
{
    // The handle makes its own copy first; only then is the caller's reference released, since the
    // frame must still be alive while it is copied.
    auto handle = from_frame(frame_copy);
    gfx_decoded_image_frame_unref(frame_copy);
    return handle;
}

ImageFrameHandle ImageFrameHandle::from_frame(GfxDecodedImageFrame const* frame)
{
    GfxDecodedImageFrameSnapshot snapshot{};
    auto* copy = copy_of(frame, snapshot);
    return ImageFrameHandle(std::allocate_shared<OwnedCopy>(ak::Allocator<OwnedCopy>(), copy, snapshot));
}

GfxDecodedImageFrame* ImageFrameHandle::clone_frame() const
{
    // The copying call fills in a description as well, which is not needed here.
    GfxDecodedImageFrameSnapshot unused{};
    return copy_of(m_frame->frame, unused);
}

ak::String ImageFrameHandle::to_string() const
{
    ak::String text = "ImageFrameHandle { id: ";
    append_number(text, id());
    text += ", width: ";
    append_number(text, width());
    text += ", height: ";
    append_number(text, height());
    text += " }";
    return text;
}

}
