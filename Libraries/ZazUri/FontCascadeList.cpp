/*
 * Finds the font that draws a code point by trying a list's sources in order: the entries with the
 * pending fonts standing among them, the fallback entries, the system fallback, fonts set aside
 * for having the wrong presentation, and the last resort font. A Lookup on the stack carries one
 * search through these stages and remembers the candidates and whether a loading font was met.
 * What it remembers decides whether the answer is cached, returned uncached or replaced by a
 * provisional copy. The C functions at the end expose the list and its exported snapshot to the
 * other half.
 */
#include <AK/Assertions.h>
#include <AK/kmalloc.h>
#include <ZazUri/FFI/FontCascadeList.h>
#include <ZazUri/FFI/FrozenFontList.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/Typeface.h>
#include <ZazUri/FontCascadeList.h>
#include <ZazUri/FontCascadeListExport.h>
#include <ZazUri/PendingFontRegistry.h>
#include <new>
#include <unicode/uchar.h>

namespace Gfx {

namespace {

    constexpr u32 text_presentation_selector = 0xFE0E;
    constexpr u32 emoji_presentation_selector = 0xFE0F;

    bool maps(Font& font, u32 code_point)
    {
        // Glyph 0 is the missing glyph in OpenType fonts, so it means that the font cannot draw
        // the code point.
        return font.typeface().glyph_id_for_code_point(code_point) != 0;
    }

}

struct FontCascadeList::Lookup {
    u32 code_point{0};
    bool wants_emoji{false};
    bool explicit_presentation{false};
    // A font that maps the code point but not with the presentation asked
    // for, from the entries and from the fallback entries.
    Font* presentation_candidate{nullptr};
    Font* fallback_candidate{nullptr};
    // A loading font covers the code point: the answer may change once it is
    // there, so it is not cached.
    bool pending_font_in_way{false};
    // The loading font met asked for a provisional copy of the answer instead of the answer
    // itself.
    bool provisional{false};

    // Whether a font of the entries answers; one that maps the code point in
    // the other presentation is kept as the presentation candidate.
    bool is_answered_by(Font& font)
    {
        if (!maps(font, code_point))
            return false;
        // Without an explicit demand a font of either presentation answers, so the order of the
        // entries decides.
        if (!explicit_presentation || font.is_emoji_font() == wants_emoji)
            return true;
        // Only the first such font is kept, so an earlier entry wins over later ones.
        if (!presentation_candidate)
            presentation_candidate = &font;
        return false;
    }

    // Null means that the search goes on, either because this font has no answer or because it is
    // still loading; only the latter sets pending_font_in_way.
    Font* answer_of(PendingFont& pending_font)
    {
        if (!pending_font.ranges().contains(code_point))
            return nullptr;
        // The load is requested only after the range check, so a font is not asked for until text
        // needs a code point it covers.
        auto const state = pending_font.request_load();
        if (state == PendingFontState::Unavailable)
            return nullptr;
        if (auto* font = pending_font.loaded_font())
            return is_answered_by(*font) ? font : nullptr;
        pending_font_in_way = true;
        // walk_entries asks no further pending font once the flag is set, so this value comes from
        // the first loading font in the way and is not overwritten.
        provisional = state == PendingFontState::LoadingProvisional;
        return nullptr;
    }
};

NonnullRefPtr<FontCascadeList> FontCascadeList::create()
{
    return adopt_ref(*new FontCascadeList);
}

FontCascadeList::~FontCascadeList()
{
    gfx_frozen_font_list_unref(m_frozen_list);
}

void FontCascadeList::attach_frozen_list(GfxFrozenFontList* frozen_list)
{
    // The member already holds the new list when the reference on the old one is given back.
    gfx_frozen_font_list_unref(exchange(m_frozen_list, frozen_list));
}

void FontCascadeList::set_last_resort_font(RefPtr<Font> font)
{
    m_last_resort_font = move(font);
    forget_cached_answers();
}

// A missing range list and an empty one stay distinct: the first makes an entry that covers every
// code point, the second still gets a range set that covers() consults.
static FontCascadeList::Entry entry_of(NonnullRefPtr<Font> font, Optional<Vector<UnicodeRange>> ranges)
{
    if (!ranges.has_value())
        return {move(font), {}};
    return {move(font), UnicodeRangeSet(ranges.release_value())};
}

void FontCascadeList::append_entry(NonnullRefPtr<Font> font, Optional<Vector<UnicodeRange>> ranges)
{
    m_entries.append(entry_of(move(font), move(ranges)));
    forget_cached_answers();
}

void FontCascadeList::append_fallback_entry(NonnullRefPtr<Font> font, Optional<Vector<UnicodeRange>> ranges)
{
    m_fallback_entries.append(entry_of(move(font), move(ranges)));
    forget_cached_answers();
}

void FontCascadeList::insert_pending_font(size_t position, NonnullRefPtr<PendingFont> pending_font)
{
    // Entries are only ever appended, so a position valid now stays valid and the walk is sure to
    // reach it.
    VERIFY(position <= m_entries.size());
    size_t index = m_pending_fonts.size();
    // Keeps the vector sorted, which the walks here and in the export rely on, as they pass
    // through it once with one index. With positions 0, 2, 2, a new 2 goes to the end and a new 1
    // goes to index 1.
    while (index > 0 && m_pending_fonts[index - 1].position > position)
        --index;
    m_pending_fonts.insert(index, {position, move(pending_font)});
    forget_cached_answers();
}

void FontCascadeList::set_fallback_style(FallbackFontStyle style)
{
    m_fallback_style = style;
    forget_cached_answers();
}

void FontCascadeList::set_system_fallback(SystemFallback system_fallback)
{
    m_system_fallback = move(system_fallback);
    forget_cached_answers();
}

void FontCascadeList::forget_cached_answers()
{
    // Only the lookup cache is dropped. Retained system fonts and provisional copies stay, so
    // fonts handed out earlier remain alive.
    m_ascii_cache = {};
}

Font& FontCascadeList::font_for_code_point(u32 code_point, bool wants_emoji, bool explicit_presentation)
{
    // The size test also guards the array index. Emoji or explicit requests can have other answers
    // for the same code point, so they bypass the cache.
    bool const cacheable = !wants_emoji && !explicit_presentation && code_point < ascii_cache_size;
    if (cacheable && m_ascii_cache[code_point])
        return *m_ascii_cache[code_point];

    Lookup lookup{code_point, wants_emoji, explicit_presentation};
    Font* answer = walk_entries(lookup);
    if (!answer)
        answer = walk_fallback_entries(lookup);
    if (!answer)
        answer = ask_system_fallback(lookup);
    // Drawing the character in the other presentation is better than the last resort. A candidate
    // from the entries goes before one from the fallback entries.
    if (!answer)
        answer = lookup.presentation_candidate ? lookup.presentation_candidate : lookup.fallback_candidate;
    // A last resort font must have been set before a search can get this far.
    if (!answer)
        answer = &*m_last_resort_font;

    // Returns ahead of the caching step, so a provisional copy never gets into the cache.
    if (lookup.provisional)
        return provisional_font_for(*answer);
    // If a loading font covers 'A', the substitute found now is not stored, and the next lookup
    // can pick up the loaded font.
    if (cacheable && !lookup.pending_font_in_way)
        m_ascii_cache[code_point] = answer;
    return *answer;
}

Font* FontCascadeList::walk_entries(Lookup& lookup)
{
    // Pending fonts stand before the entry at their position; once one of
    // them is in the way no further one is asked. The callbacks may change
    // the list, so sizes are read again on every step.
    size_t next_pending = 0;
    // The loop runs one step past the last entry to reach pending fonts placed at the end: with
    // two entries, one at position 2 is asked at index 2.
    for (size_t index = 0; index <= m_entries.size(); ++index) {
        for (; !lookup.pending_font_in_way && next_pending < m_pending_fonts.size() && m_pending_fonts[next_pending].position <= index; ++next_pending) {
            // The reference keeps the pending font alive while its callbacks run, even if they
            // change the vector it was read from.
            NonnullRefPtr const pending_font = m_pending_fonts[next_pending].pending_font;
            if (auto* font = lookup.answer_of(*pending_font))
                return font;
        }
        if (index == m_entries.size())
            break;
        auto const& entry = m_entries[index];
        if (entry.covers(lookup.code_point) && lookup.is_answered_by(*entry.font))
            return entry.font.ptr();
    }
    return nullptr;
}

Font* FontCascadeList::walk_fallback_entries(Lookup& lookup)
{
    // Fallback fonts are always held to the presentation asked for.
    for (auto const& entry : m_fallback_entries) {
        if (!entry.covers(lookup.code_point) || !maps(*entry.font, lookup.code_point))
            continue;
        // Unlike in the entries, an emoji font does not answer here for plain text even without an
        // explicit demand; it only becomes a candidate.
        if (entry.font->is_emoji_font() == lookup.wants_emoji)
            return entry.font.ptr();
        if (!lookup.fallback_candidate)
            lookup.fallback_candidate = entry.font.ptr();
    }
    return nullptr;
}

Font* FontCascadeList::ask_system_fallback(Lookup& lookup)
{
    if (!m_system_fallback)
        return nullptr;
    auto font = m_system_fallback(lookup.code_point, lookup.wants_emoji, m_fallback_style);
    if (!font)
        return nullptr;
    // A system font with the wrong presentation is no better than a candidate the list already
    // has. Without a candidate it is accepted, whichever presentation it has.
    bool const has_candidate = lookup.presentation_candidate || lookup.fallback_candidate;
    if (has_candidate && font->is_emoji_font() != lookup.wants_emoji)
        return nullptr;
    // The pointer is taken first because release_nonnull empties font. The list must hold the
    // reference, since the raw pointer is returned and may also go into the ASCII cache.
    auto* answer = font.ptr();
    m_retained_system_fallback_fonts.set(answer, font.release_nonnull(), HashSetExistingEntryBehavior::Keep);
    return answer;
}

Font& FontCascadeList::provisional_font_for(Font& chosen)
{
    // One copy is made for each chosen font and reused, so repeated lookups during the load return
    // the same object.
    return *m_provisional_fonts.ensure(chosen.id(), [&] { return chosen.with_same_parameters(); });
}

Font& FontCascadeList::first_font() const
{
    if (!m_entries.is_empty())
        return *m_entries.first().font;
    // Pending fonts are passed over, so a list without entries needs its last resort font here.
    return *m_last_resort_font;
}

bool FontCascadeList::equals(FontCascadeList const& other) const
{
    // With only one frozen copy there is nothing to compare it with, and the members decide.
    if (m_frozen_list && other.m_frozen_list)
        return gfx_frozen_font_lists_equal(m_frozen_list, other.m_frozen_list) == 1;
    if (!m_pending_fonts.is_empty() || !other.m_pending_fonts.is_empty())
        return false;
    if (m_entries.size() != other.m_entries.size())
        return false;
    for (size_t index = 0; index < m_entries.size(); ++index) {
        auto const& entry = m_entries[index];
        auto const& other_entry = other.m_entries[index];
        // Past this check either both entries have ranges or neither has, so the next test may
        // dereference both.
        if (entry.font.ptr() != other_entry.font.ptr() || entry.ranges.has_value() != other_entry.ranges.has_value())
            return false;
        if (entry.ranges.has_value() && !(*entry.ranges == *other_entry.ranges))
            return false;
    }
    return true;
}

}

using Gfx::FontCascadeList;
using Gfx::FontCascadeListExport;

extern "C" GfxFont const* gfx_font_cascade_list_font_for_code_point(GfxFontCascadeList* list, uint32_t code_point, uint8_t wants_emoji, uint8_t explicit_presentation)
{
    VERIFY(list);
    return &list->font_for_code_point(code_point, wants_emoji != 0, explicit_presentation != 0);
}

extern "C" GfxFont const* gfx_font_cascade_list_first_font(GfxFontCascadeList const* list)
{
    VERIFY(list);
    return &list->first_font();
}

extern "C" bool gfx_font_cascade_list_equals(GfxFontCascadeList const* list, GfxFontCascadeList const* other)
{
    VERIFY(list);
    VERIFY(other);
    return list->equals(*other);
}

// A variation selector after the code point overrides the character's own default. U+2764 followed
// by U+FE0F wants emoji explicitly, U+1F600 alone wants emoji without being explicit, and 'A'
// gives 0. next_code_point is ignored when has_next is 0.
extern "C" uint8_t gfx_code_point_presentation(uint32_t code_point, uint32_t next_code_point, uint8_t has_next)
{
    if (has_next && next_code_point == Gfx::emoji_presentation_selector)
        return GFX_PRESENTATION_WANTS_EMOJI | GFX_PRESENTATION_EXPLICIT;
    if (has_next && next_code_point == Gfx::text_presentation_selector)
        return GFX_PRESENTATION_EXPLICIT;
    if (u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_EMOJI_PRESENTATION))
        return GFX_PRESENTATION_WANTS_EMOJI;
    return 0;
}

extern "C" GfxFrozenFontList* gfx_font_cascade_list_frozen_list(GfxFontCascadeList const* list)
{
    VERIFY(list);
    return list->frozen_list();
}

extern "C" GfxFontCascadeListExport* gfx_font_cascade_list_create_handle(GfxFontCascadeList* list)
{
    VERIFY(list);
    // Placement new into kmalloc memory has to be matched by the explicit destructor call and
    // kfree in gfx_font_cascade_list_handle_destroy; a plain delete would not fit.
    void* block = kmalloc(sizeof(FontCascadeListExport));
    VERIFY(block);
    return new (block) FontCascadeListExport(*list);
}

// The counts in the header tell the caller how large the buffers for
// gfx_font_cascade_list_handle_entries must be.
extern "C" void gfx_font_cascade_list_handle_header(GfxFontCascadeListExport const* handle, FontCascadeListExportHeader* out_header)
{
    VERIFY(handle);
    VERIFY(out_header);
    *out_header = handle->header();
}

extern "C" void gfx_font_cascade_list_handle_entries(GfxFontCascadeListExport const* handle, uint8_t kind, FontCascadeListExportEntry* out_entries,
    GfxUnicodeRange* out_ranges)
{
    VERIFY(handle);
    // Any kind other than GFX_FONT_CASCADE_LIST_ENTRIES selects the fallback entries.
    handle->copy_records(kind == GFX_FONT_CASCADE_LIST_ENTRIES ? handle->entries : handle->fallback_entries, out_entries, out_ranges);
}

extern "C" void gfx_font_cascade_list_handle_destroy(GfxFontCascadeListExport* handle)
{
    if (!handle)
        return;
    handle->~FontCascadeListExport();
    kfree(handle);
}

extern "C" uint8_t gfx_font_cascade_list_notify(uint64_t pending_id)
{
    return Gfx::PendingFontRegistry::the().notify(pending_id) ? 1 : 0;
}
