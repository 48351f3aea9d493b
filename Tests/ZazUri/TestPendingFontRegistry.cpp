// Built with AddressSanitizer, with this file's copies of the pending-font
// sources (see CMakeLists.txt): a notification that read a freed pending font
// would end the test with ASan's report.

#include "PendingFontDouble.h"
#include <AK/kmalloc.h>
#include <ChildProcess.h>
#include <ZazUri/FFI/FontCascadeList.h>
#include <atomic>
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <thread>

#ifndef __SANITIZE_ADDRESS__
#    error "this test only means something under AddressSanitizer"
#endif

// The base library's allocator hands out blocks of its own heaps, where ASan
// sees no allocation and no free. This test brings the allocator's entry
// points itself, over malloc, so the library's are never linked in and ASan
// tracks every block.
void* kmalloc(size_t size) { return malloc(size); }
void* kcalloc(size_t count, size_t size) { return calloc(count, size); }
void* krealloc(void* block, size_t new_size) { return realloc(block, new_size); }
void kfree(void* block) { free(block); }
size_t kmalloc_usable_size(void* block) { return malloc_usable_size(block); }
void* kmalloc_in_heap(int, size_t size) { return malloc(size); }
void* krealloc_in_heap(int, void* block, size_t new_size) { return realloc(block, new_size); }
void kmalloc_collect_heaps() { }
AK::KmallocHeapHandle kmalloc_use_scratch_heap() { return nullptr; }
void kmalloc_restore_heap(AK::KmallocHeapHandle) { }

TEST(PendingFontRegistry, AReadOfAFreedPendingFontIsReported)
{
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
    EXPECT_EQ(gfx_font_cascade_list_notify(202), 0);
    EXPECT_EQ(loader->request_loads, 0);
}

TEST(PendingFontRegistry, AnOldRecordsLastReleaseKeepsTheNewerRecordsId)
{
    auto old_loader = PendingFonts::loader();
    auto newer_loader = PendingFonts::loader();
    RefPtr<Gfx::PendingFont> old_font = PendingFonts::create(203, old_loader);
    auto newer_font = PendingFonts::create(203, newer_loader);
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
            uint64_t const id = released_up_to.load();
            gfx_font_cascade_list_notify(id);
            gfx_font_cascade_list_notify(id - 1);
        }
    });
    for (uint64_t id = first_id; id < first_id + round_count; ++id) {
        RefPtr<Gfx::PendingFont> pending_font = PendingFonts::create(id, PendingFonts::loader());
        released_up_to = id;
        std::this_thread::yield();
        pending_font = nullptr;
    }
    done = true;
    notifier.join();
    for (uint64_t id = first_id; id < first_id + round_count; ++id)
        EXPECT_EQ(gfx_font_cascade_list_notify(id), 0);
}
