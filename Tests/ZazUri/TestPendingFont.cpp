/*
 * Checks how a notification for a font id finds the live pending font, and what becomes of
 * requests that find none. Requests wait in a process-wide queue; the pump notifies each id in
 * turn and puts an unknown request back once as a notification, which is dropped if the id is
 * still unknown. The loader double counts load requests, and a test has to hold its pending font
 * for the id to be found.
 */
#include "PendingFontDouble.h"
#include <ExpectFailure.h>
#include <ZazUri/FFI/FontCascadeList.h>
#include <ZazUri/FFI/ProcessState.h>
#include <ZazUri/SecondHalf/font/process_state.h>
#include <gtest/gtest.h>
#include <vector>

using Gfx::PendingFontState;
using gfx::font::PendingFontRequest;
using TestSupport::stops_verifying;

namespace {

// Ids are process-wide: every test uses its own.
constexpr uint64_t never_registered = 0xDEAD0001;

std::vector<PendingFontRequest> queued()
{
    auto const requests = gfx::font::take_pending_font_requests();
    return {requests.begin(), requests.end()};
}

class PendingFontNotifications : public ::testing::Test {
protected:
    // Drops what an earlier test left in the shared queue, so that the exact comparisons of its
    // contents hold.
    void SetUp() override { queued(); }
};

}

TEST_F(PendingFontNotifications, ReachTheLivePendingFontWithItsId)
{
    auto loader = PendingFonts::loader();
    auto pending_font = PendingFonts::create(101, loader);
    EXPECT_EQ(gfx_font_cascade_list_notify(101), 1);
    EXPECT_EQ(gfx_font_cascade_list_notify(never_registered), 0);
    EXPECT_EQ(loader->request_loads, 1);
}

TEST_F(PendingFontNotifications, NotifyOrDeferQueuesOnlyUnhandledRequestsAgain)
{
    auto loader = PendingFonts::loader();
    auto pending_font = PendingFonts::create(102, loader);
    struct Case {
        uint64_t id;
        uint8_t flag;
        bool handled;
        std::vector<PendingFontRequest> queued_after;
    };
    // An unhandled request comes back with the notification flag, while an unhandled notification
    // leaves the queue empty, so an id is deferred at most once.
    Case const cases[] = {
        {102, GFX_PROCESS_STATE_REQUEST, true, {}},
        {102, GFX_PROCESS_STATE_NOTIFICATION, true, {}},
        {never_registered, GFX_PROCESS_STATE_REQUEST, false, {{never_registered, GFX_PROCESS_STATE_NOTIFICATION}}},
        {never_registered, GFX_PROCESS_STATE_NOTIFICATION, false, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << ", flag " << int(c.flag));
        EXPECT_EQ(gfx::font::notify_or_defer(c.id, c.flag), c.handled);
        EXPECT_EQ(queued(), c.queued_after);
    }
    // One for each of the two rows with the live id 102.
    EXPECT_EQ(loader->request_loads, 2);
}

TEST_F(PendingFontNotifications, PumpRequeuesAnUnknownRequestOnceThenDropsIt)
{
    gfx_process_state_push(never_registered);
    EXPECT_EQ(gfx::font::pump_pending_font_requests(), 0u);
    EXPECT_EQ(queued(), (std::vector<PendingFontRequest>{{never_registered, GFX_PROCESS_STATE_NOTIFICATION}}));

    // queued() has just emptied the queue, so the second try is pushed by hand.
    gfx_process_state_push_notification(never_registered);
    EXPECT_EQ(gfx::font::pump_pending_font_requests(), 0u);
    EXPECT_EQ(queued(), std::vector<PendingFontRequest>{});
}

TEST_F(PendingFontNotifications, PumpHandlesRequestsAndNotificationsInOrder)
{
    std::vector<uint64_t> order;
    auto first = PendingFonts::loader();
    auto second = PendingFonts::loader();
    first->on_request_load = [&] { order.push_back(103); };
    second->on_request_load = [&] { order.push_back(104); };
    auto first_font = PendingFonts::create(103, first);
    auto second_font = PendingFonts::create(104, second);
    // Pushed in the opposite order to creation, so 104 before 103 shows that the queue decides.
    // The unknown id is requeued but not counted, hence 2.
    gfx_process_state_push(104);
    gfx_process_state_push_notification(103);
    gfx_process_state_push(never_registered);
    EXPECT_EQ(gfx::font::pump_pending_font_requests(), 2u);
    EXPECT_EQ(order, (std::vector<uint64_t>{104, 103}));
    EXPECT_EQ(queued(), (std::vector<PendingFontRequest>{{never_registered, GFX_PROCESS_STATE_NOTIFICATION}}));
}

TEST_F(PendingFontNotifications, ALastReleaseDuringTheLoadRequestTakesTheIdAway)
{
    auto loader = PendingFonts::loader();
    RefPtr<Gfx::PendingFont> held = PendingFonts::create(105, loader);
    // The loader lets go while it is asked, so the notification's own
    // reference is the last.
    loader->on_request_load = [&] { held = nullptr; };
    EXPECT_EQ(gfx_font_cascade_list_notify(105), 1);
    EXPECT_EQ(gfx_font_cascade_list_notify(105), 0);
    EXPECT_EQ(loader->request_loads, 1);
}

TEST_F(PendingFontNotifications, APendingFontWithoutALoadRequestStops)
{
    EXPECT_TRUE(stops_verifying(
        [] {
            // The empty callbacks leave no load request to call. The font stays in a variable so
            // that its id is still registered when the notification looks it up.
            auto pending_font = Gfx::PendingFont::create(106, 0, {{0, 0x10FFFF}}, {});
            gfx_font_cascade_list_notify(106);
        },
        "m_callbacks.request_load", "Libraries/ZazUri/PendingFont.cpp"));
}
