/*
 * Checks that VulkanSurfaceCache makes one surface for each image handle and returns the same one
 * until clear is called. SurfaceMaker supplies the factory callback and numbers its surfaces, so
 * the id alone tells a cached surface from a new one.
 */
#include <LibMediaCodecs/Vulkan/VulkanSurfaceCache.h>
#include <gtest/gtest.h>

using namespace Media;

namespace {

// Surfaces whose ids count up, so that a new one is told from a reused one.
class SurfaceMaker {
public:
    // The callback captures this object, so the maker must outlive it.
    VulkanSurfaceCache::MakeSurface maker()
    {
        return [this]() -> ErrorOr<NonnullRefPtr<VideoSurface>, DecoderError> {
            // Counts failed attempts too, so a failure uses up an id.
            ++m_made;
            // The flag resets itself, so one fail_next call spoils exactly one attempt.
            if (m_fail_next) {
                m_fail_next = false;
                return DecoderError{DecoderErrorCategory::NotSupported, "A decoded image exported too many planes"sv};
            }
            return MUST(VideoSurface::create(m_made, DmaBufImage{{16, 16}, 0, 0, {}, {}}));
        };
    }
    void fail_next() { m_fail_next = true; }
    u64 made() const { return m_made; }

private:
    u64 m_made{0};
    bool m_fail_next{false};
};

// Returns 0 on failure, which no surface has, as ids start at 1.
u64 id_for(VulkanSurfaceCache& cache, u64 image, VulkanSurfaceCache::MakeSurface const& make)
{
    auto surface = cache.surface_for_exported_frame(image, make);
    EXPECT_FALSE(surface.is_error());
    return surface.is_error() ? 0 : surface.value()->id();
}

}

TEST(VulkanSurfaceCache, EachImageKeepsItsSurfaceUntilTheCacheIsEmptied)
{
    VulkanSurfaceCache cache;
    SurfaceMaker surfaces;
    auto make = surfaces.maker();

    EXPECT_EQ(id_for(cache, 0xA000, make), 1u);
    EXPECT_EQ(id_for(cache, 0xB000, make), 2u);
    EXPECT_EQ(id_for(cache, 0xA000, make), 1u);
    EXPECT_EQ(id_for(cache, 0xB000, make), 2u);
    // Four lookups of two images called the factory only twice.
    EXPECT_EQ(surfaces.made(), 2u);

    // Another frames context may hand out the same image handles.
    cache.clear();
    // Id 3 shows that the old surface is gone, and the repeated lookup that its replacement is
    // cached.
    EXPECT_EQ(id_for(cache, 0xA000, make), 3u);
    EXPECT_EQ(id_for(cache, 0xA000, make), 3u);
}

TEST(VulkanSurfaceCache, SurfaceThatFailedIsMadeAgainNextTime)
{
    VulkanSurfaceCache cache;
    SurfaceMaker surfaces;
    auto make = surfaces.maker();

    surfaces.fail_next();
    auto failed = cache.surface_for_exported_frame(0xA000, make);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message(), "A decoded image exported too many planes"sv);
    // The failed attempt took id 1. Getting 2 means the factory was called again, so the error was
    // not cached.
    EXPECT_EQ(id_for(cache, 0xA000, make), 2u);
    EXPECT_EQ(id_for(cache, 0xA000, make), 2u);
}
