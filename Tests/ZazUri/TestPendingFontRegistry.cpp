// Built with AddressSanitizer, with this file's copies of the pending-font
// sources (see CMakeLists.txt): a notification that read a freed pending font
// would end the test with ASan's report.

#include "MallocBackedAllocator.h"
#include "PendingFontDouble.h"
#include <ChildProcess.h>
#include <ZazUri/FFI/FontCascadeList.h>
#include <atomic>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <thread>

#ifndef __SANITIZE_ADDRESS__
#    error "this test only means something under AddressSanitizer"
#endif

// Shows that a read of a freed record is caught here; without that, the racing test below could
// pass while reading freed memory.
TEST(PendingFontRegistry, AReadOfAFreedPendingFontIsReported)
{
    // ASan ends the process at the bad read, so it happens in a child. Status 0 is left for a read
    // that went unnoticed and returned the right id, and the report text tells ASan's stop from
    // another failure.
    auto const outcome = TestSupport::run_in_child([] {
        Gfx::PendingFont* freed = nullptr;
        {
            auto pending_font = PendingFonts::create(201, PendingFonts::loader());
            freed = pending_font.ptr();
        }
        _exit(freed->id() == 201 ? 0 : 2);
    });
    EXPECT_NE(outcome.exit_status, 0);
    EXPECT_NE(outcome.standard_error.find("heap-use-after-free"), std::string::npos) << outcome.standard_error;
}

TEST(PendingFontRegistry, APendingFontReleasedByItsLoaderIsNotFound)
{
    auto loader = PendingFonts::loader();
    (void)PendingFonts::create(202, loader);
    // The result of create was not kept, so the last reference went at the end of that statement.
    EXPECT_EQ(gfx_font_cascade_list_notify(202), 0);
    EXPECT_EQ(loader->request_loads, 0);
}

TEST(PendingFontRegistry, AnOldRecordsLastReleaseKeepsTheNewerRecordsId)
{
    auto old_loader = PendingFonts::loader();
    auto newer_loader = PendingFonts::loader();
    RefPtr<Gfx::PendingFont> old_font = PendingFonts::create(203, old_loader);
    auto newer_font = PendingFonts::create(203, newer_loader);
    // Releasing the older record may remove the id just when it still belongs to that record;
    // otherwise the newer font could no longer be found.
    old_font = nullptr;
    EXPECT_EQ(gfx_font_cascade_list_notify(203), 1);
    EXPECT_EQ(old_loader->request_loads, 0);
    EXPECT_EQ(newer_loader->request_loads, 1);
}

TEST(PendingFontRegistry, AReleaseAtTheEndOfANotificationKeepsTheNewerRecordsId)
{
    // While the old record is asked to load, its loader drops it and makes a
    // new one under the same id; the notification's release is the old
    // record's last.
    auto old_loader = PendingFonts::loader();
    auto newer_loader = PendingFonts::loader();
    RefPtr<Gfx::PendingFont> held = PendingFonts::create(204, old_loader);
    old_loader->on_request_load = [&] { held = PendingFonts::create(204, newer_loader); };
    EXPECT_EQ(gfx_font_cascade_list_notify(204), 1);
    EXPECT_EQ(gfx_font_cascade_list_notify(204), 1);
    EXPECT_EQ(old_loader->request_loads, 1);
    EXPECT_EQ(newer_loader->request_loads, 1);
}

TEST(PendingFontRegistry, ReleasesRacingNotificationsNeverReachAFreedRecord)
{
    constexpr uint64_t first_id = 1000;
    constexpr uint64_t round_count = 300;
    std::atomic<uint64_t> released_up_to{first_id};
    std::atomic<bool> done{false};
    std::thread notifier([&] {
        while (!done) {
            // Aims at the newest id and the one before it, so notifications meet records being
            // released as well as ones just gone.
            uint64_t const id = released_up_to.load();
            gfx_font_cascade_list_notify(id);
            gfx_font_cascade_list_notify(id - 1);
        }
    });
    for (uint64_t id = first_id; id < first_id + round_count; ++id) {
        RefPtr<Gfx::PendingFont> pending_font = PendingFonts::create(id, PendingFonts::loader());
        // Published after creation, so the notifier aims at a registered record; the yield gives
        // it a chance to run before the release.
        released_up_to = id;
        std::this_thread::yield();
        pending_font = nullptr;
    }
    done = true;
    // The thread uses locals by reference, and a notification holds a reference of its own, so it
    // has to end before the ids are checked.
    notifier.join();
    for (uint64_t id = first_id; id < first_id + round_count; ++id)
        EXPECT_EQ(gfx_font_cascade_list_notify(id), 0);
}
