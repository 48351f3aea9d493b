#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/ByteBuffer.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Types.h>
#include <AK/Variant.h>
#include <AK/kmalloc.h>
#include <LibCore/AnonymousBuffer.h>

namespace Gfx {

// The image that decoded frames belong to, known across the process by its
// identifier.
class DecodedImage final : public AtomicRefCounted<DecodedImage> {
public:
    static NonnullRefPtr<DecodedImage> create();

    u64 id() const { return m_id; }

private:
    explicit DecodedImage(u64 id)
        : m_id(id)
    {
    }

    u64 m_id;
};

// The bytes of an ICC profile that came with an image.
class ICCProfile final : public AtomicRefCounted<ICCProfile> {
public:
    explicit ICCProfile(ByteBuffer data)
        : m_data(move(data))
    {
    }

    ReadonlyBytes data() const { return m_data.bytes(); }

private:
    ByteBuffer m_data;
};

enum class AlphaType : u32 {
    Premultiplied,
    Unpremultiplied,
};

struct DecodedImageFrameDescription {
    i32 width{0};
    i32 height{0};
    // Bytes from the start of one row of pixels to the next.
    u32 pitch{0};
    AlphaType alpha_type{AlphaType::Premultiplied};
    // Where an animated image shows the frame, for how long and in which
    // place of its sequence.
    i32 x{0};
    i32 y{0};
    u32 duration_ms{0};
    u32 frame_index{0};
    // Where the first row starts in the buffer.
    u64 buffer_offset{0};
};

// A decoded frame: its image, the shared memory that holds its pixels (none
// when the frame is not in shared memory), its description and its colour
// space: unknown, a coded colour-primaries value, or an ICC profile. Copies
// share the image, the memory and the profile.
class DecodedImageFrame {
public:
    using ColorSpace = Variant<Empty, u16, NonnullRefPtr<ICCProfile const>>;

    DecodedImageFrame(NonnullRefPtr<DecodedImage> image, Core::AnonymousBuffer buffer, DecodedImageFrameDescription const& description,
        ColorSpace color_space = Empty{})
        : m_image(move(image))
        , m_buffer(move(buffer))
        , m_description(description)
        , m_color_space(move(color_space))
    {
    }

    // Each copy handed to the second half is a heap record of its own.
    static void* operator new(size_t size)
    {
        void* ptr = kmalloc(size);
        VERIFY(ptr);
        return ptr;
    }

    static void operator delete(void* ptr) { kfree(ptr); }

    DecodedImage const& image() const { return m_image; }
    Core::AnonymousBuffer const& buffer() const { return m_buffer; }
    DecodedImageFrameDescription const& description() const { return m_description; }
    ColorSpace const& color_space() const { return m_color_space; }

private:
    // Declared in the order opposite to their release: the colour space's
    // profile goes first, the image last.
    NonnullRefPtr<DecodedImage> m_image;
    Core::AnonymousBuffer m_buffer;
    DecodedImageFrameDescription m_description;
    ColorSpace m_color_space;
};

}
