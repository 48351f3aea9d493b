/*
 * Builds font cascades, freezes them and checks which font the frozen list answers for a code
 * point, how that answer is remembered as a token, when two lists count as equal, and how a list
 * takes over a font that finished loading. Most tests take the same path: list_of() or
 * FontCascadeList::create() gives a cascade, frozen() turns it into a frozen list, and look_up()
 * asks it for fonts. The first lookup walks the cascade and may store a token, which carries the
 * generation it was written in; applying an update raises the generation, so earlier tokens stop
 * resolving. Updates go in two steps, a plan made by comparing two lists and then an apply that
 * consumes the plan.
 */
#include "CascadeListFonts.h"
#include "FontconfigProvider.h"
#include "MixedScriptText.h"
#include "PanicExpectation.h"
#include "PendingFontDouble.h"
#include <ZazUri/FFI/FrozenFontList.h>
#include <ZazUri/FFI/ProcessState.h>
#include <ZazUri/FontCascadeList.h>
#include <ZazUri/SecondHalf/font/font_cascade.h>
#include <ZazUri/SecondHalf/font/frozen_font_list.h>
#include <ZazUri/SecondHalf/font/frozen_font_list_update.h>
#include <ZazUri/SecondHalf/font/process_state.h>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

using namespace CascadeListFonts;
using Gfx::Font;
using Gfx::FontCascadeList;
using Gfx::PendingFontState;
using gfx::font::FontCascadeListHandle;
using gfx::font::FontHandle;
using gfx::font::FrozenFontList;
using gfx::font::FrozenFontListRef;
using gfx::font::PendingFontRequest;

namespace {

using Ranges = Vector<Gfx::UnicodeRange>;

// Builds a new frozen list at each call, so two calls on one cascade give two objects with caches
// and generations of their own. Later edits to the cascade call for another build, which is why
// the tests finish their edits before they come here.
FrozenFontListRef frozen(FontCascadeList& list)
{
    return FrozenFontList::build(&list);
}

// Returns the bare address so that tests can compare identity with the shared fonts; it takes no
// reference for the caller. Mind the order of the two flags: the emoji wish comes first, then
// whether the text demanded a presentation.
GfxFont const* look_up(FrozenFontListRef const& list, char32_t code_point, bool wants_emoji = false, bool explicit_presentation = false)
{
    return list->font_for_code_point(code_point, wants_emoji, explicit_presentation).raw_font();
}

// Rebuilds by hand the token layout that the list should store: generation from bit 32, code point
// from bit 11, explicit presentation at bit 10, emoji wish at bit 9, kind from bit 7, index below
// that. For 'A' with an emoji wish, kind 1 and index 0 this gives 0x20800 | 0x200 | 0x80 =
// 0x20A80. An index of 128 or more would run into the kind.
uint64_t code_point_token(uint32_t generation, char32_t code_point, bool wants_emoji, bool explicit_presentation, uint32_t kind, uint32_t index)
{
    // The code point is shifted as a 32-bit value, so just its low 21 bits survive and nothing
    // spills into the generation above.
    return (uint64_t(generation) << 32) | (uint32_t(code_point) << 11) | (explicit_presentation ? 1u << 10 : 0) | (wants_emoji ? 1u << 9 : 0) | (kind << 7)
        | index;
}

// Reads the slot without looking anything up, so it changes no state. Zero means that no cache has
// been made yet or that the slot was never written. The explicit flag plays no part in choosing
// the slot, so callers must compare the whole token to know which question it answers.
uint64_t cached_token(FrozenFontListRef const& list, char32_t code_point, bool wants_emoji)
{
    auto const* cache = list->code_point_cache();
    return cache ? cache->tokens[gfx::font::CodePointFontCache::slot_of(code_point, wants_emoji)].load() : 0;
}

uint64_t id_of(Font& font)
{
    return font.id();
}

}

TEST(FrozenFontList, AsciiAnswersComeFromTheirTokenAndOthersFromTheCodePointCache)
{
    // The braces hold the ordinary entries in cascade order; the second argument is the last
    // resort, used when no entry answers.
    auto list = list_of({&noto_sans()}, &dejavu_sans());
    auto const frozen_list = frozen(*list);

    EXPECT_EQ(look_up(frozen_list, 'A'), &noto_sans());
    // Fonts-list index 0, generation 0.
    EXPECT_EQ(frozen_list->ascii_token('A'), 1u);
    // A plain ASCII lookup leaves its answer in the ASCII token alone, so the code point cache
    // does not exist yet. It appears with the first lookup that needs it, and reading it before
    // then has to allow for null.
    EXPECT_EQ(frozen_list->code_point_cache(), nullptr);
    EXPECT_EQ(look_up(frozen_list, 'A'), &noto_sans());
    EXPECT_EQ(frozen_list->resolve_font_token(1)->raw_font(), &noto_sans());
    // ASCII tokens are the font index plus one, which keeps 0 free to mean that nothing is stored.
    // Index 0 therefore reads as 1, and 0 must not resolve to a font.
    EXPECT_FALSE(frozen_list->resolve_font_token(0).has_value());
    // The low half names a font that exists, but the upper half says generation 1 while the list
    // is still at 0, so the token is refused.
    EXPECT_FALSE(frozen_list->resolve_font_token(uint64_t(1) << 32 | 1).has_value());

    // Past ASCII or with a presentation, the code point cache: its slot
    // turns on the emoji wish, and the token names the code point.
    EXPECT_EQ(look_up(frozen_list, 'A', true), &noto_sans());
    EXPECT_EQ(cached_token(frozen_list, 'A', true), code_point_token(0, 'A', true, false, 1, 0));
    // The emoji wish flips bit 8 of the slot number: 'A' is 0x41, so its emoji answer sits in slot
    // 0x141 and cannot push out the answer without the wish.
    EXPECT_EQ(frozen_list->code_point_cache()->tokens['A' ^ 256].load(), cached_token(frozen_list, 'A', true));
    EXPECT_EQ(look_up(frozen_list, U'é'), &noto_sans());
    EXPECT_EQ(cached_token(frozen_list, U'é', false), code_point_token(0, U'é', false, false, 1, 0));
    // The last resort is the fonts list's last font.
    EXPECT_EQ(look_up(frozen_list, 0x0627), &dejavu_sans());
    // Index 1 follows the single entry at index 0, so the last resort needs no kind of its own.
    EXPECT_EQ(cached_token(frozen_list, 0x0627, false), code_point_token(0, 0x0627, false, false, 1, 1));
    EXPECT_EQ(look_up(frozen_list, 0x0627), &dejavu_sans());

    // The last resort is left out of both printed counts, and the reference prints as the address
    // of its list.
    std::ostringstream printed;
    printed << *frozen_list << ' ' << frozen_list;
    EXPECT_EQ(printed.str(),
        "FrozenFontList { entries: 1, fallback_entries: 0 } FrozenFontListRef(" + (std::ostringstream() << static_cast<void const*>(frozen_list.ptr())).str()
            + ")");
}

TEST(FrozenFontList, TheTwoPresentationsOfOneCodePointKeepTheirOwnAnswers)
{
    // DejaVu draws U+263A as text, the emoji font as emoji.
    auto list = list_of({&dejavu_sans()}, &noto_sans());
    list->append_fallback_entry(noto_color_emoji());
    auto const frozen_list = frozen(*list);
    // The first pass walks the cascade and the second can meet stored tokens, so both ways must
    // agree. The two lookups with an emoji wish share one slot and overwrite each other in turn;
    // what keeps their answers apart is the explicit bit in the token.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(look_up(frozen_list, 0x263A, false, true), &dejavu_sans());
        EXPECT_EQ(look_up(frozen_list, 0x263A, true, true), &noto_color_emoji());
        EXPECT_EQ(look_up(frozen_list, 0x263A, true, false), &dejavu_sans());
    }
    // The last lookup of the loop was the one without an explicit presentation, so its token is
    // what the shared slot holds now. The mask compares the lower half alone and leaves the
    // generation out.
    EXPECT_EQ(cached_token(frozen_list, 0x263A, true) & 0xFFFFFFFF, code_point_token(0, 0x263A, true, false, 1, 0));
}

TEST(FrozenFontList, ACodePointPastTheLastOneNeitherWritesNorReadsAToken)
{
    // 0x20263A agrees with U+263A in the 21 bits a token keeps.
    auto list = list_of({&dejavu_sans()}, &noto_sans());
    list->append_fallback_entry(noto_color_emoji());
    // 0x20263A is 0x200000 + 0x263A, and bit 21 is lost when a token is put together. Without a
    // range check the token stored for U+263A would also match the larger number and answer it
    // with the emoji font.
    auto const frozen_list = frozen(*list);
    EXPECT_EQ(look_up(frozen_list, 0x263A, true, true), &noto_color_emoji());
    EXPECT_EQ(look_up(frozen_list, 0x20263A, true, true), &noto_sans());
    EXPECT_EQ(look_up(frozen_list, 0x20263A, true, true), &noto_sans());
    EXPECT_EQ(look_up(frozen_list, 0x263A, true, true), &noto_color_emoji());
    // The slot still holds the valid code point's token. Index 1 is the fallback entry: fallback
    // entries follow the ordinary ones in the fonts list, with the last resort behind them.
    EXPECT_EQ(cached_token(frozen_list, 0x263A, true), code_point_token(0, 0x263A, true, true, 1, 1));
}

TEST(FrozenFontList, APendingFontInTheWayIsAskedForOnceAndMayMakeTheAnswerProvisional)
{
    // Both loading states put the pending font in the way of 'A' to 'Z'. They differ in what the
    // text gets meanwhile: a provisional copy of the next font, or that next font itself.
    for (auto const state : {PendingFontState::LoadingProvisional, PendingFontState::LoadingUseFallback}) {
        bool const provisional = state == PendingFontState::LoadingProvisional;
        SCOPED_TRACE(provisional ? "provisional" : "use fallback");
        uint64_t const id = provisional ? 5701 : 5702;
        auto loader = PendingFonts::loader(state);
        auto list = list_of({&noto_sans()}, &dejavu_sans());
        // Index 0 places the pending font ahead of Noto Sans, so a lookup in its ranges meets it
        // before any font that could answer.
        list->insert_pending_font(0, PendingFonts::create(id, loader, Ranges {{'A', 'Z'}}));
        auto const frozen_list = frozen(*list);
        ASSERT_TRUE(FrozenFontList::has_pending_fonts(frozen_list->entries()));
        (void)gfx::font::take_pending_font_requests();
        // Requests left over from earlier work were just drained and the loader's counter is noted
        // here, so the checks below see what these lookups cause and nothing else.
        int const loads_before = loader->request_loads;

        auto const first = frozen_list->font_for_code_point('A', false, false);
        // The lookup queues the font's id instead of starting the load. Taking the requests also
        // empties the queue, so a later take shows just what was added since.
        EXPECT_EQ(gfx::font::take_pending_font_requests(), (ak::Vector<PendingFontRequest> {{id, GFX_PROCESS_STATE_REQUEST}}));
        // 'B' meets the same pending font as 'A' but must not queue it a second time.
        auto const second = frozen_list->font_for_code_point('B', false, false);
        auto const third = frozen_list->font_for_code_point(U'é', true, true);
        EXPECT_TRUE(gfx::font::take_pending_font_requests().empty());
        // Never from another thread into the pending font itself.
        EXPECT_EQ(loader->request_loads, loads_before);

        // Outside the pending font's ranges nothing is in the way.
        EXPECT_EQ(look_up(frozen_list, 'a'), &noto_sans());
        if (provisional) {
            // The copy is made once and shared: 'A' and 'B' get the same object. It has an id of
            // its own, so it can be told from Noto Sans although style and size agree.
            EXPECT_EQ(first.raw_font(), second.raw_font());
            EXPECT_NE(first.id().value, id_of(noto_sans()));
            EXPECT_EQ(first.is_same_style_copy(), 1);
            EXPECT_EQ(static_cast<Font const*>(first.raw_font())->point_size(), noto_sans().point_size());
            // U+00E9 is outside the ranges too.
            EXPECT_EQ(third.raw_font(), &noto_sans());
            // A provisional answer leaves no ASCII token, so a later lookup of 'A' cannot be
            // served from one.
            EXPECT_EQ(frozen_list->ascii_token('A'), 0u);
        } else {
            EXPECT_EQ(first.raw_font(), &noto_sans());
            EXPECT_EQ(second.raw_font(), &noto_sans());
        }
    }
}

TEST(FrozenFontList, EntriesRangesDecideCoverage)
{
    auto list = FontCascadeList::create();
    // An empty range set exports as no ranges at all, which covers
    // everything in the frozen list.
    list->append_entry(noto_sans_hebrew(), Ranges {});
    list->append_entry(noto_sans(), Ranges {{0x41, 0x41}, {0x370, 0x3FF}});
    list->set_last_resort_font(dejavu_sans());
    auto const frozen_list = frozen(*list);
    // Asked twice on purpose: a repeated question must give the same font as the first.
    EXPECT_EQ(frozen_list->first_available_font().raw_font(), &noto_sans_hebrew());
    EXPECT_EQ(frozen_list->first_available_font().raw_font(), &noto_sans_hebrew());
    // The two bounds span all ranges of the entry, from the start of the first to the end of the
    // last, and so include the gap between them.
    EXPECT_EQ(frozen_list->entries().entries[1].bound_first, 0x41u);
    EXPECT_EQ(frozen_list->entries().entries[1].bound_last, 0x3FFu);
    EXPECT_EQ(look_up(frozen_list, 0x05D0), &noto_sans_hebrew());
    EXPECT_EQ(look_up(frozen_list, 0x03B1), &noto_sans());
    // U+0100 lies within the bounds 0x41 to 0x3FF but in neither range, so the bounds can rule an
    // entry out but never prove that it covers a code point. The lookup goes on to the last
    // resort.
    EXPECT_EQ(look_up(frozen_list, 0x0100), &dejavu_sans());

    // Without a first entry that covers the space, the last resort.
    auto ranged = FontCascadeList::create();
    ranged->append_entry(noto_sans(), Ranges {{0x41, 0x5A}});
    ranged->set_last_resort_font(dejavu_sans());
    // The space is U+0020, below the entry's range of 0x41 to 0x5A, so the entry is passed over
    // although it has a font.
    EXPECT_EQ(frozen(*ranged)->first_available_font().raw_font(), &dejavu_sans());
}

TEST(FrozenFontList, AsciiFastPath)
{
    auto list = FontCascadeList::create();
    list->append_entry(noto_sans_hebrew(), Ranges {{'0', '9'}});
    list->append_entry(noto_sans());
    auto const frozen_list = frozen(*list);
    // The first entry has a font, so it is the primary one.
    auto const hebrew = frozen_list->ascii_fast_path();
    ASSERT_TRUE(hebrew.font.has_value());
    EXPECT_EQ(hebrew.font->raw_font(), &noto_sans_hebrew());

    auto with_pending = FontCascadeList::create();
    // Pending fonts have no font to offer, so the fast path takes the entry behind this one, but
    // must leave out the digits, which the pending font may still claim.
    with_pending->insert_pending_font(0, PendingFonts::create(5703, PendingFonts::loader(), Ranges {{'0', '9'}}));
    with_pending->append_entry(noto_sans());
    auto const pending_list = frozen(*with_pending);
    for (int pass = 0; pass < 2; ++pass) {
        auto const fast_path = pending_list->ascii_fast_path();
        ASSERT_TRUE(fast_path.font.has_value());
        EXPECT_EQ(fast_path.font->raw_font(), &noto_sans());
        for (char32_t code_point = 0; code_point < 128; ++code_point) {
            // A bit may be set just where no earlier entry stands in the way and the font has the
            // glyph; otherwise text on the fast path would skip the normal lookup and get a wrong
            // font or a missing glyph.
            bool const expected = (code_point < '0' || code_point > '9') && FontHandle::from_raw(&noto_sans()).contains_glyph(code_point);
            // Each mask word covers 64 code points: '0' is 48, so bit 48 of word 0, and 'A' is 65,
            // so bit 1 of word 1.
            EXPECT_EQ(((fast_path.mask[code_point / 64] >> (code_point % 64)) & 1) != 0, expected) << uint32_t(code_point);
        }
    }

    // An emoji font in first place turns the fast path off altogether, even though a text font
    // follows it. The mask must then be empty too.
    auto emoji_first = list_of({&noto_color_emoji(), &noto_sans()});
    auto const none = frozen(*emoji_first)->ascii_fast_path();
    EXPECT_FALSE(none.font.has_value());
    EXPECT_EQ(none.mask, (std::array<uint64_t, 2> {}));
}

TEST(FrozenFontList, StopsWhereThereIsNoFont)
{
    for (auto const& [body, message] : std::initializer_list<std::pair<std::function<void()>, char const*>> {
             {[] { FrozenFontList::empty()->font_for_code_point('A', false, false); }, "frozen font cascade has no font for U+0041"},
             {[] { FrozenFontList::empty()->font_for_code_point(0x1F600, true, true); }, "frozen font cascade has no font for U+1F600"},
             {[] { FrozenFontList::empty()->font_for_code_point(0x7, false, false); }, "frozen font cascade has no font for U+0007"},
             {[] { FrozenFontList::empty()->first_available_font(); }, "a published font cascade has a first available font"},
             {[] { gfx_frozen_font_list_font_for_code_point(nullptr, 'A', 0, 0); }, "FrozenFontList pointer must not be null"},
             {[] { gfx_frozen_font_list_create(nullptr); }, "Gfx::FontCascadeList pointer must not be null"},
             {[] { gfx_frozen_font_lists_equal(FrozenFontList::empty().leak_raw(), nullptr); }, "frozen font lists must not be null"},
             {[] {
                  // No last resort is given here, so a code point that Noto Sans lacks has nothing
                  // left to fall back on.
                  auto list = list_of({&noto_sans()});
                  frozen(*list)->font_for_code_point(0x0627, false, false);
              },
                 "frozen font cascade has no font for U+0627"},
         }) {
        EXPECT_TRUE(PathTests::stops_with_panic(body, message)) << message;
    }
    // Unlike the calls above, giving back a null list is allowed and does nothing.
    gfx_frozen_font_list_unref(nullptr);
}

TEST(FrozenFontList, FlatEntriesAndTheCascadeListsFrozenList)
{
    auto list = list_of({&noto_sans()}, &dejavu_sans());
    FontCascadeListHandle const handle(list.ptr());
    // Freezing is not done on demand: until a frozen list is attached, the handle reports none,
    // and callers have to handle that.
    EXPECT_FALSE(handle.frozen_list().has_value());
    list->attach_frozen_list(gfx_frozen_font_list_create(list.ptr()));
    auto const frozen_list = handle.frozen_list();
    ASSERT_TRUE(frozen_list.has_value());
    // The handle and the C function must hand out the very same object, not two lists that are
    // merely equal, since tokens and generation live in the object.
    EXPECT_EQ(frozen_list->ptr(), reinterpret_cast<FrozenFontList*>(gfx_font_cascade_list_frozen_list(list.ptr())));
    EXPECT_EQ(gfx_frozen_font_list_font_for_code_point(gfx_font_cascade_list_frozen_list(list.ptr()), 0x0627, 0, 0), &dejavu_sans());
    // The handle's reference outlives the cascade list's.
    list = list_of({});
    EXPECT_EQ(look_up(*frozen_list, 'x'), &noto_sans());
}

// Every answer of the frozen list is the cascade list's own, for a cascade
// with text fonts, an emoji fallback font and the system's fallback fonts,
// with the presentations the text asks for and with none.
TEST(FrozenFontList, AnswersAsItsCascadeListDoes)
{
    auto devanagari = open(FontFiles::noto_sans_devanagari);
    auto list = list_of({&noto_sans(), &noto_sans_hebrew(), &noto_sans_arabic(), devanagari.ptr()}, &dejavu_sans());
    list->append_fallback_entry(noto_color_emoji());
    FontFiles::ask_the_system_for_fallback_fonts(*list);
    auto const frozen_list = frozen(*list);

    auto const text = FontFiles::mixed_script_text();
    // The first pass fills the caches and the second is answered from them where a token was
    // stored; both are held against the cascade list.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t index = 0; index < text.size(); ++index) {
            // A following code point, such as a variation selector, can decide the presentation,
            // so it is passed along; the last one in the text has none.
            auto const next = index + 1 < text.size() ? std::optional<char32_t>(text[index + 1]) : std::nullopt;
            auto const asked = gfx::font::code_point_presentation(text[index], next);
            for (auto const presentation : {asked, gfx::font::Presentation {}}) {
                auto const* expected
                    = gfx_font_cascade_list_font_for_code_point(list.ptr(), text[index], presentation.wants_emoji, presentation.explicit_presentation);
                EXPECT_EQ(look_up(frozen_list, text[index], presentation.wants_emoji, presentation.explicit_presentation), expected)
                    << "U+" << std::hex << uint32_t(text[index]) << " pass " << pass;
            }
        }
    }
    // Shows that the text really reached the system's fallback fonts. Without this the comparison
    // could pass without ever having tried that route.
    EXPECT_NE(frozen_list->code_point_cache()->system_fallback_slots[0].get(), nullptr);
}

namespace {

// entries 0 and 1, and a font at 2 that the older list still loads.
NonnullRefPtr<FontCascadeList> loading_at_two(std::shared_ptr<PendingFonts::Loader> loader, uint64_t id = 5710)
{
    auto list = list_of({&noto_sans(), &noto_sans_hebrew()}, &dejavu_sans());
    // The pending font comes after entries 0 and 1, so it is the third entry of the frozen list,
    // and updates name it by index 2.
    list->insert_pending_font(2, PendingFonts::create(id, std::move(loader)));
    return list;
}

// A pending font covers every code point unless told otherwise; the entry
// that takes its place keeps those ranges.
Ranges const every_code_point = {{0, 0x10FFFF}};

// Gives the same cascade as loading_at_two() except that entry 2 holds a font. Keep the two in
// step: an update is possible only while nothing else differs between them.
NonnullRefPtr<FontCascadeList> loaded_at_two(Font& font = noto_sans_arabic())
{
    auto list = list_of({&noto_sans(), &noto_sans_hebrew()}, &dejavu_sans());
    list->append_entry(font, every_code_point);
    return list;
}

}

TEST(FrozenFontListEquality, ComparesWhatDescribesTheCascade)
{
    auto list = list_of({&noto_sans(), &noto_sans_hebrew()}, &dejavu_sans());
    list->append_fallback_entry(noto_color_emoji());
    auto const one = frozen(*list);
    EXPECT_TRUE(gfx::font::frozen_font_lists_equal(*one, *one));
    // Two separate builds of one cascade are equal, so contents are compared and not addresses.
    EXPECT_TRUE(gfx::font::frozen_font_lists_equal(*one, *frozen(*list)));

    // A case edits two cascades that start out alike, one through base and the other through
    // changed, and states whether their frozen lists should still be equal.
    struct Case {
        char const* name;
        std::function<void(FontCascadeList&)> base;
        std::function<void(FontCascadeList&)> changed;
        bool equal;
    };
    auto const nothing = [](FontCascadeList&) { };
    // The size of system fallback fonts is compared as a number, so a NaN size never equals itself
    // and such lists always differ. Fallback styles, by contrast, do not count while system
    // fallback is off.
    auto const sized = [](float size) {
        return [size](FontCascadeList& list) { FontFiles::ask_the_system_for_fallback_fonts(list, size); };
    };
    for (auto const& [name, base_change, change, equal] : std::initializer_list<Case> {
             {"system fallback on both, sizes differ", sized(12), sized(13), false},
             {"system fallback on both, same size", sized(12), sized(12), true},
             {"system fallback on both, a NaN size", sized(NAN), sized(NAN), false},
             {"system fallback on one", nothing, sized(12), false},
             {"fallback styles differ without system fallback", nothing, [](FontCascadeList& list) { list.set_fallback_style({30, {}}); }, true},
             {"another last resort", nothing, [](FontCascadeList& list) { list.set_last_resort_font(noto_sans()); }, false},
             {"one fallback entry more", nothing, [](FontCascadeList& list) { list.append_fallback_entry(dejavu_sans()); }, false},
             {"one entry more", nothing, [](FontCascadeList& list) { list.append_entry(dejavu_sans()); }, false},
         }) {
        // Both cascades are built anew for each case because the edits change them in place.
        auto base = list_of({&noto_sans(), &noto_sans_hebrew()}, &dejavu_sans());
        base->append_fallback_entry(noto_color_emoji());
        auto changed = list_of({&noto_sans(), &noto_sans_hebrew()}, &dejavu_sans());
        changed->append_fallback_entry(noto_color_emoji());
        base_change(*base);
        change(*changed);
        EXPECT_EQ(gfx::font::frozen_font_lists_equal(*frozen(*base), *frozen(*changed)), equal) << name;
    }

    // Ranges count, pair by pair.
    auto ranged = FontCascadeList::create();
    ranged->append_entry(noto_sans(), Ranges {{0x20, 0x7E}});
    auto other_ranges = FontCascadeList::create();
    other_ranges->append_entry(noto_sans(), Ranges {{0x20, 0x7F}});
    auto const raw = [](FrozenFontListRef const& list) { return reinterpret_cast<GfxFrozenFontList const*>(list.ptr()); };
    auto const one_range = frozen(*ranged);
    // The second list is a temporary that lives to the end of the full expression, which is long
    // enough for the raw pointer taken from it.
    EXPECT_FALSE(gfx_frozen_font_lists_equal(raw(one_range), raw(frozen(*other_ranges))));
    EXPECT_TRUE(gfx_frozen_font_lists_equal(raw(one_range), raw(frozen(*ranged))));
}

TEST(FrozenFontListEquality, PendingEntries)
{
    // A loader that has its font from the start, so the entry is pending in the cascade while its
    // font can already be exported.
    auto const with_font = [] {
        auto loader = PendingFonts::loader();
        loader->font = noto_sans();
        return loader;
    };
    // One pending font shared by both lists of the second case, so that the waiting entries cannot
    // be what makes them differ.
    auto const waiting = PendingFonts::create(5720, PendingFonts::loader());
    struct Case {
        char const* name;
        std::function<void(FontCascadeList&)> a;
        std::function<void(FontCascadeList&)> b;
        bool equal;
    };
    // Waiting entries are matched by load token, and by id when both tokens are 0. Ids 5722 and
    // 5723 are therefore equal when both carry token 7, while id 5722 with token 7 differs from id
    // 5722 with token 0. The state counts as well.
    for (auto const& [name, a, b, equal] : std::initializer_list<Case> {
             {"the same exported font, settled in one and pending in the other",
                 [&](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5721, with_font())); },
                 [](FontCascadeList& list) { list.append_entry(noto_sans(), every_code_point); }, true},
             {"the same after an equal waiting entry",
                 [&](FontCascadeList& list) {
                     list.insert_pending_font(0, waiting);
                     list.insert_pending_font(0, PendingFonts::create(5721, with_font()));
                 },
                 [&](FontCascadeList& list) {
                     list.insert_pending_font(0, waiting);
                     list.append_entry(noto_sans(), every_code_point);
                 },
                 false},
             {"waiting entries with load tokens 0 compare by id",
                 [](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5722, PendingFonts::loader())); },
                 [](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5722, PendingFonts::loader())); }, true},
             {"waiting entries with other ids",
                 [](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5722, PendingFonts::loader())); },
                 [](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5723, PendingFonts::loader())); }, false},
             {"a load token of 7 against 0",
                 [](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5722, PendingFonts::loader(), {{0, 0x10FFFF}}, 7)); },
                 [](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5722, PendingFonts::loader())); }, false},
             {"equal load tokens, other ids",
                 [](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5722, PendingFonts::loader(), {{0, 0x10FFFF}}, 7)); },
                 [](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5723, PendingFonts::loader(), {{0, 0x10FFFF}}, 7)); }, true},
             {"waiting in other states",
                 [](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5722, PendingFonts::loader())); },
                 [](FontCascadeList& list) {
                     // The id is the same as on the other side, so the loading state is the sole
                     // difference.
                     list.insert_pending_font(0, PendingFonts::create(5722, PendingFonts::loader(PendingFontState::LoadingProvisional)));
                 },
                 false},
             {"waiting against settled", [](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5722, PendingFonts::loader())); },
                 [](FontCascadeList& list) { list.insert_pending_font(0, PendingFonts::create(5722, PendingFonts::loader(PendingFontState::Unavailable))); },
                 false},
         }) {
        auto list_a = list_of({}, &dejavu_sans());
        auto list_b = list_of({}, &dejavu_sans());
        a(*list_a);
        b(*list_b);
        EXPECT_EQ(gfx::font::frozen_font_lists_equal(*frozen(*list_a), *frozen(*list_b)), equal) << name;
    }
}

TEST(FrozenFontListUpdate, TakesOverTheLoadedFontInPlace)
{
    auto older = frozen(*loading_at_two(PendingFonts::loader()));
    auto const newer = frozen(*loaded_at_two());
    EXPECT_FALSE(gfx::font::frozen_font_lists_equal(*older, *newer));

    // Tokens of the old generation, the first font's among them.
    EXPECT_EQ(look_up(older, 0x0627), &dejavu_sans());
    // These lookups fill the older list's ASCII token and code point cache before the update, so
    // the test can show that stale answers are not used afterwards.
    EXPECT_EQ(look_up(older, ' '), &noto_sans());
    EXPECT_EQ(older->first_available_font().raw_font(), &noto_sans());
    EXPECT_NE(older->ascii_token(' '), 0u);

    // Planning collects entry numbers paired with the fonts that arrived for them, here one pair
    // for entry 2, and leaves the older list as it was. The change comes with apply(), which
    // consumes the plan.
    auto update = FrozenFontList::update_towards(*older, *newer);
    ASSERT_TRUE(update.has_value());
    ASSERT_EQ(update->fonts().size(), 1u);
    EXPECT_EQ(update->fonts()[0].first, 2u);
    EXPECT_EQ(update->fonts()[0].second.raw_font(), &noto_sans_arabic());
    std::move(*update).apply();

    EXPECT_EQ(older->generation(), 1u);
    EXPECT_TRUE(gfx::font::frozen_font_lists_equal(*older, *newer));
    EXPECT_FALSE(FrozenFontList::has_pending_fonts(older->entries()));
    // A token from before the update has 0 in its upper half while the list is now at generation
    // 1, so it no longer resolves. That forces a new walk, which may find the loaded font.
    EXPECT_FALSE(older->resolve_font_token(older->ascii_token(' ')).has_value());
    // The walk runs again and finds the loaded font; its token names the
    // entry.
    EXPECT_EQ(look_up(older, 0x0627), &noto_sans_arabic());
    EXPECT_EQ(look_up(older, 0x0627), &noto_sans_arabic());
    // Kind 2 counts by entry, not by position in the fonts list. With generation 1 the lower half
    // is 0x313800 | 0x100 | 2 = 0x313902.
    EXPECT_EQ(cached_token(older, 0x0627, false), code_point_token(1, 0x0627, false, false, 2, 2));
    EXPECT_EQ(look_up(older, ' '), &noto_sans());
    EXPECT_EQ(older->ascii_token(' ') >> 32, 1u);
    // An older list equal already has nothing to take over.
    EXPECT_FALSE(FrozenFontList::update_towards(*older, *newer).has_value());
}

TEST(FrozenFontListUpdate, AnythingElseThatDiffersMeansNoUpdate)
{
    auto const older = frozen(*loading_at_two(PendingFonts::loader()));
    auto another_first = list_of({&dejavu_sans(), &noto_sans_hebrew()}, &dejavu_sans());
    another_first->append_entry(noto_sans_arabic(), every_code_point);
    auto one_fallback_more = loaded_at_two();
    one_fallback_more->append_fallback_entry(noto_color_emoji());
    auto one_entry_more = loaded_at_two();
    one_entry_more->append_entry(dejavu_sans());
    // Built with the same default id as the older list, so the two are equal and there is nothing
    // to take over.
    auto still_loading = loading_at_two(PendingFonts::loader());
    // The four cover a changed settled font, a longer fallback list, an additional entry and no
    // change at all. Taking over a font in place cannot account for the first three, so planning
    // must decline.
    for (auto* newer : {another_first.ptr(), one_fallback_more.ptr(), one_entry_more.ptr(), still_loading.ptr()})
        EXPECT_FALSE(FrozenFontList::update_towards(*older, *frozen(*newer)).has_value());
}

TEST(FrozenFontListUpdate, ACellWrittenMeanwhileKeepsItsFirstFont)
{
    auto const older = frozen(*loading_at_two(PendingFonts::loader()));
    // Both plans are made while entry 2 is still empty, so both are valid when made and compete
    // for the same cell. The newer lists are temporaries gone before apply() runs, so a plan
    // cannot lean on them.
    auto first = FrozenFontList::update_towards(*older, *frozen(*loaded_at_two(noto_sans_arabic())));
    auto second = FrozenFontList::update_towards(*older, *frozen(*loaded_at_two(dejavu_sans())));
    ASSERT_TRUE(first.has_value() && second.has_value());
    std::move(*first).apply();
    std::move(*second).apply();
    EXPECT_EQ(older->entries().entries[2].loaded_font.get()->raw_font(), &noto_sans_arabic());
    // The second apply() leaves the font alone but still raises the generation, so the number
    // counts applied updates and not fonts taken over.
    EXPECT_EQ(older->generation(), 2u);
    EXPECT_EQ(look_up(older, 0x0627), &noto_sans_arabic());
}

TEST(FrozenFontListUpdate, BetweenTheFrozenListsOfTwoCascadeLists)
{
    // The test keeps its own share of the loader so that it can deliver the font later, after the
    // cascade has been frozen.
    auto loader = PendingFonts::loader();
    auto older = loading_at_two(loader);
    auto newer = loaded_at_two();
    FontCascadeListHandle const older_handle(older.ptr());
    FontCascadeListHandle const newer_handle(newer.ptr());
    // Both cascades need a frozen list before an update can be considered; attaching one at a time
    // shows that either missing one is enough to refuse.
    EXPECT_FALSE(gfx::font::can_update_frozen_font_list(older_handle, newer_handle));
    older->attach_frozen_list(gfx_frozen_font_list_create(older.ptr()));
    EXPECT_FALSE(gfx::font::can_update_frozen_font_list(older_handle, newer_handle));
    newer->attach_frozen_list(gfx_frozen_font_list_create(newer.ptr()));
    EXPECT_FALSE(older_handle.equals(newer_handle));

    // The frozen lists differ only in the font at 2, but the older cascade
    // list does not have that font yet.
    EXPECT_FALSE(gfx::font::can_update_frozen_font_list(older_handle, newer_handle));
    // Delivering the font changes what the older cascade list has, while its frozen list stays
    // unaware until an update is applied.
    loader->font = noto_sans_arabic();
    EXPECT_TRUE(gfx::font::can_update_frozen_font_list(older_handle, newer_handle));

    auto update = gfx::font::plan_frozen_font_list_update(older_handle, newer_handle);
    ASSERT_TRUE(update.has_value());
    auto const older_frozen = *older_handle.frozen_list();
    // The plan exists but has not been applied, so the older frozen list still answers with the
    // last resort.
    EXPECT_EQ(look_up(older_frozen, 0x0627), &dejavu_sans());
    std::move(*update).apply();
    EXPECT_EQ(look_up(older_frozen, 0x0627), &noto_sans_arabic());
    // The handles now compare equal although they stand for different cascade lists, because the
    // older frozen list was brought level in place.
    EXPECT_TRUE(older_handle.equals(newer_handle));
}
