/*
 * Checks the limit on decoder surfaces lent out at one time. try_hold pairs a surface with the
 * decoder's contents and returns a frame, or null when eight are out. Dropping the frame destroys
 * the contents, then calls back. Flags set by the contents' constructor and destructor make this
 * order visible.
 */
#include <AK/Try.h>
#include <AK/Vector.h>
#include <ExpectFailure.h>
#include <LibMediaCodecs/VideoSurfaceBudget.h>
#include <gtest/gtest.h>

using namespace Media;

namespace {

// Tells whether the decoder still keeps the GPU image of a lent surface.
class TrackedContents final : public VideoSurfaceContents {
public:
    // The flag is held by reference and written on destruction, so it must outlive the contents.
    explicit TrackedContents(bool& alive)
        : m_alive(alive)
    {
        m_alive = true;
    }
    ~TrackedContents() override { m_alive = false; }

private:
    bool& m_alive;
};

NonnullRefPtr<VideoSurface> make_surface(u64 id)
{
    return MUST(VideoSurface::create(id, DmaBufImage{{64, 64}, 0x3231564E, 0, {}, {}}));
}

NonnullRefPtr<VideoSurfaceContents> make_contents(bool& alive)
{
    return adopt_ref(*new TrackedContents(alive));
}

}

TEST(VideoSurfaceBudget, EightSurfacesAtMostAndEachReturnCallsBackOnce)
{
    auto budget = MUST(VideoSurfaceBudget::try_create());
    int calls = 0;
    budget->set_storage_available_callback([&] { ++calls; });

    bool alive[9]{};
    // Declared after the flags and thus destroyed before them, while the contents can still write
    // to them.
    Vector<RefPtr<HeldFrame>> held;
    for (u64 i = 0; i < 8; ++i) {
        held.append(budget->try_hold(make_surface(i), make_contents(alive[i])));
        ASSERT_TRUE(held.last()) << i;
    }
    EXPECT_EQ(held[3]->contents().get<NonnullRefPtr<VideoSurface>>()->id(), 3u);

    // A refused surface's contents are not kept.
    EXPECT_FALSE(budget->try_hold(make_surface(8), make_contents(alive[8])));
    EXPECT_FALSE(alive[8]);
    EXPECT_EQ(calls, 0);

    held.remove(held.size() - 1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(alive[7]);
    EXPECT_TRUE(alive[6]);
    // The return made room for one more, and flag 8 is free again since the refused contents are
    // gone.
    EXPECT_TRUE(budget->try_hold(make_surface(9), make_contents(alive[8])));
}

TEST(VideoSurfaceBudget, ContentsAreDroppedBeforeTheWaiterIsWoken)
{
    auto budget = MUST(VideoSurfaceBudget::try_create());
    bool alive = false;
    // Starts as true so that the test also fails if the callback never runs.
    bool alive_at_callback = true;
    budget->set_storage_available_callback([&] { alive_at_callback = alive; });
    auto held = budget->try_hold(make_surface(1), make_contents(alive));
    held = nullptr;
    EXPECT_FALSE(alive_at_callback);
}

TEST(VideoSurfaceBudget, SettingTheCallbackWhileASurfaceIsLentIsABug)
{
    EXPECT_TRUE(TestSupport::stops_verifying([] {
        auto budget = MUST(VideoSurfaceBudget::try_create());
        bool alive = false;
        // The name keeps the surface lent; a discarded result would bring the count back to zero.
        auto held = budget->try_hold(make_surface(1), make_contents(alive));
        budget->set_storage_available_callback([] {});
    },
        "m_held_surface_count == 0", "Libraries/LibMediaCodecs/VideoSurfaceBudget.cpp"));
}
