/*
 * Checks who owns the file descriptors of a dma-buf image while it is moved, sent, decoded or
 * refused. Memory files take the place of GPU buffers, so the tests need no device and can ask the
 * kernel whether a descriptor is still open or names the same file as another. An image closes its
 * descriptors when it is destroyed, encoding attaches duplicates, and a failed decode closes those
 * it had already taken.
 */
#include "RecordCodecHelpers.h"
#include <AK/Try.h>
#include <LibMediaCodecs/DmaBufImage.h>
#include <LibMediaCodecs/VideoSurface.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace Media;

namespace {

// The caller gets an open descriptor and must hand it to an image or a message, which then closes
// it.
int make_object()
{
    int fd = ::memfd_create("dma-buf stand-in", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

constexpr u32 NV12 = 0x3231564E;

// Takes over both descriptors. Each plane begins with the index of the object it lies in, so the
// second plane is in the second object.
DmaBufImage two_object_image(int first, int second)
{
    return DmaBufImage{{1920, 1080}, NV12, 0x0100000000000002, {first, second}, {{0, 0, 2048}, {1, 4096, 2048}}};
}

// The descriptor numbers must differ while the files behind them match, which proves duplication.
// The object counts are asserted first because the loop indexes both lists.
void expect_same_image(DmaBufImage const& received, DmaBufImage const& sent)
{
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_EQ(received.fourcc(), sent.fourcc());
    EXPECT_EQ(received.modifier(), sent.modifier());
    EXPECT_EQ(received.planes(), sent.planes());
    ASSERT_EQ(received.objects().size(), sent.objects().size());
    for (size_t i = 0; i < sent.objects().size(); ++i) {
        EXPECT_NE(received.objects()[i], sent.objects()[i]) << i;
        EXPECT_TRUE(same_file(received.objects()[i], sent.objects()[i])) << i;
    }
}

}

TEST(DmaBufImage, OwnsItsDescriptorsThroughMoves)
{
    int const first = make_object();
    int const second = make_object();
    {
        auto image = two_object_image(first, second);
        // The move has to empty the source's list, or both images would close the same
        // descriptors.
        DmaBufImage moved{move(image)};
        EXPECT_TRUE(image.objects().is_empty());
        EXPECT_EQ(moved.objects(), (DmaBufImage::Objects{first, second}));

        // Assigning over an image closes the descriptors it had.
        int const third = make_object();
        DmaBufImage replacement{{16, 16}, 0, 0, {third}, {{0, 0, 16}}};
        replacement = move(moved);
        // Checked before anything else is opened, since the kernel may give a closed number out
        // again.
        EXPECT_FALSE(is_open(third));
        EXPECT_TRUE(is_open(first));
        EXPECT_EQ(replacement.planes()[1].object_index, 1u);
    }
    // Both descriptors passed through two moves and were closed by the last owner at the end of
    // the block.
    EXPECT_FALSE(is_open(first));
    EXPECT_FALSE(is_open(second));
}

TEST(DmaBufImage, TravelsWithDuplicatesOfItsDescriptors)
{
    auto const image = two_object_image(make_object(), make_object());
    auto buffer = encoded_record(image);
    // Numbers are little-endian: 80 07 00 00 is 1920 and 38 04 00 00 is 1080. Both counts take 8
    // bytes and each plane three 32-bit values. Only the number of objects is in the bytes, as the
    // descriptors travel as attachments.
    EXPECT_EQ(hex_of(buffer.data().bytes()),
        "80 07 00 00 38 04 00 00 4e 56 31 32 02 00 00 00 00 00 00 01 "
        "02 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 00 08 00 00 "
        "01 00 00 00 00 10 00 00 00 08 00 00 "
        "02 00 00 00 00 00 00 00");
    ASSERT_EQ(buffer.attachments().size(), 2u);
    EXPECT_TRUE(is_open(image.objects()[0]));

    auto message = delivered(buffer);
    auto received = MUST(DmaBufImage::decode(message->decoder));
    expect_same_image(received, image);
    EXPECT_EQ(message->decoder.remaining_bytes(), 0u);
}

TEST(DmaBufImage, DecodingRefusesUnusableCountsAndClosesWhatItTook)
{
    auto const header = "10 00 00 00 10 00 00 00 4e 56 31 32 00 00 00 00 00 00 00 00 "s;
    auto const plane_0 = "00 00 00 00 00 00 00 00 10 00 00 00 "s;
    auto const plane_1 = "01 00 00 00 00 00 00 00 10 00 00 00 "s;
    // Builds an 8-byte count from a single digit, so n must stay between 0 and 9.
    auto count = [](int n) { return "0" + std::to_string(n) + " 00 00 00 00 00 00 00 "; };
    struct Case {
        char const* name;
        std::string hex;
        size_t descriptors;
        std::string outcome;
        size_t descriptors_left;
    };
    // The leftover descriptors show the order of the checks. A bad count is refused before any
    // descriptor is taken, so five objects leave all five in the message. A plane's object index
    // is refused only after the descriptors were taken, leaving none. Four planes and four objects
    // are still accepted, and planes may share an object.
    Case const cases[] = {
        {"no planes", header + count(0) + count(1), 1, "dma-buf image has an unusable number of planes", 1},
        {"five planes", header + count(5), 1, "dma-buf image has an unusable number of planes", 1},
        {"no objects", header + count(1) + plane_0 + count(0), 1, "dma-buf image has an unusable number of objects", 1},
        {"five objects", header + count(1) + plane_0 + count(5), 5, "dma-buf image has an unusable number of objects", 5},
        {"plane in a missing object", header + count(1) + plane_1 + count(1), 1, "dma-buf image plane refers to an object it does not have", 0},
        {"second descriptor missing", header + count(2) + plane_0 + plane_1 + count(2), 1, "No such file or directory (errno=2)", 0},
        {"four of each", header + count(4) + plane_0 + plane_1 + plane_1 + plane_0 + count(4), 4, "ok", 0},
    };
    for (auto const& test : cases) {
        std::vector<int> fds;
        for (size_t i = 0; i < test.descriptors; ++i)
            fds.push_back(make_object());
        {
            // The message lives until the end of this block, so a descriptor found closed inside
            // it was closed by the decoder and not by the message.
            ReceivedMessage message{from_hex(test.hex), fds};
            auto result = DmaBufImage::decode(message.decoder);
            EXPECT_EQ(result.is_error() ? error_text(result) : "ok", test.outcome) << test.name;
            EXPECT_EQ(message.attachments.size(), test.descriptors_left) << test.name;
            if (result.is_error()) {
                // Whatever the decoder took out of the message is closed.
                for (size_t i = 0; i < test.descriptors - test.descriptors_left; ++i)
                    EXPECT_FALSE(is_open(fds[i])) << test.name << " descriptor " << i;
            }
        }
        // By now the message has closed what was left in it and a decoded image has closed its
        // own, so no row may leave a descriptor open.
        for (int fd : fds)
            EXPECT_FALSE(is_open(fd)) << test.name;
    }
}

TEST(VideoSurface, TravelsAsItsIdAndImage)
{
    // Every byte of the id differs, so a wrong byte order would show in the first 8 bytes.
    auto const surface = MUST(VideoSurface::create(0x1122334455667788, two_object_image(make_object(), make_object())));
    auto buffer = encoded_record(*surface);
    EXPECT_EQ(hex_of(buffer.data().bytes().slice(0, 8)), "88 77 66 55 44 33 22 11");

    auto message = delivered(buffer);
    auto received = MUST(VideoSurface::decode(message->decoder));
    EXPECT_EQ(received->id(), surface->id());
    expect_same_image(received->image(), surface->image());
}
