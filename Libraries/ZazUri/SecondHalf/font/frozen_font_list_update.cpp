/*
 * Compares frozen font lists, and plans and applies the in-place update that carries newly loaded
 * fonts from a newer list into an older one. Both jobs share one entry comparison, which can treat
 * a set of fonts as already written into the older list. Planning gathers the fonts, checks that
 * the lists would be equal with them, then checks them against a fresh build of the older cascade.
 * The frozen list is changed only by apply().
 */
#include <AK/SecondHalf/Panic.h>
#include <ZazUri/FFI/FrozenFontList.h>
#include <ZazUri/SecondHalf/font/frozen_font_list_update.h>
#include <algorithm>
#include <span>

namespace gfx::font {

namespace {

    using UpdateFonts = std::span<std::pair<std::size_t, FontHandle> const>;

    // What equality compares of one entry.
    struct EntryKey {
        std::span<GfxUnicodeRange const> ranges;
        // None while neither the export nor an update has given the entry a font.
        std::optional<FontId> font;
        bool settled{true};
        std::uint8_t state{settled_pending_state};
        std::uint64_t pending_id{0};
        std::uint64_t load_token{0};
    };

    EntryKey key_of(FrozenEntries const& entries, FrozenFontEntry const& entry)
    {
        auto const* font = entry.font_if_any();
        return {entries.ranges_of(entry), font ? std::optional(font->id()) : std::nullopt, entry.is_settled(), entry.state, entry.pending_id,
            entry.load_token};
    }

    // waiting_seen is set by an equal pair of entries that both wait for a
    // font; from then on, entries with fonts must agree on being settled.
    bool keys_equal(EntryKey const& a, EntryKey const& b, bool& waiting_seen)
    {
        auto const same_range = [](GfxUnicodeRange const& x, GfxUnicodeRange const& y) { return x.first == y.first && x.last == y.last; };
        if (!std::equal(a.ranges.begin(), a.ranges.end(), b.ranges.begin(), b.ranges.end(), same_range))
            return false;
        if (a.font != b.font)
            return false;
        // With equal fonts, state, pending id and load token no longer count. A settled entry
        // equals an unsettled one here until an earlier pair in the same walk has set
        // waiting_seen.
        if (a.font)
            return !waiting_seen || a.settled == b.settled;
        // Neither has a font here: two settled entries are equal whatever their ids, while a
        // settled one never equals a waiting one.
        if (a.settled || b.settled)
            return a.settled && b.settled;
        if (a.state != b.state)
            return false;
        // Load tokens decide as soon as either is nonzero: 7 against 0 differs even with equal
        // pending ids, while 0 against 0 falls back to the pending ids.
        bool const same_font = (a.load_token != 0 || b.load_token != 0) ? a.load_token == b.load_token : a.pending_id == b.pending_id;
        if (same_font)
            waiting_seen = true;
        return same_font;
    }

    // a as it would be with fonts_for_a (sorted by index) written into its
    // loaded-font cells.
    bool entries_equal(FrozenEntries const& a, FrozenEntries const& b, UpdateFonts fonts_for_a)
    {
        if (a.entries.size() != b.entries.size())
            return false;
        bool waiting_seen = false;
        auto next_font = fonts_for_a.begin();
        for (std::size_t index = 0; index < a.entries.size(); ++index) {
            auto key = key_of(a, a.entries[index]);
            // One cursor serves the whole walk, hence the sorting: with fonts for 1 and 3 it rests
            // on 1, then on 3. An index out of order would never match and would block those after
            // it. Only the key changes, not the entry.
            if (next_font != fonts_for_a.end() && next_font->first == index) {
                key.font = next_font->second.id();
                key.settled = true;
                ++next_font;
            }
            if (!keys_equal(key, key_of(b, b.entries[index]), waiting_seen))
                return false;
        }
        return true;
    }

    bool same_fonts(std::optional<FontHandle> const& a, std::optional<FontHandle> const& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return !a || a->id() == b->id();
    }

    bool settings_equal(FrozenFontList const& a, FrozenFontList const& b)
    {
        if (!same_fonts(a.last_resort_font(), b.last_resort_font()))
            return false;
        // When neither list has system fallback, size, weight, width and slope are not compared.
        if (!a.has_system_fallback())
            return !b.has_system_fallback();
        // Sizes compare as floats: a NaN size equals nothing.
        return b.has_system_fallback() && a.fallback_point_size() == b.fallback_point_size() && a.fallback_weight() == b.fallback_weight()
            && a.fallback_width() == b.fallback_width() && a.fallback_slope() == b.fallback_slope();
    }

}

bool frozen_entries_equal(FrozenEntries const& a, FrozenEntries const& b)
{
    return entries_equal(a, b, {});
}

bool frozen_font_lists_equal(FrozenFontList const& a, FrozenFontList const& b)
{
    // Also makes a list with a NaN size equal to itself, which the comparison of settings would
    // deny.
    if (&a == &b)
        return true;
    return settings_equal(a, b) && frozen_entries_equal(a.entries(), b.entries()) && frozen_entries_equal(a.fallback_entries(), b.fallback_entries());
}

std::optional<FrozenFontListUpdate> FrozenFontList::update_towards(FrozenFontList const& older, FrozenFontList const& newer)
{
    auto const& old_entries = older.entries().entries;
    auto const& new_entries = newer.entries().entries;
    // The loop below indexes both vectors with one index.
    if (old_entries.size() != new_entries.size())
        return std::nullopt;
    ak::Vector<std::pair<std::size_t, FontHandle>> fonts;
    for (std::size_t index = 0; index < old_entries.size(); ++index) {
        auto const& old_entry = old_entries[index];
        auto const& new_entry = new_entries[index];
        // Ascending indices give the order entries_equal needs. A newer font that is not settled
        // is passed over, and the comparison below then fails on it.
        if (old_entry.is_pending_unloaded() && !old_entry.font && new_entry.font_if_any() && new_entry.is_settled())
            fonts.emplace_back(index, *new_entry.font_if_any());
    }
    // Lists that are already equal end here too, so none does not mean that they differ.
    if (fonts.empty())
        return std::nullopt;
    // Fonts are gathered from the main entries only, so a font that arrived in a fallback entry
    // makes the lists differ and yields no update.
    if (!settings_equal(older, newer) || !entries_equal(older.entries(), newer.entries(), fonts)
        || !frozen_entries_equal(older.fallback_entries(), newer.fallback_entries()))
        return std::nullopt;
    return FrozenFontListUpdate(std::move(fonts), FrozenFontListRef::share(older));
}

void FrozenFontListUpdate::apply() &&
{
    // Holds the list through the generation change and drops the reference when this call ends.
    auto list = std::move(m_list);
    for (auto& [index, font] : m_fonts)
        list->write_loaded_font(index, std::move(font));
    m_fonts.clear();
    // Only now: a lookup that still read the old generation writes tokens
    // that are stale already.
    list->advance_generation();
}

// Builds from the cascade list, so it must run on that list's owner's thread.
std::optional<FrozenFontListUpdate> plan_frozen_font_list_update(FontCascadeListHandle const& list, FontCascadeListHandle const& other)
{
    auto const frozen = list.frozen_list();
    auto const other_frozen = other.frozen_list();
    if (!frozen || !other_frozen)
        return std::nullopt;
    auto update = FrozenFontList::update_towards(**frozen, **other_frozen);
    if (!update)
        return std::nullopt;
    // The list itself must now carry those fonts where its frozen copy waits.
    auto const fresh = FrozenFontList::build(list.raw_list());
    auto const& fresh_entries = fresh->entries().entries;
    for (auto const& [index, font] : update->fonts()) {
        // The fresh build may have fewer entries than the frozen copy, hence the bound check. One
        // mismatch drops the whole update.
        if (index >= fresh_entries.size() || !fresh_entries[index].font || fresh_entries[index].font->id() != font.id())
            return std::nullopt;
    }
    return update;
}

// Costs a full plan, including the build, and throws the result away.
bool can_update_frozen_font_list(FontCascadeListHandle const& list, FontCascadeListHandle const& other)
{
    return plan_frozen_font_list_update(list, other).has_value();
}

}

extern "C" uint8_t gfx_frozen_font_lists_equal(GfxFrozenFontList const* list, GfxFrozenFontList const* other)
{
    return ak::guard_entry_point([&] {
        if (!list || !other)
            ak::panic("frozen font lists must not be null");
        using gfx::font::FrozenFontList;
        return gfx::font::frozen_font_lists_equal(*reinterpret_cast<FrozenFontList const*>(list), *reinterpret_cast<FrozenFontList const*>(other))
            ? std::uint8_t(1)
            : std::uint8_t(0);
    });
}
