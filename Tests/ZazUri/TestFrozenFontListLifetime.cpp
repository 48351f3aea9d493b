// Built with AddressSanitizer and the allocator entry points over malloc (see
// CMakeLists.txt): a font that the frozen list answered with but let go would
// end the test with ASan's report when the test reads it.

#include "FontconfigProvider.h"
#include "MallocBackedAllocator.h"
#include <ZazUri/FFI/FrozenFontList.h>
#include <ZazUri/SecondHalf/font/frozen_font_list.h>
#include <gtest/gtest.h>
#include <set>

#ifndef __SANITIZE_ADDRESS__
#    error "this test only means something under AddressSanitizer"
#endif

// fontconfig keeps its configuration to the end of the process.
extern "C" char const* __asan_default_options()
{
    return "detect_leaks=0";
}

using gfx::font::CodePointFontCache;
using gfx::font::FrozenFontList;

namespace {

uint64_t code_point_token(char32_t code_point, bool explicit_presentation, uint32_t index)
{
    constexpr uint32_t kind_system_fallback = 3;
    return (uint32_t(code_point) << 11) | (explicit_presentation ? 1u << 10 : 0) | (kind_system_fallback << 7) | index;
}

uint64_t token_for(FrozenFontList const& list, char32_t code_point)
{
    return list.code_point_cache()->tokens[CodePointFontCache::slot_of(code_point, false)].load();
}

// One letter of many scripts: fontconfig answers most with fonts of their
// own.
constexpr char32_t letters_of_scripts[] = {0x0041, 0x0531, 0x05D0, 0x0628, 0x0710, 0x0780, 0x07CA, 0x0800, 0x0840, 0x0915, 0x0995, 0x0A15, 0x0A95,
    0x0B15, 0x0B95, 0x0C15, 0x0C95, 0x0D15, 0x0D9A, 0x0E01, 0x0E81, 0x0F40, 0x1000, 0x10D0, 0x1200, 0x13A0, 0x1401, 0x1681, 0x16A0, 0x1700, 0x1720,
    0x1740, 0x1760, 0x1780, 0x1820, 0x1900, 0x1950, 0x1980, 0x1A00, 0x1B05, 0x1B83, 0x1BC0, 0x1C00, 0x1C5A, 0x2C00, 0x2C80, 0x2D30, 0xA000, 0xA500,
    0xA6A0, 0xA840, 0xA882, 0xA90A, 0xA930, 0xA984, 0xAA00, 0xAA80, 0xABC0, 0x10000, 0x10300, 0x10330, 0x10380, 0x103A0, 0x10400, 0x10450, 0x10480,
    0x10800, 0x10900, 0x10920, 0x10A00, 0x10B00, 0x10C00, 0x11005, 0x11083, 0x12000, 0x13000};

}

TEST(FrozenFontListSystemFallback, ThirtyTwoSlotsAndEveryFontPastThemLivesAsLongAsTheList)
{
    auto list = Gfx::FontCascadeList::create();
    FontFiles::ask_the_system_for_fallback_fonts(*list);
    auto* frozen_list = gfx_frozen_font_list_create(list.ptr());
    auto const& frozen = *reinterpret_cast<FrozenFontList const*>(frozen_list);

    std::set<uint64_t> distinct;
    char32_t thirty_third = 0;
    Gfx::Font const* past_the_slots = nullptr;
    for (char32_t const code_point : letters_of_scripts) {
        auto const* font = static_cast<Gfx::Font const*>(gfx_frozen_font_list_font_for_code_point(frozen_list, code_point, 0, 0));
        if (!distinct.insert(font->id()).second)
            continue;
        uint32_t const index = distinct.size() - 1;
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(code_point) << ", font " << std::dec << index);
        if (index < CodePointFontCache::system_fallback_slot_count) {
            EXPECT_EQ(frozen.code_point_cache()->system_fallback_slots[index].get()->raw_font(), font);
            if (code_point < 128) {
                // ASCII without a presentation demand never gets a token
                // for a system-fallback font; with one it does.
                EXPECT_EQ(frozen.ascii_token(code_point), 0u);
                EXPECT_EQ(gfx_frozen_font_list_font_for_code_point(frozen_list, code_point, 0, 0), font);
                EXPECT_EQ(gfx_frozen_font_list_font_for_code_point(frozen_list, code_point, 0, 1), font);
                EXPECT_EQ(token_for(frozen, code_point), code_point_token(code_point, true, index));
            } else {
                EXPECT_EQ(token_for(frozen, code_point), code_point_token(code_point, false, index));
            }
            continue;
        }
        thirty_third = code_point;
        past_the_slots = font;
        break;
    }
    ASSERT_NE(past_the_slots, nullptr) << "fontconfig answered with only " << distinct.size() << " fonts";
    EXPECT_EQ(token_for(frozen, thirty_third) >> 11, 0u) << "no token";
    EXPECT_EQ(gfx_frozen_font_list_font_for_code_point(frozen_list, thirty_third, 0, 0), past_the_slots);
    uint64_t const id = past_the_slots->id();

    // The typefaces keep no fonts, and the ring of recent fonts forgets it
    // after enough new ones.
    auto typeface = FontFiles::TestTypeface::open(FontFiles::dejavu_sans);
    for (int size = 0; size < 300; ++size)
        (void)typeface->font(100 + size, {}, {}, {});

    EXPECT_EQ(past_the_slots->id(), id);
    gfx_frozen_font_list_unref(frozen_list);
}
