/*
 * Checks how a cascade list picks a font for a code point: entries in order, limited by their
 * range sets, then fallback entries, the system fallback and the last resort font. Fonts still
 * loading can stand before any entry; they may take their place, be stepped over, or make the
 * answer a provisional copy. Tests build lists from shared fonts and compare answers by address,
 * so identity counts and not likeness. The end of the file covers the presentation of a code point
 * and the C++ handle, which wraps the same flat calls and keeps reference traffic low.
 */
#include "CascadeListFonts.h"
#include "PanicExpectation.h"
#include "PendingFontDouble.h"
#include <ExpectFailure.h>
#include <ZazUri/FFI/FontCascadeList.h>
#include <ZazUri/FontCascadeList.h>
#include <ZazUri/SecondHalf/font/font_cascade.h>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

using namespace CascadeListFonts;
using Gfx::Font;
using Gfx::FontCascadeList;
using Gfx::PendingFontState;
using TestSupport::stops_verifying;

namespace {

using Ranges = Vector<Gfx::UnicodeRange>;

// Drops the const of the flat call's result so that it can be compared with the shared fonts and
// asked for its reference count. The list must outlive the result where nobody else holds the
// font.
Font& look_up(FontCascadeList& list, uint32_t code_point, bool wants_emoji = false, bool explicit_presentation = false)
{
    return *const_cast<Font*>(gfx_font_cascade_list_font_for_code_point(&list, code_point, wants_emoji, explicit_presentation));
}

// The list is given as a function so that each case builds a fresh one, and the expected font as a
// function so that it is fetched only when the case runs.
struct WalkCase {
    char const* name;
    std::function<NonnullRefPtr<FontCascadeList>()> list;
    uint32_t code_point;
    bool wants_emoji;
    bool explicit_presentation;
    Font& (*expected)();
};

}

// An entry that maps the code point answers at once unless a presentation was asked for explicitly
// and it has the other one. Such a font is kept as a candidate, used when nothing later fits
// better.
TEST(FontCascadeList, AnswersWithTheFirstFontThatFitsThePresentation)
{
    // Both fonts map U+263A, so the answer depends on the presentation asked for and not on which
    // font has the glyph.
    auto text_then_emoji_fallback = [] {
        auto list = list_of({&dejavu_sans()}, &noto_sans_hebrew());
        list->append_fallback_entry(noto_color_emoji());
        return list;
    };
    // Returns a function that builds the list, with the answer captured by value because it is
    // called after this one has returned.
    auto system_fallback = [](Font& (*answer)()) {
        return [answer] {
            auto list = list_of({&noto_sans()}, &noto_sans_hebrew());
            list->set_system_fallback([answer](uint32_t, bool, Gfx::FallbackFontStyle const&) { return RefPtr<Font>(answer()); });
            return list;
        };
    };
    WalkCase const cases[] = {
        {"the entry maps it", [] { return list_of({&noto_sans()}, &noto_sans_arabic()); }, 'A', false, false, noto_sans},
        {"no entry maps it", [] { return list_of({&noto_sans()}, &noto_sans_arabic()); }, 0x0627, false, false, noto_sans_arabic},
        {"the last resort need not map it", [] { return list_of({&noto_sans()}, &noto_sans_arabic()); }, 0x05D0, false, false, noto_sans_arabic},
        {"emoji asked for explicitly", text_then_emoji_fallback, 0x263A, true, true, noto_color_emoji},
        {"emoji wanted but not explicitly", text_then_emoji_fallback, 0x263A, true, false, dejavu_sans},
        {"text asked for explicitly", text_then_emoji_fallback, 0x263A, false, true, dejavu_sans},
        {"only an emoji font maps it", [] { return list_of({&noto_sans(), &noto_color_emoji()}, &noto_sans_hebrew()); }, 0x1F600, false, true,
            noto_color_emoji},
        {"a fallback entry of the other presentation is the fallback candidate",
            [] {
                // The emoji font maps U+263A but text is wanted, so it becomes the candidate. As
                // nothing else maps it, the candidate wins over the last resort font. For fallback
                // entries the presentation counts even when it was not asked for explicitly.
                auto list = list_of({&noto_sans()}, &noto_sans_hebrew());
                list->append_fallback_entry(noto_color_emoji());
                return list;
            },
            0x263A, false, false, noto_color_emoji},
        {"a later fallback entry of the wanted presentation beats the candidate",
            [] {
                // The same start, but the text font behind the emoji font fits, so the walk must
                // not stop at the candidate.
                auto list = list_of({&noto_sans()}, &noto_sans_hebrew());
                list->append_fallback_entry(noto_color_emoji());
                list->append_fallback_entry(dejavu_sans());
                return list;
            },
            0x263A, false, false, dejavu_sans},
        {"a range set limits its entry",
            [] {
                auto list = FontCascadeList::create();
                // '0' is 0x30 and lies outside 0x0600 to 0x06FF, so this entry is skipped and the
                // next one answers.
                list->append_entry(noto_sans_arabic(), Ranges{{0x0600, 0x06FF}});
                list->append_entry(dejavu_sans());
                return list;
            },
            '0', false, false, dejavu_sans},
        {"within its range set the entry answers",
            [] {
                auto list = FontCascadeList::create();
                // 0x0627 is not in the first range but is in the second, so the search has to go
                // on through the set.
                list->append_entry(noto_sans_arabic(), Ranges{{0x0020, 0x0021}, {0x0600, 0x06FF}});
                list->append_entry(dejavu_sans());
                return list;
            },
            0x0627, false, false, noto_sans_arabic},
        {"an empty range set covers nothing",
            [] {
                auto list = FontCascadeList::create();
                // An empty set differs from leaving the ranges out: without ranges an entry covers
                // all code points, with an empty set none.
                list->append_entry(noto_sans(), Ranges{});
                list->set_last_resort_font(noto_sans_hebrew());
                return list;
            },
            'A', false, false, noto_sans_hebrew},
        {"the system fallback answers when nothing maps it", system_fallback(noto_sans_arabic), 0x0627, false, false, noto_sans_arabic},
        {"the system fallback of the other presentation loses to a candidate",
            [] {
                auto list = list_of({&noto_sans(), &noto_color_emoji()}, &noto_sans_hebrew());
                list->set_system_fallback([](uint32_t, bool, Gfx::FallbackFontStyle const&) { return RefPtr<Font>(dejavu_sans()); });
                return list;
            },
            0x1F600, true, true, noto_color_emoji},
        {"the system fallback of the other presentation wins without a candidate", system_fallback(noto_color_emoji), 0x0627, false, false,
            noto_color_emoji},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Held in a variable because a font from the system fallback may be kept alive by the list
        // alone.
        auto list = c.list();
        EXPECT_EQ(&look_up(*list, c.code_point, c.wants_emoji, c.explicit_presentation), &c.expected());
    }
}

TEST(FontCascadeList, KeepsSystemFallbackFontsAliveAsLongAsTheList)
{
    auto list = list_of({&noto_sans()}, &noto_sans_hebrew());
    int calls = 0;
    // Runs inside the lookup. It counts its calls and checks that the style set on the list
    // arrives, even though that style is set only after this function was.
    list->set_system_fallback([&](uint32_t, bool, Gfx::FallbackFontStyle const& style) {
        ++calls;
        EXPECT_EQ(style.point_size, 9.f);
        EXPECT_EQ(style.style.weight, 700);
        // A new font each time, held by nobody but the list.
        return RefPtr<Font>(noto_sans_arabic().with_same_parameters());
    });
    list->set_fallback_style({9, {700, 5, 0}});
    auto& first = look_up(*list, 0x0627);
    auto& second = look_up(*list, 0x0628);
    // The two code points are answered by separate calls, and each call makes a new font. Both are
    // alive here, so their addresses must differ.
    EXPECT_EQ(calls, 2);
    EXPECT_NE(&first, &second);
    // The one reference is the list's. If the list kept only the latest font, the first would be
    // gone by now and reading it would be invalid.
    EXPECT_EQ(first.ref_count(), 1u);
    EXPECT_TRUE(first.typeface().glyph_id_for_code_point(0x0627) != 0);
}

TEST(FontCascadeList, PendingFontsInTheWay)
{
    struct Case {
        char const* name;
        PendingFontState state;
        bool provisional;
        // Counts how often the loader was asked to load. A lookup with a pending font in the way
        // is not remembered, so the second one asks again.
        int request_loads_after_two_lookups;
    };
    Case const cases[] = {
        {"provisional", PendingFontState::LoadingProvisional, true, 2},
        {"use the fallback", PendingFontState::LoadingUseFallback, false, 2},
        // Ignored altogether, so the second lookup comes from the ASCII cache.
        {"unavailable", PendingFontState::Unavailable, false, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto loader = PendingFonts::loader(c.state);
        auto list = list_of({&noto_sans()});
        // Index 0 puts the pending font before the first entry, so each walk meets it first.
        list->insert_pending_font(0, PendingFonts::create(301, loader));
        auto& first = look_up(*list, 'A');
        auto& second = look_up(*list, 'A');
        EXPECT_EQ(&first, &second);
        EXPECT_EQ(loader->request_loads, c.request_loads_after_two_lookups);
        if (!c.provisional) {
            EXPECT_EQ(&first, &noto_sans());
            continue;
        }
        // A provisional answer looks like the chosen font, with its typeface and size, but is a
        // separate object marked as a copy, so it can be told from the final font.
        EXPECT_NE(&first, &noto_sans());
        EXPECT_TRUE(first.is_same_style_copy());
        EXPECT_EQ(&first.typeface(), &noto_sans().typeface());
        EXPECT_EQ(first.point_size(), noto_sans().point_size());
        // Another chosen font gets a copy of its own.
        auto& greek = look_up(*list, 0x03B1);
        // Noto Sans is chosen for this letter too, so the copy made for 'A' is used again: there
        // is one copy per chosen font, not per code point.
        EXPECT_EQ(&greek, &first);
        // The entry does not map the Arabic letter, so the last resort font is the chosen one and
        // the copy has to be of it.
        list->set_last_resort_font(noto_sans_arabic());
        auto& arabic = look_up(*list, 0x0627);
        EXPECT_TRUE(arabic.is_same_style_copy());
        EXPECT_EQ(&arabic.typeface(), &noto_sans_arabic().typeface());
    }
}

// The list holds no reference on the fonts it chose, so a font made after
// one of them is gone may live at its address: the provisional copy handed
// out for it must still be its own, of its own typeface. The fonts are made
// outside the typefaces' caches, which would keep them alive.
TEST(FontCascadeList, AProvisionalCopyIsOfTheChosenFontNotOfAnEarlierOneAtItsAddress)
{
    auto const latin = FontFiles::TestTypeface::open(FontFiles::noto_sans);
    auto const arabic = FontFiles::TestTypeface::open(FontFiles::noto_sans_arabic);
    auto list = FontCascadeList::create();
    // The list has no entries, so the last resort font is the one chosen for each lookup and can
    // be exchanged at will.
    list->insert_pending_font(0, PendingFonts::create(306, PendingFonts::loader(PendingFontState::LoadingProvisional)));
    bool address_reused = false;
    // Whether an address is reused is up to the allocator, so the test tries again, up to 100
    // rounds, and stops at the first reuse.
    for (int round = 0; round < 100 && !address_reused; ++round) {
        auto const size = static_cast<float>(10 + round);
        // Kept only for comparing. The font it pointed to is gone by then, so it must not be
        // dereferenced.
        void const* freed_address = nullptr;
        {
            auto gone = Font::create_same_style_copy(latin, {}, {}, {}, size);
            freed_address = gone.ptr();
            list->set_last_resort_font(gone);
            // This lookup makes the list remember a provisional copy for the font about to go.
            EXPECT_EQ(&look_up(*list, 'A').typeface(), latin.ptr());
            // Takes the font back from the list, so the end of this block drops its last reference
            // and frees its address.
            list->set_last_resort_font(nullptr);
        }
        // New fonts of the other typeface until one lands at the freed
        // address, as the library's allocator soon hands a block back.
        Vector<NonnullRefPtr<Font>> made;
        // The fonts made so far stay alive in the vector, so each attempt gets a different block
        // and moves on towards the freed one.
        for (int attempt = 0; attempt < 16 && !address_reused; ++attempt) {
            made.append(Font::create_same_style_copy(arabic, {}, {}, {}, size));
            address_reused = made.last().ptr() == freed_address;
        }
        // When the inner loop stopped early, the last font is the one at the freed address.
        list->set_last_resort_font(made.last());
        auto& copy = look_up(*list, 'A');
        EXPECT_TRUE(copy.is_same_style_copy());
        // A copy found by address alone would still be of the Latin typeface here.
        EXPECT_EQ(&copy.typeface(), arabic.ptr()) << "round " << round;
        EXPECT_EQ(copy.point_size(), made.last()->point_size());
    }
    // Without a reuse the checks above would pass and prove nothing, so that counts as a failure.
    EXPECT_TRUE(address_reused) << "no new font landed where an old one was";
}

TEST(FontCascadeList, APendingFontThatHasItsFontTakesItsPlace)
{
    auto loader = PendingFonts::loader();
    loader->font = noto_sans_arabic();
    auto list = list_of({&dejavu_sans()});
    list->insert_pending_font(0, PendingFonts::create(302, loader, {{0x0600, 0x06FF}}));
    EXPECT_EQ(&look_up(*list, 0x0627), &noto_sans_arabic());
    // The loader is asked even though it already has the font; the answer then takes the pending
    // font's place.
    EXPECT_EQ(loader->request_loads, 1);
    // Outside its ranges it is not asked.
    EXPECT_EQ(&look_up(*list, 'A'), &dejavu_sans());
    EXPECT_EQ(&look_up(*list, 0x05D0), &dejavu_sans());
    EXPECT_EQ(loader->request_loads, 1);
    // Once handed over, the font stays even if the loader forgets it.
    loader->font = nullptr;
    // A letter not looked up before, so the answer cannot come from a remembered lookup. The font
    // has to be in the list itself.
    EXPECT_EQ(&look_up(*list, 0x0628), &noto_sans_arabic());
}

// The second font has its glyphs ready and would answer the Hebrew letter, but the first one
// already decided that the fallback is used.
TEST(FontCascadeList, NoFurtherPendingFontIsAskedOnceOneIsInTheWay)
{
    auto waiting = PendingFonts::loader(PendingFontState::LoadingUseFallback);
    auto loaded = PendingFonts::loader();
    loaded->font = noto_sans_hebrew();
    auto list = list_of({&dejavu_sans()});
    list->insert_pending_font(0, PendingFonts::create(303, waiting));
    // Inserted at the same index as the one before, it comes behind it: the waiting font is asked
    // first.
    list->insert_pending_font(0, PendingFonts::create(304, loaded));
    EXPECT_EQ(&look_up(*list, 0x05D0), &dejavu_sans());
    EXPECT_EQ(waiting->request_loads, 1);
    EXPECT_EQ(loaded->request_loads, 0);
}

TEST(FontCascadeList, APendingFontAfterTheLastEntryComesLast)
{
    auto loader = PendingFonts::loader();
    loader->font = noto_sans_arabic();
    auto list = list_of({&noto_sans()}, &noto_sans_hebrew());
    // Index 1 equals the number of entries and means after the last one. The pending font is
    // reached only when no entry maps the code point, but still before the last resort font.
    list->insert_pending_font(1, PendingFonts::create(305, loader));
    EXPECT_EQ(&look_up(*list, 'A'), &noto_sans());
    EXPECT_EQ(loader->request_loads, 0);
    EXPECT_EQ(&look_up(*list, 0x0627), &noto_sans_arabic());
    EXPECT_EQ(&look_up(*list, 0x05D0), &noto_sans_hebrew());
}

// Equality looks at the fonts of the entries and their range sets; fallback entries, system
// fallback and last resort font are left out.
TEST(FontCascadeList, ComparesEntriesOnly)
{
    auto with_ranges = [](Ranges ranges) {
        auto list = FontCascadeList::create();
        list->append_entry(noto_sans(), move(ranges));
        return list;
    };
    auto plain = list_of({&noto_sans(), &dejavu_sans()}, &noto_sans_hebrew());
    auto other_fallbacks = list_of({&noto_sans(), &dejavu_sans()});
    other_fallbacks->append_fallback_entry(noto_color_emoji());
    other_fallbacks->set_system_fallback([](uint32_t, bool, Gfx::FallbackFontStyle const&) { return RefPtr<Font>(); });
    auto pending = list_of({&noto_sans(), &dejavu_sans()});
    // A list with a pending font is unequal even to itself, because what it will answer can still
    // change.
    pending->insert_pending_font(2, PendingFonts::create(306, PendingFonts::loader()));
    struct Case {
        char const* name;
        NonnullRefPtr<FontCascadeList> list;
        NonnullRefPtr<FontCascadeList> other;
        bool equal;
    };
    // Range sets are compared as written, not by what they cover: a set from 0 to 0x10FFFF leaves
    // nothing out, yet it differs from an entry without ranges.
    Case const cases[] = {
        {"itself", plain, plain, true},
        {"different fallbacks and last resort", plain, other_fallbacks, true},
        {"a pending font", pending, pending, false},
        {"another font", plain, list_of({&noto_sans(), &noto_sans_arabic()}), false},
        {"fewer entries", plain, list_of({&noto_sans()}), false},
        {"equal ranges", with_ranges({{1, 5}, {9, 9}}), with_ranges({{1, 5}, {9, 9}}), true},
        {"other ranges", with_ranges({{1, 5}, {9, 9}}), with_ranges({{1, 5}, {8, 9}}), false},
        {"ranges against none", with_ranges({{0, 0x10FFFF}}), list_of({&noto_sans()}), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gfx_font_cascade_list_equals(c.list.ptr(), c.other.ptr()), c.equal);
        // Asked both ways round, so that a shorter list on either side is noticed.
        EXPECT_EQ(gfx_font_cascade_list_equals(c.other.ptr(), c.list.ptr()), c.equal);
    }
}

TEST(FontCascadeList, FirstFontIsTheFirstEntryElseTheLastResort)
{
    EXPECT_EQ(gfx_font_cascade_list_first_font(list_of({&noto_sans(), &dejavu_sans()}, &noto_sans_hebrew()).ptr()), &noto_sans());
    EXPECT_EQ(gfx_font_cascade_list_first_font(list_of({}, &noto_sans_hebrew()).ptr()), &noto_sans_hebrew());
    EXPECT_EQ(gfx_font_cascade_list_frozen_list(list_of({}).ptr()), nullptr);
}

// Running out of fonts stops in the dereference of the null last resort pointer, so the message
// names RefPtr.h. A null list or a null other list is caught by the list's own checks.
TEST(FontCascadeList, StopsWithoutAnyFontOrList)
{
    EXPECT_TRUE(stops_verifying([] { gfx_font_cascade_list_first_font(list_of({}).ptr()); }, "m_ptr", "AK/RefPtr.h"));
    EXPECT_TRUE(stops_verifying([] { look_up(*list_of({&noto_sans()}), 0x0627); }, "m_ptr", "AK/RefPtr.h"));
    EXPECT_TRUE(stops_verifying([] { gfx_font_cascade_list_font_for_code_point(nullptr, 'A', 0, 0); }, "list", "Libraries/ZazUri/FontCascadeList.cpp"));
    EXPECT_TRUE(stops_verifying([] { gfx_font_cascade_list_equals(list_of({}).ptr(), nullptr); }, "other", "Libraries/ZazUri/FontCascadeList.cpp"));
}

TEST(CodePointPresentation, FollowsTheVariationSelectorElseEmojiPresentation)
{
    struct Case {
        uint32_t code_point;
        std::optional<uint32_t> next;
        // Bit 0 says that emoji presentation is wanted, bit 1 that a variation selector asked for
        // it explicitly.
        uint8_t bits;
    };
    // U+FE0F asks for emoji and gives 3, U+FE0E asks for text and gives 2. Any other follower is
    // ignored, so U+1F600 before 'A' keeps its default of 1. A value past the last code point
    // gives 0.
    Case const cases[] = {
        {0x263A, 0xFE0F, 3},
        {0x1F600, std::nullopt, 1},
        {'A', 0xFE0E, 2},
        {'A', std::nullopt, 0},
        {0x263A, std::nullopt, 0},
        {0x1F600, 0xFE0E, 2},
        {0x1F600, 'A', 1},
        {'#', 0xFE0F, 3},
        {0x110000, std::nullopt, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.code_point);
        // The flat call takes the next code point as a value and a flag, with 0 standing in when
        // there is none. The C++ function takes the optional itself, and both must agree.
        EXPECT_EQ(gfx_code_point_presentation(c.code_point, c.next.value_or(0), c.next.has_value()), c.bits);
        auto const presentation = gfx::font::code_point_presentation(c.code_point, c.next);
        EXPECT_EQ(presentation, (gfx::font::Presentation{(c.bits & 1) != 0, (c.bits & 2) != 0}));
    }
}

TEST(FontCascadeListHandle, HandsBackThePreviousHandleOfTheSameFont)
{
    auto list = list_of({&noto_sans()}, &noto_sans_arabic());
    gfx::font::FontCascadeListHandle const handle(list.ptr());
    auto latin = handle.font_for_code_point('A', false, false);
    EXPECT_EQ(latin.raw_font(), &noto_sans());
    EXPECT_EQ(latin.id().value, noto_sans().id());

    // A copy of the previous handle takes no reference on the font; a new
    // handle does.
    auto const references = noto_sans().ref_count();
    // The font for 'B' is the one the previous handle has, so that handle comes back and the count
    // stays. Without a previous handle, below, the count rises by one.
    auto again = handle.font_for_code_point('B', false, false, &latin);
    EXPECT_EQ(noto_sans().ref_count(), references);
    auto fresh = handle.font_for_code_point('B', false, false);
    EXPECT_EQ(noto_sans().ref_count(), references + 1);
    // A previous handle of another font must not be handed back.
    auto arabic = handle.font_for_code_point(0x0627, false, false, &latin);
    EXPECT_EQ(arabic.raw_font(), &noto_sans_arabic());

    EXPECT_EQ(handle.first_font().raw_font(), &noto_sans());
    // The other list has no last resort font, yet the handles are equal because only entries are
    // compared. The temporary list lives until the end of this statement, long enough for its raw
    // pointer.
    EXPECT_TRUE(handle.equals(gfx::font::FontCascadeListHandle(list_of({&noto_sans()}).ptr())));
    std::ostringstream printed;
    printed << handle;
    // How a stream writes a pointer differs between platforms, so the expected text is made by a
    // stream too.
    EXPECT_EQ(printed.str(), "FontCascadeListHandle(" + (std::ostringstream() << static_cast<void const*>(list.ptr())).str() + ")");
}

TEST(FontCascadeListHandle, OfNoListPanics)
{
    // Making a handle of a null pointer is allowed; only using it panics.
    gfx::font::FontCascadeListHandle const none(nullptr);
    auto list = list_of({&noto_sans()});
    gfx::font::FontCascadeListHandle const some(list.ptr());
    // The last case has a good handle on the left, so the argument of equals must be checked as
    // well.
    for (auto const& body : std::initializer_list<std::function<void()>>{
             [&] { none.font_for_code_point('A', false, false); },
             [&] { none.first_font(); },
             [&] { some.equals(none); },
         }) {
        EXPECT_TRUE(PathTests::stops_with_panic(body, "Gfx::FontCascadeList pointer must not be null"));
    }
}
