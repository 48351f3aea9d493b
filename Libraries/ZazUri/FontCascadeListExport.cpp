/*
 * Takes a flat snapshot of a FontCascadeList that can be copied across the C interface. The
 * constructor merges entries and pending fonts into one sequence in the order the list searches
 * them, header() reports the counts, and copy_records() writes the records and their ranges into
 * the caller's buffers. Until they are copied, records point at fonts and ranges they do not own,
 * so the list's contents must outlive the snapshot's use.
 */
#include <AK/Assertions.h>
#include <ZazUri/FontCascadeListExport.h>
#include <string.h>

// The records' layout is what the two halves agree on.
static_assert(sizeof(FontCascadeListExportEntry) == 48);
// The pointer and the index share the same eight bytes: a record holds ranges inside the snapshot
// and first_range_index once it is copied out.
static_assert(offsetof(FontCascadeListExportEntry, ranges) == 8 && offsetof(FontCascadeListExportEntry, first_range_index) == 8);
static_assert(offsetof(FontCascadeListExportEntry, range_count) == 16 && offsetof(FontCascadeListExportEntry, pending_id) == 24);
static_assert(offsetof(FontCascadeListExportEntry, state) == 32 && offsetof(FontCascadeListExportEntry, load_token) == 40);
// A size of 50 means the struct is packed; with natural alignment its eight-byte fields would
// round it up to 56.
static_assert(sizeof(FontCascadeListExportHeader) == 50);
static_assert(offsetof(FontCascadeListExportHeader, last_resort_font) == 32 && offsetof(FontCascadeListExportHeader, point_size) == 40);
static_assert(offsetof(FontCascadeListExportHeader, weight) == 44 && offsetof(FontCascadeListExportHeader, width) == 46);
static_assert(offsetof(FontCascadeListExportHeader, slope) == 48 && offsetof(FontCascadeListExportHeader, has_system_fallback) == 49);
static_assert(sizeof(GfxUnicodeRange) == 8);

namespace Gfx {

namespace {

    using Record = FontCascadeListExportEntry;

    constexpr u8 ordinary_entry_state = GFX_PENDING_FONT_LOADING_USE_FALLBACK;

    // An entry without a range set keeps a null pointer and a count of 0. The pending id and load
    // token also stay 0.
    Record record_of(FontCascadeList::Entry const& entry)
    {
        Record record{};
        record.font = entry.font.ptr();
        if (entry.ranges.has_value()) {
            record.ranges = entry.ranges->ranges().data();
            record.range_count = entry.ranges->ranges().size();
        }
        record.state = ordinary_entry_state;
        return record;
    }

    void append_pending_font(Vector<Record>& records, PendingFont& pending_font)
    {
        // The state is only peeked at, whereas a lookup calls request_load. Unavailable fonts get
        // no record, just as the search passes them over.
        auto const state = pending_font.peek_state();
        if (state == PendingFontState::Unavailable)
            return;
        Record record{};
        // May be null while the font is still loading.
        record.font = pending_font.loaded_font();
        record.ranges = pending_font.ranges().ranges().data();
        record.range_count = pending_font.ranges().ranges().size();
        record.pending_id = pending_font.id();
        record.state = static_cast<u8>(state);
        record.load_token = pending_font.load_token();
        records.append(record);
    }

    u64 range_total(Vector<Record> const& records)
    {
        u64 total = 0;
        for (auto const& record : records)
            total += record.range_count;
        return total;
    }

}

FontCascadeListExport::FontCascadeListExport(FontCascadeList& list)
{
    // The pending fonts' callbacks run in between, so sizes are read again on
    // every step.
    auto const& pending_fonts = list.pending_fonts();
    // An upper bound, since unavailable pending fonts add no record.
    entries.ensure_capacity(list.entries().size() + pending_fonts.size());
    size_t next_pending = 0;
    // Follows the order of FontCascadeList::walk_entries: entries A and B with a pending font P at
    // position 1 give A, P, B. The extra last step picks up pending fonts behind the final entry.
    for (size_t index = 0; index <= list.entries().size(); ++index) {
        for (; next_pending < pending_fonts.size() && pending_fonts[next_pending].position <= index; ++next_pending) {
            NonnullRefPtr const pending_font = pending_fonts[next_pending].pending_font;
            append_pending_font(entries, *pending_font);
        }
        if (index < list.entries().size())
            entries.append(record_of(list.entries()[index]));
    }

    fallback_entries.ensure_capacity(list.fallback_entries().size());
    for (auto const& entry : list.fallback_entries())
        fallback_entries.append(record_of(entry));

    last_resort_font = list.last_resort_font();
    has_system_fallback = list.has_system_fallback();
    // Without a system fallback, style keeps its initial value, and header() reports that.
    if (has_system_fallback)
        style = list.fallback_style();
}

FontCascadeListExportHeader FontCascadeListExport::header() const
{
    FontCascadeListExportHeader header{};
    header.entry_count = entries.size();
    header.entry_range_count = range_total(entries);
    header.fallback_entry_count = fallback_entries.size();
    header.fallback_entry_range_count = range_total(fallback_entries);
    header.last_resort_font = last_resort_font;
    header.point_size = style.point_size;
    header.weight = style.style.weight;
    header.width = style.style.width;
    header.slope = style.style.slope;
    header.has_system_fallback = has_system_fallback ? 1 : 0;
    return header;
}

// Packs the ranges of all records one after another. Range counts of 2, 0 and 3 give first indices
// 0, 2 and 2, and out_ranges needs room for 5.
void FontCascadeListExport::copy_records(Vector<Record> const& records, Record* out_entries, GfxUnicodeRange* out_ranges)
{
    VERIFY(out_entries || records.is_empty());
    VERIFY(out_ranges || range_total(records) == 0);
    u64 next_range = 0;
    for (size_t index = 0; index < records.size(); ++index) {
        // Works on a copy, so the snapshot keeps its pointers and can be copied out again.
        auto record = records[index];
        if (record.range_count > 0)
            memcpy(out_ranges + next_range, record.ranges, record.range_count * sizeof(GfxUnicodeRange));
        // Has to follow the memcpy, because it overwrites the ranges pointer that shares its
        // bytes.
        record.first_range_index = next_range;
        next_range += record.range_count;
        out_entries[index] = record;
    }
}

}
