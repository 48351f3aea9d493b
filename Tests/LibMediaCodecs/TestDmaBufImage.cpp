#include <AK/Try.h>
#include <LibMediaCodecs/DmaBufImage.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace Media;

static int make_object()
{
    int fd = ::memfd_create("dma-buf stand-in", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

static bool is_open(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(DmaBufImage, OwnsItsDescriptorsThroughMoves)
{
    int const first = make_object();
    int const second = make_object();
    {
        DmaBufImage image{{1920, 1080}, 0x3231564E, 0, {first, second}, {{0, 0, 1920}, {1, 0, 1920}}};
        DmaBufImage moved{move(image)};
        EXPECT_TRUE(image.objects().is_empty());
        EXPECT_EQ(moved.objects(), (DmaBufImage::Objects{first, second}));

        // Assigning over an image closes the descriptors it had.
        int const third = make_object();
        DmaBufImage replacement{{16, 16}, 0, 0, {third}, {{0, 0, 16}}};
        replacement = move(moved);
        EXPECT_FALSE(is_open(third));
        EXPECT_TRUE(is_open(first));
        EXPECT_EQ(replacement.planes()[1].object_index, 1u);
        EXPECT_EQ(replacement.size(), (FrameSize{1920, 1080}));
    }
    EXPECT_FALSE(is_open(first));
    EXPECT_FALSE(is_open(second));
}
