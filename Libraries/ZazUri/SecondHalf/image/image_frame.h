#pragma once

// The second half's handle on a decoded image frame of the first half: it
// owns one copy of the frame, made through the flat entries, and keeps the
// frame's description at hand. Handles are immutable; copying one shares
// the same frame copy, which is destroyed with the last handle.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/FFI/DecodedImageFrame.h>
#include <cstdint>
#include <memory>

namespace gfx {

class ImageFrameHandle {
public:
    // Takes over the caller's copy of a frame.
    static ImageFrameHandle adopt(GfxDecodedImageFrame* frame_copy);
    // The frame stays the caller's.
    static ImageFrameHandle from_frame(GfxDecodedImageFrame const* frame);

    // A new copy of the frame, which the caller destroys with
    // gfx_decoded_image_frame_unref.
    GfxDecodedImageFrame* clone_frame() const;

    GfxDecodedImageFrameSnapshot const& snapshot() const { return m_frame->snapshot; }
    std::uint64_t id() const { return snapshot().id; }
    std::int32_t width() const { return snapshot().width; }
    std::int32_t height() const { return snapshot().height; }

    // "ImageFrameHandle { id: 7, width: 640, height: 480 }"
    ak::String to_string() const;

private:
    struct OwnedCopy {
        GfxDecodedImageFrame* frame{nullptr};
        GfxDecodedImageFrameSnapshot snapshot{};

        OwnedCopy(GfxDecodedImageFrame* frame, GfxDecodedImageFrameSnapshot const& snapshot)
            : frame(frame)
            , snapshot(snapshot)
        {
        }
        OwnedCopy(OwnedCopy const&) = delete;
        OwnedCopy& operator=(OwnedCopy const&) = delete;
        ~OwnedCopy() { gfx_decoded_image_frame_unref(frame); }
    };

    explicit ImageFrameHandle(std::shared_ptr<OwnedCopy const> frame)
        : m_frame(std::move(frame))
    {
    }

    std::shared_ptr<OwnedCopy const> m_frame;
};

}
