// Eight threads look fonts up in one frozen list while another thread
// updates it in place, one loading entry at a time. Meta/tsan.sh runs this
// test under ThreadSanitizer, with the allocator entry points over malloc so
// that it sees every block (as the ASan tests do).

#include "CascadeListFonts.h"
#include "MallocBackedAllocator.h"
#include "PendingFontDouble.h"
#include <ZazUri/FontCascadeList.h>
#include <ZazUri/SecondHalf/font/frozen_font_list.h>
#include <ZazUri/SecondHalf/font/frozen_font_list_update.h>
#include <ZazUri/SecondHalf/font/process_state.h>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace CascadeListFonts;
using Gfx::FontCascadeList;
using gfx::font::FrozenFontList;

namespace {

// The blocks sit end to end from U+0020: 8 * 0x48 is 0x240 code points, so the last one looked up
// is U+025F.
constexpr size_t block_count = 8;
constexpr char32_t first_code_point = 0x20;
constexpr char32_t block_length = 0x48;

Vector<Gfx::UnicodeRange> block(size_t index)
{
    char32_t const first = first_code_point + index * block_length;
    return {{first, first + block_length - 1}};
}

// Blocks below loaded are DejaVu's, the others still load; Noto Sans comes
// after them all and is the last resort.
NonnullRefPtr<FontCascadeList> cascade(size_t loaded)
{
    auto list = FontCascadeList::create();
    // Loaded or pending, a block's entry lands at its own index, because the pending font goes in
    // at the list's current end. The updater relies on this when it expects a change at loaded -
    // 1.
    for (size_t index = 0; index < block_count; ++index) {
        if (index < loaded)
            list->append_entry(dejavu_sans(), block(index));
        else
            list->insert_pending_font(list->entries().size(), PendingFonts::create(5800 + index, PendingFonts::loader(), block(index)));
    }
    list->append_entry(noto_sans());
    list->set_last_resort_font(noto_sans());
    return list;
}

}

TEST(FrozenFontListThreads, LookupsRacingInPlaceUpdatesSeeTheFontBeforeOrAfter)
{
    auto const frozen = FrozenFontList::build(cascade(0).ptr());
    ak::Vector<gfx::font::FrozenFontListRef> newer;
    for (size_t loaded = 1; loaded <= block_count; ++loaded)
        newer.push_back(FrozenFontList::build(cascade(loaded).ptr()));

    // What each code point gets before and after its block's update.
    char32_t const end = first_code_point + block_count * block_length;
    auto const dejavu = gfx::font::FontHandle::from_raw(&dejavu_sans());
    // A code point DejaVu lacks falls to Noto Sans even once its block has loaded, so the answer
    // before and after is then the same.
    std::vector<GfxFont const*> after;
    for (char32_t code_point = first_code_point; code_point < end; ++code_point)
        after.push_back(dejavu.contains_glyph(code_point) ? static_cast<GfxFont const*>(&dejavu_sans()) : &noto_sans());

    constexpr int thread_count = 8;
    constexpr int lookups_per_thread = 1'000'000;
    std::atomic<size_t> applied{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < thread_count; ++thread) {
        // thread is captured by value because the loop goes on changing it while the lambda runs.
        threads.emplace_back([&, thread] {
            uint32_t state = 0x9E3779B9u * (thread + 1);
            for (int lookup = 0; lookup < lookups_per_thread; ++lookup) {
                // Unsigned overflow wraps, as the generator needs. Its low bits repeat after short
                // cycles, so the code point is taken from the state without its lowest 8 bits.
                state = state * 1664525u + 1013904223u;
                char32_t const code_point = first_code_point + (state >> 8) % (end - first_code_point);
                bool const explicit_presentation = (state >> 4) & 1;
                // Read before the lookup: blocks below updated are then certain to be changed,
                // while a later block may change at any moment. With updated 3, block 2 must give
                // its final font, but block 3 may still give Noto Sans.
                size_t const updated = applied.load(std::memory_order_acquire);
                auto const* font = frozen->font_for_code_point(code_point, false, explicit_presentation).raw_font();
                size_t const block_index = (code_point - first_code_point) / block_length;
                auto const* expected_after = after[code_point - first_code_point];
                bool const fits = font == expected_after || (block_index >= updated && font == &noto_sans());
                if (!fits)
                    failures.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::thread updater([&] {
        for (size_t loaded = 1; loaded <= block_count; ++loaded) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // A step differs from the one before in a single font, the one at index loaded - 1.
            // Anything else ends the updates and makes the test fail.
            auto update = FrozenFontList::update_towards(*frozen, *newer[loaded - 1]);
            if (!update || update->fonts().size() != 1 || update->fonts()[0].first != loaded - 1) {
                failures.fetch_add(1000000);
                return;
            }
            std::move(*update).apply();
            // Stored after apply, with release to pair with the lookups' acquire: a thread that
            // reads loaded here also sees the update's writes. In the other order a lookup could
            // rightly find the old font and be counted as a failure.
            applied.store(loaded, std::memory_order_release);
        }
    });
    for (auto& thread : threads)
        thread.join();
    updater.join();
    (void)gfx::font::take_pending_font_requests();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(frozen->generation(), block_count);
    for (char32_t code_point = first_code_point; code_point < end; ++code_point)
        EXPECT_EQ(frozen->font_for_code_point(code_point, false, false).raw_font(), after[code_point - first_code_point]);
}
