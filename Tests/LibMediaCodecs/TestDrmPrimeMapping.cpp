/*
 * Tests turning an FFmpeg DRM frame descriptor into a dma-buf image or a surface, with memfds
 * standing in for exported buffers so that no GPU is needed. ExportedObjects owns the source
 * descriptors, descriptor_of lays them out in an AVDRMFrameDescriptor, and the tests compare the
 * result with both. The failure tests compare the process's count of open descriptors before and
 * after the conversion, so nothing else may open or close one in between.
 */
#include "../LibIPC/MessageHelpers.h"
#include <LibMediaCodecs/Vulkan/DrmPrimeMapping.h>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace Media;

namespace {

constexpr u32 NV12 = 0x3231564E;
constexpr u32 P010 = 0x30313050;
// Object i gets this value plus i, so the objects differ and a test can tell that the image's
// modifier came from object 0.
constexpr u64 tiled_modifier = 0x0100000000000002;

// FFmpeg's side of an export: its own descriptors, which the mapping only
// duplicates.
class ExportedObjects {
public:
    explicit ExportedObjects(int count)
    {
        for (int i = 0; i < count; ++i)
            m_fds.push_back(::memfd_create("exported image", MFD_CLOEXEC));
    }
    ~ExportedObjects()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    int operator[](size_t index) const { return m_fds[index]; }
    std::vector<int> const& fds() const { return m_fds; }

private:
    std::vector<int> m_fds;
};

// Objects with the given descriptors; layers with the given plane counts,
// plane p of the image in object p % objects (0 without objects) at offset
// 4096 * p.
AVDRMFrameDescriptor descriptor_of(std::vector<int> const& fds, std::vector<int> const& planes_per_layer)
{
    AVDRMFrameDescriptor descriptor{};
    // The counts are stored as given even where they exceed the arrays, while the loops stop at
    // AV_DRM_MAX_PLANES. Five objects thus give nb_objects 5 with four filled entries, which the
    // refusal cases rely on.
    descriptor.nb_objects = static_cast<int>(fds.size());
    for (size_t i = 0; i < fds.size() && i < AV_DRM_MAX_PLANES; ++i)
        descriptor.objects[i] = {fds[i], 1 << 20, tiled_modifier + i};
    descriptor.nb_layers = static_cast<int>(planes_per_layer.size());
    // At least 1, because the plane loop takes a remainder by it and the case without objects
    // would divide by zero.
    int const object_count = std::max<int>(fds.size(), 1);
    // Runs on across layers instead of starting again: with layers {2, 2} and two objects, the
    // second layer holds planes 2 and 3, in objects 0 and 1 at offsets 8192 and 12288.
    int plane_number = 0;
    for (size_t layer = 0; layer < planes_per_layer.size() && layer < AV_DRM_MAX_PLANES; ++layer) {
        descriptor.layers[layer].nb_planes = planes_per_layer[layer];
        for (int plane = 0; plane < planes_per_layer[layer] && plane < AV_DRM_MAX_PLANES; ++plane, ++plane_number)
            descriptor.layers[layer].planes[plane] = {plane_number % object_count, 4096 * plane_number, 2048};
    }
    return descriptor;
}

// Joins the category's number and the message, so that one string comparison checks both. The
// length is passed along because the characters have no terminating null.
std::string error_text(DecoderError const& error)
{
    auto text = error.message();
    return std::to_string(static_cast<int>(error.category())) + " " + std::string{text.characters_without_null_termination(), text.length()};
}

}

TEST(DrmPrimeMapping, SoftwareFormatsDecideExportAndDepth)
{
    struct Case {
        AVPixelFormat format;
        bool exportable;
        u32 fourcc;
        u8 bit_depth;
    };
    // The two formats that cannot be exported still yield NV12 and 8, so a caller cannot recognise
    // them by their fourcc or depth and has to ask is_exportable_software_format.
    Case const cases[] = {
        {AV_PIX_FMT_NV12, true, NV12, 8},
        {AV_PIX_FMT_P010LE, true, P010, 10},
        {AV_PIX_FMT_P010BE, false, NV12, 8},
        {AV_PIX_FMT_YUV420P, false, NV12, 8},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(is_exportable_software_format(c.format), c.exportable) << c.format;
        EXPECT_EQ(drm_format_of(c.format), c.fourcc) << c.format;
        EXPECT_EQ(bit_depth_of(c.format), c.bit_depth) << c.format;
    }
}

TEST(DrmPrimeMapping, ImageTakesDuplicatesAndPlanesInLayerOrder)
{
    struct Case {
        char const* name;
        int objects;
        std::vector<int> planes_per_layer;
        u32 fourcc;
    };
    Case const cases[] = {
        {"NV12, one object, one layer", 1, {2}, NV12},
        {"P010, one object, a layer per plane", 1, {1, 1}, P010},
        {"four planes over two objects", 2, {2, 2}, NV12},
        {"four objects", 4, {4}, NV12},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ExportedObjects exported(c.objects);
        auto descriptor = descriptor_of(exported.fds(), c.planes_per_layer);
        // FFmpeg's offsets and pitches are wider than the image record's.
        descriptor.layers[0].planes[0].offset = 0x100000010;

        auto image = dma_buf_image_from_drm_prime(descriptor, {1936, 1088}, c.fourcc);
        ASSERT_FALSE(image.is_error()) << error_text(image.error());
        EXPECT_EQ(image.value().size(), (FrameSize{1936, 1088}));
        EXPECT_EQ(image.value().fourcc(), c.fourcc);
        EXPECT_EQ(image.value().modifier(), tiled_modifier);

        auto const& objects = image.value().objects();
        ASSERT_EQ(objects.size(), static_cast<size_t>(c.objects));
        for (int i = 0; i < c.objects; ++i) {
            // A different number for the same file shows a duplicate rather than the borrowed
            // descriptor. Close-on-exec is checked on the duplicate itself, because a plain dup
            // does not carry that flag over.
            EXPECT_NE(objects[i], exported[i]);
            EXPECT_TRUE(same_file(objects[i], exported[i]));
            EXPECT_EQ(::fcntl(objects[i], F_GETFD), FD_CLOEXEC);
        }

        // Planes are numbered through the layers, so {2} and {1, 1} must both come out as planes 0
        // and 1.
        auto const& planes = image.value().planes();
        size_t total_planes = 0;
        for (int count : c.planes_per_layer)
            total_planes += count;
        ASSERT_EQ(planes.size(), total_planes);
        for (u32 p = 0; p < planes.size(); ++p) {
            EXPECT_EQ(planes[p].object_index, p % c.objects);
            // 0x100000010 cut to 32 bits leaves 0x10. The other planes keep their offset, for
            // example 12288 for plane 3.
            EXPECT_EQ(planes[p].offset, p == 0 ? 0x10u : 4096 * p);
            EXPECT_EQ(planes[p].pitch, 2048u);
        }
    }
}

TEST(DrmPrimeMapping, UnusableExportsFailWithoutKeepingDescriptors)
{
    struct Case {
        char const* name;
        int objects;
        std::vector<int> planes_per_layer;
        std::string expected;
    };
    // Each layer of {3, 2} is within the limit of four by itself, so the total of 5 has to cause
    // the refusal. {1, 0, 0, 0, 0} has a single plane, so there it is the number of layers.
    Case const cases[] = {
        {"no object", 0, {2}, "10 A decoded image exported to an unusable number of dma-bufs"},
        {"five objects", 5, {2}, "10 A decoded image exported to an unusable number of dma-bufs"},
        {"five planes in one layer", 1, {5}, "10 A decoded image exported too many planes"},
        {"five planes over two layers", 2, {3, 2}, "10 A decoded image exported too many planes"},
        {"more layers than the descriptor holds", 1, {1, 0, 0, 0, 0}, "10 A decoded image exported too many planes"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ExportedObjects exported(c.objects);
        auto descriptor = descriptor_of(exported.fds(), c.planes_per_layer);

        // Counted once the source descriptors are open, so they appear on both sides of the
        // comparison.
        auto const before = open_descriptor_count();
        auto image = dma_buf_image_from_drm_prime(descriptor, {64, 64}, NV12);
        ASSERT_TRUE(image.is_error());
        EXPECT_EQ(error_text(image.error()), c.expected);
        EXPECT_EQ(open_descriptor_count(), before);
    }
}

TEST(DrmPrimeMapping, FailedDuplicationClosesTheDuplicatesAlreadyMade)
{
    ExportedObjects exported(2);
    int const not_a_descriptor = -1;
    // The bad descriptor comes last, so that two valid objects precede it and their duplicates
    // have to be closed again when the third dup fails.
    auto descriptor = descriptor_of({exported[0], exported[1], not_a_descriptor}, {3});

    auto const before = open_descriptor_count();
    auto image = dma_buf_image_from_drm_prime(descriptor, {64, 64}, NV12);
    ASSERT_TRUE(image.is_error());
    EXPECT_EQ(error_text(image.error()), "7 Could not duplicate a decoded image's dma-buf: dup: Bad file descriptor (errno=9)");
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST(DrmPrimeMapping, EachSurfaceGetsItsOwnRandomId)
{
    ExportedObjects exported(1);
    auto descriptor = descriptor_of({exported[0]}, {2});

    // Both surfaces come from the same descriptor, size and format, so nothing in the input could
    // make their ids differ.
    auto first = surface_from_drm_prime(descriptor, {1920, 1088}, P010);
    auto second = surface_from_drm_prime(descriptor, {1920, 1088}, P010);
    ASSERT_FALSE(first.is_error());
    ASSERT_FALSE(second.is_error());
    EXPECT_NE(first.value()->id(), second.value()->id());
    EXPECT_EQ(first.value()->image().fourcc(), P010);
    EXPECT_TRUE(same_file(first.value()->image().objects()[0], exported[0]));

    // The conversion's error has to pass through surface_from_drm_prime with its category and
    // message unchanged.
    descriptor.nb_objects = 0;
    auto refused = surface_from_drm_prime(descriptor, {1920, 1088}, P010);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(error_text(refused.error()), "10 A decoded image exported to an unusable number of dma-bufs");
}
