/*
 * Checks who owns a decoded frame as copies pass through the plain functions and through
 * ImageFrameHandle. Each test takes a raw frame from a Fixture and must release it by hand. The
 * fixture holds one reference to the image and one to the profile, and a living copy of the frame
 * adds one to both, so the counts tell how many copies exist. The buffer shows the same through
 * its descriptor, which closes with the last copy.
 */
#include <ChildProcess.h>
#include <LibCore/AnonymousBuffer.h>
#include <ZazUri/DecodedImageFrame.h>
#include <ZazUri/FFI/DecodedImageFrame.h>
#include <ZazUri/SecondHalf/image/image_frame.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace Gfx;

namespace {

// F_GETFD only reads the descriptor's flags, so asking changes nothing. It fails with -1 once the
// number is closed, but a later open may reuse the number, so ask before anything else opens a
// descriptor.
bool is_open(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

constexpr DecodedImageFrameDescription description{
    .width = 640,
    .height = 480,
    .pitch = 2560,
    .alpha_type = AlphaType::Unpremultiplied,
    .x = 3,
    .y = -4,
    .duration_ms = 40,
    .frame_index = 7,
    .buffer_offset = 64,
};

NonnullRefPtr<ICCProfile const> make_profile()
{
    // The length 7 leaves out the terminating zero of the literal.
    return make_ref_counted<ICCProfile>(MUST(ByteBuffer::copy(ReadonlyBytes{reinterpret_cast<u8 const*>("profile"), 7})));
}

// A frame whose buffer only the frame holds, so that the buffer's
// descriptor stays open exactly as long as some copy of the frame lives.
struct Fixture {
    NonnullRefPtr<DecodedImage> image = DecodedImage::create();
    NonnullRefPtr<ICCProfile const> profile = make_profile();
    // A bare number for is_open(), not an owner; it stays valid for asking after the buffer is
    // gone.
    int fd{-1};

    // The caller owns the result and must pass it to gfx_decoded_image_frame_unref(). A second
    // call would overwrite fd, and the first buffer could no longer be watched.
    DecodedImageFrame* make_frame()
    {
        auto buffer = MUST(Core::AnonymousBuffer::create_with_size(4096));
        // Read before the move below, which gives the buffer away.
        fd = buffer.fd();
        return new DecodedImageFrame(image, move(buffer), description, profile);
    }
};

}

TEST(ImageFrame, SnapshotDescribesTheFrame)
{
    Fixture fixture;
    auto* frame = fixture.make_frame();
    GfxDecodedImageFrameSnapshot snapshot{};
    auto* copy = gfx_decoded_image_frame_snapshot(frame, &snapshot);
    EXPECT_EQ(snapshot.id, fixture.image->id());
    EXPECT_EQ(snapshot.width, 640);
    EXPECT_EQ(snapshot.height, 480);
    // The snapshot has width and height as fields of its own, so its description bytes start 8
    // bytes into the structure.
    EXPECT_EQ(std::memcmp(snapshot.description, reinterpret_cast<u8 const*>(&description) + 8, sizeof(snapshot.description)), 0);
    EXPECT_EQ(copy->description().buffer_offset, 64u);
    // Equal descriptors show that the copy shares the buffer instead of duplicating it.
    EXPECT_EQ(copy->buffer().fd(), frame->buffer().fd());
    EXPECT_EQ(copy->color_space().get<NonnullRefPtr<ICCProfile const>>().ptr(), fixture.profile.ptr());
    gfx_decoded_image_frame_unref(copy);
    gfx_decoded_image_frame_unref(frame);
    // Null must be accepted and change nothing, as the counts below confirm.
    gfx_decoded_image_frame_unref(nullptr);
    EXPECT_FALSE(is_open(fixture.fd));
    EXPECT_EQ(fixture.image->ref_count(), 1u);
    EXPECT_EQ(fixture.profile->ref_count(), 1u);
}

TEST(ImageFrame, AHandleFromAFrameLeavesEveryCountAsItWas)
{
    Fixture fixture;
    auto* frame = fixture.make_frame();
    {
        auto handle = gfx::ImageFrameHandle::from_frame(frame);
        EXPECT_EQ(handle.id(), fixture.image->id());
        EXPECT_EQ(handle.width(), 640);
        EXPECT_EQ(handle.height(), 480);
        // One reference each for the fixture, the frame and the handle's own copy.
        EXPECT_EQ(fixture.image->ref_count(), 3u);
        EXPECT_EQ(fixture.profile->ref_count(), 3u);
        auto shared = handle;
        auto* clone = shared.clone_frame();
        // Only the clone adds a reference: copying the handle into shared left the count at 3.
        EXPECT_EQ(fixture.image->ref_count(), 4u);
        gfx_decoded_image_frame_unref(clone);
        // The handle's own copy keeps the buffer once the frame is gone.
        gfx_decoded_image_frame_unref(frame);
        EXPECT_TRUE(is_open(fixture.fd));
        EXPECT_EQ(fixture.image->ref_count(), 2u);
    }
    EXPECT_FALSE(is_open(fixture.fd));
    EXPECT_EQ(fixture.image->ref_count(), 1u);
    EXPECT_EQ(fixture.profile->ref_count(), 1u);
}

TEST(ImageFrame, AdoptConsumesTheGivenCopy)
{
    Fixture fixture;
    auto* frame = fixture.make_frame();
    GfxDecodedImageFrameSnapshot snapshot{};
    auto* copy = gfx_decoded_image_frame_snapshot(frame, &snapshot);
    EXPECT_EQ(fixture.image->ref_count(), 3u);
    {
        // From here the copy belongs to the handle and must not be released again.
        auto handle = gfx::ImageFrameHandle::adopt(copy);
        // The given copy's references went, the handle's copy holds its own.
        EXPECT_EQ(fixture.image->ref_count(), 3u);
        EXPECT_EQ(fixture.profile->ref_count(), 3u);
        EXPECT_EQ(handle.to_string(), ak::String("ImageFrameHandle { id: " + std::to_string(fixture.image->id()) + ", width: 640, height: 480 }"));
    }
    EXPECT_EQ(fixture.image->ref_count(), 2u);
    gfx_decoded_image_frame_unref(frame);
    EXPECT_FALSE(is_open(fixture.fd));
    EXPECT_EQ(fixture.image->ref_count(), 1u);
}

TEST(ImageFrame, CopiesComeAndGoOnSeveralThreads)
{
    Fixture fixture;
    auto* frame = fixture.make_frame();
    auto const handle = gfx::ImageFrameHandle::from_frame(frame);
    gfx_decoded_image_frame_unref(frame);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // Capturing by value gives the threads handles of their own, so handles are copied and
        // destroyed concurrently too.
        threads.emplace_back([handle] {
            for (int j = 0; j < 2000; ++j) {
                // Each turn makes two clones, one adopted and one released at once: 4 threads
                // times 2000 turns give 16000. A count that lost an update would not return to 2.
                auto other = gfx::ImageFrameHandle::adopt(handle.clone_frame());
                gfx_decoded_image_frame_unref(other.clone_frame());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(fixture.image->ref_count(), 2u);
    EXPECT_EQ(fixture.profile->ref_count(), 2u);
    EXPECT_TRUE(is_open(fixture.fd));
}

TEST(ImageFrame, NullFrameOrSnapshotStops)
{
    Fixture fixture;
    auto* frame = fixture.make_frame();
    GfxDecodedImageFrameSnapshot snapshot{};
    // The failed check kills its process, so it runs in a child and the parent's frame stays
    // usable. The expected message stops before the line number, which may change.
    auto const null_frame = TestSupport::run_in_child([&] { gfx_decoded_image_frame_snapshot(nullptr, &snapshot); });
    EXPECT_EQ(null_frame.signal, SIGILL);
    EXPECT_NE(null_frame.standard_error.find("VERIFICATION FAILED: frame at Libraries/ZazUri/DecodedImageFrame.cpp:"), std::string::npos)
        << null_frame.standard_error;
    auto const null_snapshot = TestSupport::run_in_child([&] { gfx_decoded_image_frame_snapshot(frame, nullptr); });
    EXPECT_EQ(null_snapshot.signal, SIGILL);
    EXPECT_NE(null_snapshot.standard_error.find("VERIFICATION FAILED: out_snapshot at Libraries/ZazUri/DecodedImageFrame.cpp:"), std::string::npos)
        << null_snapshot.standard_error;
    gfx_decoded_image_frame_unref(frame);
}
