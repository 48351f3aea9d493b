/*
 * Answers which font draws a code point from a frozen copy of a cascade list, with atomics, once
 * flags and locks around what can still change. build copies the exported entries; a lookup tries
 * a cached token, then walk searches the entries, and record keeps the answer and writes a token
 * for the next lookup. Tokens carry the list's generation in their upper half, so a font put in by
 * write_loaded_font replaces cached answers once advance_generation has run. FrozenFontListRef
 * counts the owners, and the C functions at the end hand such a reference across as a raw pointer.
 */
#include <AK/SecondHalf/Panic.h>
#include <ZazUri/FFI/FrozenFontList.h>
#include <ZazUri/FFI/ProcessState.h>
#include <ZazUri/FFI/SystemFallbackFonts.h>
#include <ZazUri/SecondHalf/font/frozen_font_list.h>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>

namespace gfx::font {

namespace {

    constexpr char32_t last_code_point = 0x10FFFF;

    // The lower half of a list token.
    constexpr std::uint32_t loaded_entry_token_bit = 0x80000000;

    // Code point tokens: the code point in bits 11 to 31, the presentation in
    // bits 9 and 10, the kind in bits 7 and 8, an index below 128 in bits 0
    // to 6.
    constexpr std::uint32_t kind_fonts_list = 1;
    constexpr std::uint32_t kind_loaded_entry = 2;
    constexpr std::uint32_t kind_system_fallback = 3;
    constexpr std::uint32_t code_point_token_index_limit = 128;

    // The 21 bits of a code point, shifted by 11, just fill the word. U+0041 with wants_emoji
    // gives 0x20800 plus 0x200, which is 0x20A00.
    std::uint32_t code_point_token_key(char32_t code_point, bool wants_emoji, bool explicit_presentation)
    {
        return (static_cast<std::uint32_t>(code_point) << 11) | (explicit_presentation ? 1u << 10 : 0) | (wants_emoji ? 1u << 9 : 0);
    }
    // Drops the low nine bits, kind and index, so that the rest of a token can be compared with a
    // key.
    constexpr std::uint32_t code_point_token_key_mask = 0xFFFFFE00;

    std::uint64_t with_generation(std::uint32_t generation, std::uint32_t lower) { return (std::uint64_t(generation) << 32) | lower; }

    // ASCII fast-path state word.
    constexpr std::uint64_t fast_path_computed = 1u << 31;
    // Set while one thread writes the mask words; until it is cleared, readers do not use the
    // stored mask and other threads do not publish.
    constexpr std::uint64_t fast_path_publishing = 1u << 30;
    constexpr std::uint64_t fast_path_present = 1u << 29;
    // The index of the primary entry takes the low 29 bits, and the generation takes bits 32 to
    // 63.
    constexpr std::uint64_t fast_path_index_mask = (1u << 29) - 1;

    // The callers index m_ascii_tokens by code point once this is true, so the limit of 128 is
    // also the bound on that index.
    bool is_ascii_lookup(char32_t code_point, bool wants_emoji, bool explicit_presentation)
    {
        return !wants_emoji && !explicit_presentation && code_point < 128;
    }

    [[noreturn]] void no_font_for(char32_t code_point)
    {
        char text[64];
        // Even eight hexadecimal digits make only 46 characters and the terminator, which fit the
        // 64 bytes.
        std::snprintf(text, sizeof(text), "frozen font cascade has no font for U+%04X", static_cast<unsigned>(code_point));
        ak::panic(text);
    }

    // Turns one group of exported records into entries with font handles of their own. Each font
    // is also appended to fonts, and its position there is what tokens later name.
    FrozenEntries frozen_entries(std::span<FontCascadeListExportEntry const> records, ak::Vector<GfxUnicodeRange> ranges, ak::Vector<FontHandle>& fonts)
    {
        FrozenEntries frozen{ak::Vector<FrozenFontEntry>(records.size()), std::move(ranges)};
        for (std::size_t index = 0; index < records.size(); ++index) {
            auto const& record = records[index];
            auto& entry = frozen.entries[index];
            if (record.font) {
                entry.font = FontHandle::from_raw(record.font);
                fonts.push_back(*entry.font);
            }
            std::uint64_t const start = record.first_range_index;
            // Compared by subtraction, so no sum is formed before it is known to fit. With 10
            // ranges, a start of 8 and a count of 3 fail because only 2 remain.
            if (start > frozen.ranges.size() || record.range_count > frozen.ranges.size() - start)
                ak::panic("an exported entry's ranges lie within the export's ranges");
            entry.range_start = start;
            entry.range_end = start + record.range_count;
            auto const slice = frozen.ranges_of(entry);
            if (!slice.empty()) {
                // The bounds start inverted so that the first range sets both. Ranges 0x41 to 0x5A
                // and 0x61 to 0x7A give 0x41 and 0x7A, and covers can then refuse U+0100 without a
                // scan.
                entry.bound_first = std::numeric_limits<std::uint32_t>::max();
                entry.bound_last = 0;
                for (auto const& range : slice) {
                    entry.bound_first = std::min(entry.bound_first, range.first);
                    entry.bound_last = std::max(entry.bound_last, range.last);
                }
            }
            entry.pending_id = record.pending_id;
            // An entry with pending id 0 waits for nothing and is settled whatever state came with
            // it. For the others, values above settled_pending_state are clamped to it.
            entry.state = record.pending_id == 0 ? settled_pending_state : std::min(record.state, settled_pending_state);
            entry.load_token = record.load_token;
        }
        return frozen;
    }

}

std::span<GfxUnicodeRange const> FrozenEntries::ranges_of(FrozenFontEntry const& entry) const
{
    // The entry must belong to this same FrozenEntries, because its indices count into this
    // object's ranges.
    if (entry.range_start > entry.range_end || entry.range_end > ranges.size())
        ak::panic("an entry's ranges lie within its range vector");
    return std::span<GfxUnicodeRange const>(ranges).subspan(entry.range_start, entry.range_end - entry.range_start);
}

bool FrozenEntries::covers(FrozenFontEntry const& entry, char32_t code_point) const
{
    auto const slice = ranges_of(entry);
    // An entry without ranges covers every code point. This comes before the bounds test because
    // frozen_entries leaves the bounds of such an entry unset.
    if (slice.empty())
        return true;
    if (code_point < entry.bound_first || code_point > entry.bound_last)
        return false;
    return std::any_of(slice.begin(), slice.end(), [&](GfxUnicodeRange const& range) { return range.first <= code_point && code_point <= range.last; });
}

// What walk found. It returns with exactly one of font and system_fallback set, which chosen
// relies on.
struct FrozenFontList::Answer {
    // A handle of the list's own, or else the system's new answer.
    FontHandle const* font{nullptr};
    std::optional<FontHandle> system_fallback;
    // Set when the walk met a loading entry whose state asks for a provisional font. record then
    // answers with a same-style copy and writes no token.
    bool provisional{false};

    FontHandle const& chosen() const { return font ? *font : *system_fallback; }
};

FrozenFontListRef FrozenFontList::build(GfxFontCascadeList* cascade_list)
{
    if (!cascade_list)
        ak::panic("Gfx::FontCascadeList pointer must not be null");
    auto* exported = gfx_font_cascade_list_create_handle(cascade_list);
    // The header gives the counts, and the vectors need their full size before the entries are
    // copied through bare data pointers.
    FontCascadeListExportHeader header{};
    gfx_font_cascade_list_handle_header(exported, &header);
    ak::Vector<FontCascadeListExportEntry> records(header.entry_count);
    ak::Vector<GfxUnicodeRange> ranges(header.entry_range_count);
    ak::Vector<FontCascadeListExportEntry> fallback_records(header.fallback_entry_count);
    ak::Vector<GfxUnicodeRange> fallback_ranges(header.fallback_entry_range_count);
    gfx_font_cascade_list_handle_entries(exported, GFX_FONT_CASCADE_LIST_ENTRIES, records.data(), ranges.data());
    gfx_font_cascade_list_handle_entries(exported, GFX_FONT_CASCADE_LIST_FALLBACK_ENTRIES, fallback_records.data(), fallback_ranges.data());

    auto list = empty();
    // The order fixes the positions in m_fonts: entries, fallback entries, then the last resort
    // font. Code point tokens reach only the first 128 of them.
    list->m_entries = frozen_entries(records, std::move(ranges), list->m_fonts);
    list->m_fallback_entries = frozen_entries(fallback_records, std::move(fallback_ranges), list->m_fonts);
    if (header.last_resort_font) {
        list->m_last_resort_font = FontHandle::from_raw(header.last_resort_font);
        list->m_fonts.push_back(*list->m_last_resort_font);
    }
    list->m_has_system_fallback = header.has_system_fallback != 0;
    list->m_point_size = header.point_size;
    list->m_weight = header.weight;
    list->m_width = header.width;
    list->m_slope = header.slope;
    // The export goes only after from_raw has taken a reference on each font named by its records
    // and header.
    gfx_font_cascade_list_handle_destroy(exported);
    return list;
}

// The list is allocated here as FrozenFontListRef's destructor frees it. adopt adds no reference,
// so the count the list starts with is the one handed out.
FrozenFontListRef FrozenFontList::empty()
{
    ak::Allocator<FrozenFontList> allocator;
    auto* list = allocator.allocate(1);
    return FrozenFontListRef::adopt(*new (list) FrozenFontList);
}

FrozenFontList::~FrozenFontList()
{
    // The cache is there only if a lookup needed it, and it was built by placement new, so it is
    // destroyed and deallocated in two steps.
    if (auto* cache = m_code_point_cache.load(std::memory_order_acquire)) {
        std::destroy_at(cache);
        ak::Allocator<CodePointFontCache>().deallocate(cache, 1);
    }
}

void FrozenFontList::add_reference() const
{
    if (m_reference_count.fetch_add(1, std::memory_order_relaxed) == std::numeric_limits<std::uint64_t>::max())
        ak::panic("frozen font list reference count overflow");
}

bool FrozenFontList::release_reference() const
{
    // True for the one caller that gave back the last reference and must now destroy the list.
    // Acquire-release orders the other threads' uses before that.
    return m_reference_count.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

CodePointFontCache& FrozenFontList::ensured_code_point_cache() const
{
    // Made on first need, so a list that answers only plain ASCII from its own fonts never
    // allocates it. The store is a release because the pointer is also read without passing
    // through the once flag.
    std::call_once(m_code_point_cache_once, [this] {
        auto* cache = ak::Allocator<CodePointFontCache>().allocate(1);
        m_code_point_cache.store(new (cache) CodePointFontCache, std::memory_order_release);
    });
    return *m_code_point_cache.load(std::memory_order_acquire);
}

bool FrozenFontList::has_pending_fonts(FrozenEntries const& entries)
{
    return std::any_of(entries.entries.begin(), entries.entries.end(), [](FrozenFontEntry const& entry) { return entry.is_pending_unloaded(); });
}

std::optional<FontHandle> FrozenFontList::resolve_font_token(std::uint64_t token) const
{
    if (auto const* font = font_of_list_token(token))
        return *font;
    return std::nullopt;
}

// Decodes the lower half of a list token: 0 is no token, 1 names m_fonts[0], and 0x80000002 names
// the font loaded into entry 2. An older generation, an index out of range or an entry with
// nothing loaded gives null, which callers treat as a miss.
FontHandle const* FrozenFontList::font_of_list_token(std::uint64_t token) const
{
    auto const lower = static_cast<std::uint32_t>(token);
    if (lower == 0 || (token >> 32) != generation())
        return nullptr;
    if (lower & loaded_entry_token_bit) {
        std::size_t const index = lower & ~loaded_entry_token_bit;
        return index < m_entries.entries.size() ? m_entries.entries[index].loaded_font.get() : nullptr;
    }
    return lower - 1 < m_fonts.size() ? &m_fonts[lower - 1] : nullptr;
}

FontHandle const* FrozenFontList::resolve_code_point_token(std::uint64_t token, char32_t code_point, bool wants_emoji, bool explicit_presentation) const
{
    auto const lower = static_cast<std::uint32_t>(token);
    if (lower == 0 || (token >> 32) != generation())
        return nullptr;
    // slot_of ignores the explicit flag, so different questions can meet in one slot. A token
    // written for another question is a plain miss, and its index must not be used.
    if ((lower & code_point_token_key_mask) != code_point_token_key(code_point, wants_emoji, explicit_presentation))
        return nullptr;
    std::size_t const index = lower & (code_point_token_index_limit - 1);
    switch ((lower >> 7) & 3) {
    case kind_fonts_list:
        return index < m_fonts.size() ? &m_fonts[index] : nullptr;
    case kind_loaded_entry:
        return index < m_entries.entries.size() ? m_entries.entries[index].loaded_font.get() : nullptr;
    case kind_system_fallback:
        // Tokens of this kind are written by write_code_point_token, which makes the cache first,
        // so the cache exists here.
        return index < CodePointFontCache::system_fallback_slot_count ? code_point_cache()->system_fallback_slots[index].get() : nullptr;
    default:
        return nullptr;
    }
}

// Copies the handle, so the caller's font may outlive the list; the borrowed form gives only a
// reference into the list.
FontHandle FrozenFontList::font_for_code_point(char32_t code_point, bool wants_emoji, bool explicit_presentation) const
{
    return borrowed_font_for_code_point(code_point, wants_emoji, explicit_presentation);
}

FontHandle const& FrozenFontList::borrowed_font_for_code_point(char32_t code_point, bool wants_emoji, bool explicit_presentation) const
{
    if (is_ascii_lookup(code_point, wants_emoji, explicit_presentation)) {
        if (auto const* cached = font_of_list_token(m_ascii_tokens[code_point].load(std::memory_order_acquire)))
            return *cached;
    } else if (code_point <= last_code_point) {
        // Above U+10FFFF the code point does not fit a token's 21 bits, so
        // no token is read or written for it.
        if (auto const* cache = code_point_cache()) {
            auto const token = cache->tokens[CodePointFontCache::slot_of(code_point, wants_emoji)].load(std::memory_order_acquire);
            if (auto const* cached = resolve_code_point_token(token, code_point, wants_emoji, explicit_presentation))
                return *cached;
        }
    }
    // Read before the walk. If advance_generation runs meanwhile, the token is stored under the
    // old generation and the next lookup ignores it, where a later read would let an outdated
    // answer pass as current.
    std::uint32_t const generation_at_start = generation();
    return record(code_point, wants_emoji, explicit_presentation, generation_at_start, walk(code_point, wants_emoji, explicit_presentation));
}

// Searches the entries, the fallback entries and then the system for a font that has the code
// point. A font with the wrong presentation is only remembered, and the first such font is used
// when nothing better turns up. The last resort font comes after that and is not asked whether it
// has the glyph; without one the walk panics.
FrozenFontList::Answer FrozenFontList::walk(char32_t code_point, bool wants_emoji, bool explicit_presentation) const
{
    bool pending_met = false;
    bool provisional = false;
    FontHandle const* presentation_candidate = nullptr;
    FontHandle const* fallback_candidate = nullptr;

    for (auto const& entry : m_entries.entries) {
        if (entry.is_pending_unloaded()) {
            // Once a covering pending entry without a font has been met, later entries still
            // pending are passed over, so one walk requests at most one load.
            if (pending_met || !m_entries.covers(entry, code_point))
                continue;
            if (!entry.font) {
                // Only the owner's thread may ask a pending font to load.
                if (entry.requested.exchange(1, std::memory_order_acq_rel) == 0)
                    gfx_process_state_push(entry.pending_id);
                // The walk goes on to find a font to show meanwhile; this only decides whether it
                // is replaced by a provisional copy.
                provisional = entry.state == GFX_PENDING_FONT_LOADING_PROVISIONAL;
                pending_met = true;
                continue;
            }
        }
        auto const* font = entry.font_if_any();
        if (!font || !m_entries.covers(entry, code_point) || !font->contains_glyph(code_point))
            continue;
        // Without an explicit presentation the first font with the glyph wins, whatever
        // wants_emoji says. An explicit wish for emoji passes over a text font but keeps it as a
        // candidate.
        if (!explicit_presentation || font->is_emoji() == wants_emoji)
            return {font, {}, provisional};
        if (!presentation_candidate)
            presentation_candidate = font;
    }

    for (auto const& entry : m_fallback_entries.entries) {
        auto const* font = entry.font_if_any();
        if (!font || !m_fallback_entries.covers(entry, code_point) || !font->contains_glyph(code_point))
            continue;
        // Unlike the entries above, a fallback entry must match wants_emoji even when the
        // presentation is not explicit.
        if (font->is_emoji() == wants_emoji)
            return {font, {}, provisional};
        if (!fallback_candidate)
            fallback_candidate = font;
    }

    if (m_has_system_fallback) {
        if (auto const* raw = gfx_find_fallback_font(code_point, m_weight, m_width, m_slope, wants_emoji ? 1 : 0, m_point_size)) {
            // The handle takes over the reference that came with the answer, so a font turned down
            // below is given back when the handle goes out of scope.
            auto font = FontHandle::adopt_raw(raw);
            // A system font with the wrong presentation is taken only if the list itself had no
            // candidate.
            if (font.is_emoji() == wants_emoji || (!presentation_candidate && !fallback_candidate))
                return {nullptr, std::move(font), provisional};
        }
    }

    if (presentation_candidate)
        return {presentation_candidate, {}, provisional};
    if (fallback_candidate)
        return {fallback_candidate, {}, provisional};
    if (m_last_resort_font)
        return {&*m_last_resort_font, {}, provisional};
    no_font_for(code_point);
}

FontHandle const& FrozenFontList::record(char32_t code_point, bool wants_emoji, bool explicit_presentation, std::uint32_t generation_at_start,
    Answer answer) const
{
    // No token is written on this path, so later lookups walk again and can find the real font
    // once it is loaded.
    if (answer.provisional)
        return provisional_font_for(answer.chosen());
    // A system font must be kept by the list first, because the returned reference and the token
    // both point at the kept handle.
    FontHandle const& font = answer.system_fallback ? keep_system_fallback_font(std::move(*answer.system_fallback)) : *answer.font;

    if (is_ascii_lookup(code_point, wants_emoji, explicit_presentation)) {
        // list_token_of gives 0 for a font held only as a system fallback. That ASCII answer stays
        // uncached and is walked for again.
        if (auto const lower = list_token_of(font.id()))
            m_ascii_tokens[code_point].store(with_generation(generation_at_start, lower), std::memory_order_release);
    } else if (code_point <= last_code_point) {
        write_code_point_token(code_point, wants_emoji, explicit_presentation, generation_at_start, font.id());
    }
    return font;
}

// Makes one same-style copy for each chosen font, found again by id, so repeated lookups give the
// same copy. The reference is used after the lock is released, so the container must not move its
// elements as it grows.
FontHandle const& FrozenFontList::provisional_font_for(FontHandle const& chosen) const
{
    std::lock_guard guard(m_provisional_lock);
    for (auto const& [id, copy] : m_provisional_fonts) {
        if (id == chosen.id())
            return copy;
    }
    return m_provisional_fonts.emplace_back(chosen.id(), FontHandle::adopt_raw(gfx_font_with_same_style(chosen.raw_font()))).second;
}

// Keeps one handle for each font id, so a font found for many code points takes one slot. The
// slots fill from the front under the lock and are not emptied here, so the first empty one ends
// the search: no later slot can hold the font.
FontHandle const& FrozenFontList::keep_system_fallback_font(FontHandle font) const
{
    auto& cache = ensured_code_point_cache();
    std::lock_guard guard(cache.lock);
    for (auto& slot : cache.system_fallback_slots) {
        if (auto const* held = slot.get()) {
            if (held->id() == font.id())
                return *held;
            continue;
        }
        slot.try_write(std::move(font));
        return *slot.get();
    }
    // Every slot is taken: the font gets no token, but it is kept as long as
    // the list, as every font the list answers with is.
    for (auto const& held : cache.retained_past_slots) {
        if (held.id() == font.id())
            return held;
    }
    return cache.retained_past_slots.emplace_back(std::move(font));
}

// Finds where the list holds a font, looking in m_fonts, then among the loaded fonts, then in the
// system fallback slots; the first match wins. A null cache leaves the slots out, which suits list
// tokens because they cannot name a slot.
std::optional<FrozenFontList::FontPlace> FrozenFontList::place_of(FontId id, CodePointFontCache const* cache) const
{
    for (std::size_t index = 0; index < m_fonts.size(); ++index) {
        if (m_fonts[index].id() == id)
            return FontPlace{kind_fonts_list, index};
    }
    for (std::size_t index = 0; index < m_entries.entries.size(); ++index) {
        auto const* loaded = m_entries.entries[index].loaded_font.get();
        if (loaded && loaded->id() == id)
            return FontPlace{kind_loaded_entry, index};
    }
    if (!cache)
        return std::nullopt;
    for (std::size_t index = 0; index < cache->system_fallback_slots.size(); ++index) {
        auto const* held = cache->system_fallback_slots[index].get();
        if (held && held->id() == id)
            return FontPlace{kind_system_fallback, index};
    }
    return std::nullopt;
}

std::uint32_t FrozenFontList::list_token_of(FontId id) const
{
    auto const place = place_of(id, nullptr);
    if (!place)
        return 0;
    auto const index = static_cast<std::uint32_t>(place->index);
    // Positions in m_fonts are stored plus one because 0 means no token. Loaded entry 0 becomes
    // 0x80000000 and needs no such shift.
    return place->kind == kind_fonts_list ? index + 1 : loaded_entry_token_bit | index;
}

void FrozenFontList::write_code_point_token(char32_t code_point, bool wants_emoji, bool explicit_presentation, std::uint32_t generation_at_start,
    FontId id) const
{
    auto& cache = ensured_code_point_cache();
    auto const place = place_of(id, &cache);
    // The index has seven bits. At 128 it would spill into the kind, so such a font is still
    // answered with but never gets a token.
    if (!place || place->index >= code_point_token_index_limit)
        return;
    // For U+00E9 without flags and m_fonts index 3, the key 0x74800, the kind bits 0x80 and the
    // index make 0x74883.
    auto const lower = code_point_token_key(code_point, wants_emoji, explicit_presentation) | (place->kind << 7) | static_cast<std::uint32_t>(place->index);
    cache.tokens[CodePointFontCache::slot_of(code_point, wants_emoji)].store(with_generation(generation_at_start, lower), std::memory_order_release);
}

FontHandle FrozenFontList::first_available_font() const
{
    if (auto const* cached = font_of_list_token(m_first_font_token.load(std::memory_order_acquire)))
        return *cached;
    // Taken before the search, as in the lookup by code point, so that a load finishing meanwhile
    // leaves the stored token out of date.
    std::uint32_t const generation_at_start = generation();
    FontHandle const* answer = nullptr;
    for (auto const& entry : m_entries.entries) {
        // The entry's ranges decide; its glyphs are not asked.
        if (entry.font_if_any() && m_entries.covers(entry, U' ')) {
            answer = entry.font_if_any();
            break;
        }
    }
    if (!answer && m_last_resort_font)
        answer = &*m_last_resort_font;
    if (!answer)
        ak::panic("a published font cascade has a first available font");
    // An answer from the entries or the last resort font normally has a list token; when none is
    // found, the next call simply searches again.
    if (auto const lower = list_token_of(answer->id()))
        m_first_font_token.store(with_generation(generation_at_start, lower), std::memory_order_release);
    return *answer;
}

// Gives the first entry's font that is available, with a mask of the ASCII code points it is sure
// to draw, or an empty answer when there is no such font or it is an emoji font. The result is
// cached in two mask words guarded by a state word.
AsciiFastPath FrozenFontList::ascii_fast_path() const
{
    std::uint64_t const state = m_ascii_fast_path_state.load(std::memory_order_acquire);
    std::uint32_t const current = generation();
    if ((state & fast_path_computed) && !(state & fast_path_publishing) && (state >> 32) == current) {
        // Computed but not present is a full answer too: this generation has no fast path, and
        // nothing needs computing again.
        if (!(state & fast_path_present))
            return {};
        AsciiFastPath known;
        known.mask = {m_ascii_fast_path_mask[0].load(std::memory_order_acquire), m_ascii_fast_path_mask[1].load(std::memory_order_acquire)};
        // The mask belongs to the state read above only if no publisher came
        // in between.
        if (m_ascii_fast_path_state.load(std::memory_order_acquire) == state) {
            std::size_t const index = state & fast_path_index_mask;
            if (index < m_entries.entries.size()) {
                if (auto const* font = m_entries.entries[index].font_if_any()) {
                    known.font = *font;
                    return known;
                }
            }
        }
    }

    AsciiFastPath computed;
    std::size_t primary = 0;
    while (primary < m_entries.entries.size() && !m_entries.entries[primary].font_if_any())
        ++primary;
    // The index must also fit the low 29 bits of the state word, or it would overwrite the flags.
    bool const present = primary < m_entries.entries.size() && primary <= fast_path_index_mask && !m_entries.entries[primary].font_if_any()->is_emoji();
    if (present) {
        auto const& entry = m_entries.entries[primary];
        auto const& font = *entry.font_if_any();
        for (char32_t code_point = 0; code_point < 128; ++code_point) {
            // The entries before the primary have no font now, but one that covers the code point
            // may still get one, so its bit stays clear.
            bool const earlier_covers = std::any_of(m_entries.entries.begin(), m_entries.entries.begin() + static_cast<std::ptrdiff_t>(primary),
                [&](FrozenFontEntry const& earlier) { return m_entries.covers(earlier, code_point); });
            // Bit n of the 128 stands for code point n: U+0041 is 65 and sets bit 1 of the second
            // word.
            if (!earlier_covers && m_entries.covers(entry, code_point) && font.contains_glyph(code_point))
                computed.mask[code_point / 64] |= std::uint64_t(1) << (code_point % 64);
        }
        computed.font = font;
    }

    std::uint64_t observed = state;
    // Publishing is optional. A thread that sees another one at it, or loses the exchange because
    // the state has changed since it was read, just returns its own result.
    if (!(observed & fast_path_publishing)
        && m_ascii_fast_path_state.compare_exchange_strong(observed, observed | fast_path_publishing, std::memory_order_acq_rel)) {
        std::uint64_t published = (std::uint64_t(current) << 32) | fast_path_computed;
        if (present) {
            m_ascii_fast_path_mask[0].store(computed.mask[0], std::memory_order_release);
            m_ascii_fast_path_mask[1].store(computed.mask[1], std::memory_order_release);
            published |= fast_path_present | primary;
        }
        // Stored after the mask words. It clears the publishing flag and brings in the generation
        // in one step, so a reader never sees the computed state ahead of its mask.
        m_ascii_fast_path_state.store(published, std::memory_order_release);
    }
    return computed;
}

// Puts a font into the entry at index and returns what try_write reports. It leaves the generation
// alone, so advance_generation must follow, or cached tokens go on giving the earlier answer.
bool FrozenFontList::write_loaded_font(std::size_t index, FontHandle font) const
{
    if (index >= m_entries.entries.size())
        ak::panic("an update names an entry of its list");
    return m_entries.entries[index].loaded_font.try_write(std::move(font));
}

void FrozenFontList::advance_generation() const
{
    // Puts all stored tokens and the fast path out of date at once without touching them. It must
    // come after write_loaded_font, or a lookup in between could store the old answer under the
    // new generation.
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::ostream& operator<<(std::ostream& stream, FrozenFontList const& list)
{
    return stream << "FrozenFontList { entries: " << list.entries().entries.size() << ", fallback_entries: " << list.fallback_entries().entries.size()
                  << " }";
}

std::optional<FrozenFontListRef> FrozenFontListRef::from_raw(GfxFrozenFontList const* raw)
{
    if (!raw)
        return std::nullopt;
    // share adds a reference, so whatever reference the caller has on the raw list stays its own.
    return share(*reinterpret_cast<FrozenFontList const*>(raw));
}

FrozenFontListRef FrozenFontListRef::share(FrozenFontList const& list)
{
    list.add_reference();
    // The constness is cast away because the holder of the last reference has to destroy the list.
    return FrozenFontListRef(const_cast<FrozenFontList*>(&list));
}

// Takes over a reference that is already counted. Using it on a list the caller does not own a
// reference to would make the count one too low.
FrozenFontListRef FrozenFontListRef::adopt(FrozenFontList& list)
{
    return FrozenFontListRef(&list);
}

FrozenFontListRef::FrozenFontListRef(FrozenFontListRef const& other)
    : m_list(other.m_list)
{
    if (m_list)
        m_list->add_reference();
}

FrozenFontListRef::FrozenFontListRef(FrozenFontListRef&& other) noexcept
    : m_list(std::exchange(other.m_list, nullptr))
{
}

FrozenFontListRef& FrozenFontListRef::operator=(FrozenFontListRef const& other)
{
    // The new list is counted before the old one is released, which also makes self-assignment
    // harmless.
    FrozenFontListRef copy(other);
    std::swap(m_list, copy.m_list);
    return *this;
}

FrozenFontListRef& FrozenFontListRef::operator=(FrozenFontListRef&& other) noexcept
{
    // The old list leaves with taken. On a self-move the pointer goes into taken and the swap
    // brings it back.
    FrozenFontListRef taken(std::move(other));
    std::swap(m_list, taken.m_list);
    return *this;
}

FrozenFontListRef::~FrozenFontListRef()
{
    if (m_list && m_list->release_reference()) {
        std::destroy_at(m_list);
        ak::Allocator<FrozenFontList>().deallocate(m_list, 1);
    }
}

// The reference goes out with the pointer: this handle becomes null and gives nothing back, so the
// receiver must return it through gfx_frozen_font_list_unref.
GfxFrozenFontList* FrozenFontListRef::leak_raw()
{
    return reinterpret_cast<GfxFrozenFontList*>(std::exchange(m_list, nullptr));
}

std::ostream& operator<<(std::ostream& stream, FrozenFontListRef const& list)
{
    return stream << "FrozenFontListRef(" << static_cast<void const*>(list.ptr()) << ')';
}

}

using gfx::font::FrozenFontList;
using gfx::font::FrozenFontListRef;

extern "C" {

GfxFrozenFontList* gfx_frozen_font_list_create(GfxFontCascadeList* list)
{
    return ak::guard_entry_point([list] { return FrozenFontList::build(list).leak_raw(); });
}

GfxFont const* gfx_frozen_font_list_font_for_code_point(GfxFrozenFontList const* list, uint32_t code_point, uint8_t wants_emoji,
    uint8_t explicit_presentation)
{
    return ak::guard_entry_point([&] {
        if (!list)
            ak::panic("FrozenFontList pointer must not be null");
        auto const& frozen = *reinterpret_cast<FrozenFontList const*>(list);
        // The list keeps every font it answers with, so the pointer outlives
        // the handle.
        return frozen.borrowed_font_for_code_point(code_point, wants_emoji != 0, explicit_presentation != 0).raw_font();
    });
}

void gfx_frozen_font_list_unref(GfxFrozenFontList const* list)
{
    ak::guard_entry_point([list] {
        if (!list)
            return;
        // The adopted temporary dies at the end of its statement, which gives back the caller's
        // reference and frees the list if it was the last.
        auto& frozen = *reinterpret_cast<FrozenFontList*>(const_cast<GfxFrozenFontList*>(list));
        (void)FrozenFontListRef::adopt(frozen);
    });
}
}
