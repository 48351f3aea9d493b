/*
 * Exports cascade lists through the C handle and compares the records that come out with what each
 * list was built from. export_of turns a list into plain vectors, and shown cuts the records down
 * to the two fields that tell their order. The header has to be read before the entries, since its
 * counts size the buffers. The tests check placement, pending states, range indices, the header's
 * style and the null checks.
 */
#include "CascadeListFonts.h"
#include "PendingFontDouble.h"
#include <ExpectFailure.h>
#include <ZazUri/FFI/FontCascadeList.h>
#include <ZazUri/FontCascadeList.h>
#include <gtest/gtest.h>
#include <vector>

using namespace CascadeListFonts;
using Gfx::Font;
using Gfx::FontCascadeList;
using Gfx::PendingFontState;
using TestSupport::stops_verifying;

namespace {

using Ranges = Vector<Gfx::UnicodeRange>;

// What the second half reads of an export, in its three calls.
struct Exported {
    FontCascadeListExportHeader header{};
    std::vector<FontCascadeListExportEntry> entries;
    // Ranges of all entries lie in this one array; a record finds its own through
    // first_range_index and range_count.
    std::vector<GfxUnicodeRange> entry_ranges;
    std::vector<FontCascadeListExportEntry> fallback_entries;
    std::vector<GfxUnicodeRange> fallback_ranges;
};

Exported export_of(FontCascadeList& list)
{
    Exported exported;
    auto* handle = gfx_font_cascade_list_create_handle(&list);
    gfx_font_cascade_list_handle_header(handle, &exported.header);
    // The entry calls are given no buffer sizes, so each buffer must already hold as many elements
    // as the header counts.
    exported.entries.resize(exported.header.entry_count);
    exported.entry_ranges.resize(exported.header.entry_range_count);
    exported.fallback_entries.resize(exported.header.fallback_entry_count);
    exported.fallback_ranges.resize(exported.header.fallback_entry_range_count);
    gfx_font_cascade_list_handle_entries(handle, GFX_FONT_CASCADE_LIST_ENTRIES, exported.entries.data(), exported.entry_ranges.data());
    gfx_font_cascade_list_handle_entries(handle, GFX_FONT_CASCADE_LIST_FALLBACK_ENTRIES, exported.fallback_entries.data(), exported.fallback_ranges.data());
    gfx_font_cascade_list_handle_destroy(handle);
    return exported;
}

// The font of each record, or the pending id of one without a font.
struct Shown {
    Font const* font;
    uint64_t pending_id;

    bool operator==(Shown const&) const = default;
};

std::ostream& operator<<(std::ostream& stream, Shown const& shown)
{
    return stream << "{font " << shown.font << ", pending " << shown.pending_id << '}';
}

std::vector<Shown> shown(std::vector<FontCascadeListExportEntry> const& records)
{
    std::vector<Shown> result;
    for (auto const& record : records)
        result.push_back({record.font, record.pending_id});
    return result;
}

NonnullRefPtr<FontCascadeList> two_entries()
{
    auto list = FontCascadeList::create();
    list->append_entry(noto_sans());
    list->append_entry(dejavu_sans());
    return list;
}

}

TEST(FontCascadeListExport, PlacesPendingFontsBeforeTheEntryAtTheirPosition)
{
    Font const* a = &noto_sans();
    Font const* b = &dejavu_sans();
    struct Case {
        char const* name;
        std::vector<size_t> positions;
        std::vector<Shown> expected;
    };
    // A position counts entries only. With {0, 2}, 400 comes before a, and 401 comes after b
    // because 2 is the number of entries. With {1, 1} both go between a and b: the second
    // insertion still uses 1, so pending fonts already inserted do not shift positions.
    Case const cases[] = {
        {"at 0 and at the end", {0, 2}, {{nullptr, 400}, {a, 0}, {b, 0}, {nullptr, 401}}},
        {"between", {1}, {{a, 0}, {nullptr, 400}, {b, 0}}},
        {"two at one place keep their order", {1, 1}, {{a, 0}, {nullptr, 400}, {nullptr, 401}, {b, 0}}},
        {"none", {}, {{a, 0}, {b, 0}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = two_entries();
        for (size_t i = 0; i < c.positions.size(); ++i)
            list->insert_pending_font(c.positions[i], PendingFonts::create(400 + i, PendingFonts::loader()));
        EXPECT_EQ(shown(export_of(*list).entries), c.expected);
    }

    auto empty = FontCascadeList::create();
    empty->insert_pending_font(0, PendingFonts::create(402, PendingFonts::loader()));
    EXPECT_EQ(shown(export_of(*empty).entries), (std::vector<Shown>{{nullptr, 402}}));
}

TEST(FontCascadeListExport, RecordsCarryTheStateOfEachKind)
{
    auto provisional = PendingFonts::loader(PendingFontState::LoadingProvisional);
    auto loaded = PendingFonts::loader();
    // A loader that already has its font gives a record with the font and also the pending id and
    // token, as 411 shows below.
    loaded->font = noto_sans_arabic();
    auto peeked_away = PendingFonts::loader(PendingFontState::LoadingProvisional);
    // The peeked state wins over the loader's own: this one is left out of the export although its
    // state is loading, while peeked below is exported as 414 although its own state is
    // unavailable.
    peeked_away->peeked_state = PendingFontState::Unavailable;
    auto unavailable = PendingFonts::loader(PendingFontState::Unavailable);
    auto peeked = PendingFonts::loader(PendingFontState::Unavailable);
    peeked->peeked_state = PendingFontState::LoadingUseFallback;

    auto list = two_entries();
    // Five pending fonts and two entries would make seven records; 412 and 413 turn out
    // unavailable and are dropped, which leaves five.
    list->insert_pending_font(0, PendingFonts::create(410, provisional, {{0x41, 0x5A}}, 77));
    list->insert_pending_font(1, PendingFonts::create(411, loaded, {{0x600, 0x6FF}}, 78));
    list->insert_pending_font(1, PendingFonts::create(412, peeked_away));
    list->insert_pending_font(2, PendingFonts::create(413, unavailable));
    list->insert_pending_font(2, PendingFonts::create(414, peeked));
    auto const exported = export_of(*list);

    struct Record {
        Font const* font;
        uint64_t range_count;
        uint64_t pending_id;
        uint8_t state;
        uint64_t load_token;
    };
    // 414 is created without ranges here, yet its record counts one, while the plain entries count
    // none. Plain entries also carry the use-fallback state, so here the pending id tells the
    // kinds apart.
    Record const expected[] = {
        {nullptr, 1, 410, GFX_PENDING_FONT_LOADING_PROVISIONAL, 77},
        {&noto_sans(), 0, 0, GFX_PENDING_FONT_LOADING_USE_FALLBACK, 0},
        {&noto_sans_arabic(), 1, 411, GFX_PENDING_FONT_LOADING_USE_FALLBACK, 78},
        {&dejavu_sans(), 0, 0, GFX_PENDING_FONT_LOADING_USE_FALLBACK, 0},
        {nullptr, 1, 414, GFX_PENDING_FONT_LOADING_USE_FALLBACK, 0},
    };
    ASSERT_EQ(exported.entries.size(), std::size(expected));
    for (size_t i = 0; i < exported.entries.size(); ++i) {
        SCOPED_TRACE(i);
        auto const& record = exported.entries[i];
        EXPECT_EQ(record.font, expected[i].font);
        EXPECT_EQ(record.range_count, expected[i].range_count);
        EXPECT_EQ(record.pending_id, expected[i].pending_id);
        EXPECT_EQ(record.state, expected[i].state);
        EXPECT_EQ(record.load_token, expected[i].load_token);
    }
    // A peek answers without asking for a load.
    EXPECT_EQ(peeked_away->request_loads, 0);
    // One peek for the whole export, though it is read in three calls.
    EXPECT_EQ(peeked_away->peeks, 1);
    EXPECT_EQ(peeked->request_loads, 0);
    // This loader had no peeked state set, and the export asked it for a load once.
    EXPECT_EQ(unavailable->request_loads, 1);
}

TEST(FontCascadeListExport, CopiesRangesAfterOneAnotherWithEachRecordsFirstIndex)
{
    auto list = FontCascadeList::create();
    list->append_entry(noto_sans_arabic(), Ranges{{0x600, 0x6FF}, {0x750, 0x77F}});
    list->append_entry(noto_sans());
    list->append_entry(noto_sans_hebrew(), Ranges{{0x590, 0x5FF}, {0xFB1D, 0xFB4F}, {0x20AA, 0x20AA}});
    list->append_entry(dejavu_sans(), Ranges{});
    // Position 2 puts it between noto_sans and noto_sans_hebrew, so its range is copied third.
    list->insert_pending_font(2, PendingFonts::create(420, PendingFonts::loader(), {{0x900, 0x97F}}));
    list->append_fallback_entry(noto_color_emoji(), Ranges{{0x1F300, 0x1FAFF}});
    list->append_fallback_entry(dejavu_sans());

    auto const exported = export_of(*list);
    EXPECT_EQ(exported.header.entry_count, 5u);
    EXPECT_EQ(exported.header.entry_range_count, 6u);
    EXPECT_EQ(exported.header.fallback_entry_count, 2u);
    EXPECT_EQ(exported.header.fallback_entry_range_count, 1u);

    std::vector<uint64_t> first_indices;
    for (auto const& record : exported.entries)
        first_indices.push_back(record.first_range_index);
    // The range counts are 2, 0, 1, 3 and 0, and each index is the sum of the counts before it. A
    // record without ranges still gets an index: the last one has 6, one past the final range, so
    // range_count must be checked before reading.
    EXPECT_EQ(first_indices, (std::vector<uint64_t>{0, 2, 2, 3, 6}));
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (auto const& range : exported.entry_ranges)
        ranges.emplace_back(range.first, range.last);
    EXPECT_EQ(ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{0x600, 0x6FF}, {0x750, 0x77F}, {0x900, 0x97F}, {0x590, 0x5FF}, {0xFB1D, 0xFB4F}, {0x20AA, 0x20AA}}));
    EXPECT_EQ(exported.fallback_entries[0].first_range_index, 0u);
    EXPECT_EQ(exported.fallback_entries[1].first_range_index, 1u);
    EXPECT_EQ(exported.fallback_ranges[0].first, 0x1F300u);
}

TEST(FontCascadeListExport, HeaderCarriesTheStyleOnlyWithASystemFallback)
{
    auto list = two_entries();
    list->set_last_resort_font(noto_sans_hebrew());
    // The style is set before there is a system fallback, so the zeros below show that it is held
    // back, not missing.
    list->set_fallback_style({13.5f, {700, 3, 2}});
    auto const without = export_of(*list).header;
    EXPECT_EQ(without.has_system_fallback, 0);
    EXPECT_EQ(without.point_size, 0.f);
    EXPECT_EQ(without.weight, 0);
    EXPECT_EQ(without.width, 0);
    EXPECT_EQ(without.slope, 0);
    EXPECT_EQ(without.last_resort_font, &noto_sans_hebrew());

    // The callback finds no font; that it is set is enough to export the style given earlier.
    list->set_system_fallback([](uint32_t, bool, Gfx::FallbackFontStyle const&) { return RefPtr<Font>(); });
    auto const with = export_of(*list).header;
    EXPECT_EQ(with.has_system_fallback, 1);
    EXPECT_EQ(with.point_size, 13.5f);
    EXPECT_EQ(with.weight, 700);
    EXPECT_EQ(with.width, 3);
    EXPECT_EQ(with.slope, 2);

    EXPECT_EQ(export_of(*FontCascadeList::create()).header.last_resort_font, nullptr);
}

TEST(FontCascadeListExport, NullArgumentsStop)
{
    std::string const file = "Libraries/ZazUri/FontCascadeList.cpp";
    EXPECT_TRUE(stops_verifying([] { gfx_font_cascade_list_create_handle(nullptr); }, "list", file));
    EXPECT_TRUE(stops_verifying(
        [] {
            FontCascadeListExportHeader header;
            gfx_font_cascade_list_handle_header(nullptr, &header);
        },
        "handle", file));
    // A real handle leaves out_header as the only null. The temporary list lives to the end of the
    // full expression, so it outlives both calls.
    EXPECT_TRUE(stops_verifying([] { gfx_font_cascade_list_handle_header(gfx_font_cascade_list_create_handle(two_entries().ptr()), nullptr); }, "out_header", file));
    EXPECT_TRUE(stops_verifying([] { gfx_font_cascade_list_handle_entries(nullptr, 0, nullptr, nullptr); }, "handle", file));
    // Unlike the calls above, destroying a null handle must return normally.
    gfx_font_cascade_list_handle_destroy(nullptr);
}
