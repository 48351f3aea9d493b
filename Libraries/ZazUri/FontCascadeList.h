#pragma once

#include <AK/Array.h>
#include <AK/Function.h>
#include <AK/HashMap.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Optional.h>
#include <AK/RefCounted.h>
#include <AK/RefPtr.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <ZazUri/FFI/FontCascadeList.h>
#include <ZazUri/Font/FontSettings.h>
#include <ZazUri/PendingFont.h>
#include <ZazUri/UnicodeRangeSet.h>

namespace Gfx {

class Font;

// The style in which the system is asked for fallback fonts.
struct FallbackFontStyle {
    float point_size{0};
    FontStyle style;
};

// The fonts that text of one style may be drawn with, in order: the style's
// fonts, each maybe limited to some code points, with fonts that are still
// loading standing between them; further fallback fonts; the system's
// fallback fonts; and a last resort. It answers which of them draws a code
// point, with emoji or text presentation taken into account. A list belongs
// to one thread, its owner's.
class FontCascadeList : public RefCounted<FontCascadeList> {
public:
    struct Entry {
        NonnullRefPtr<Font> font;
        // Without a range set the font may draw every code point.
        Optional<UnicodeRangeSet> ranges;

        bool covers(u32 code_point) const { return !ranges.has_value() || ranges->contains(code_point); }
    };

    // Stands just before the entry at position; at the entry count it comes
    // after the last entry.
    struct PositionedPendingFont {
        size_t position{0};
        NonnullRefPtr<PendingFont> pending_font;
    };

    using SystemFallback = Function<RefPtr<Font>(u32 code_point, bool wants_emoji, FallbackFontStyle const&)>;

    static NonnullRefPtr<FontCascadeList> create();
    ~FontCascadeList();

    // Filling the list; each change forgets the answers cached so far.
    void set_last_resort_font(RefPtr<Font>);
    void append_entry(NonnullRefPtr<Font>, Optional<Vector<UnicodeRange>> ranges = {});
    void append_fallback_entry(NonnullRefPtr<Font>, Optional<Vector<UnicodeRange>> ranges = {});
    // After the pending fonts already at that position.
    void insert_pending_font(size_t position, NonnullRefPtr<PendingFont>);
    void set_fallback_style(FallbackFontStyle);
    void set_system_fallback(SystemFallback);
    // Takes over one reference on the second half's frozen copy of this
    // list (gfx_frozen_font_list_create), and gives back the one it held.
    void attach_frozen_list(GfxFrozenFontList*);

    // Kept alive by the list.
    Font& font_for_code_point(u32 code_point, bool wants_emoji, bool explicit_presentation);
    Font& first_font() const;
    // When both lists have frozen copies, whether those describe the same
    // cascade. Otherwise the same fonts with the same ranges in entries;
    // fallback entries and the rest are not compared, and a list with
    // pending fonts equals none.
    bool equals(FontCascadeList const&) const;

    Vector<Entry> const& entries() const { return m_entries; }
    Vector<Entry> const& fallback_entries() const { return m_fallback_entries; }
    // Sorted by position.
    Vector<PositionedPendingFont> const& pending_fonts() const { return m_pending_fonts; }
    Font* last_resort_font() const { return m_last_resort_font.ptr(); }
    FallbackFontStyle fallback_style() const { return m_fallback_style; }
    bool has_system_fallback() const { return static_cast<bool>(m_system_fallback); }
    // The second half's immutable copy of the list, once one is attached.
    GfxFrozenFontList* frozen_list() const { return m_frozen_list; }

private:
    static constexpr u32 ascii_cache_size = 128;

    struct Lookup;

    FontCascadeList() = default;

    Font* walk_entries(Lookup&);
    Font* walk_fallback_entries(Lookup&);
    Font* ask_system_fallback(Lookup&);
    Font& provisional_font_for(Font&);
    void forget_cached_answers();

    RefPtr<Font> m_last_resort_font;
    Vector<Entry> m_entries;
    Vector<Entry> m_fallback_entries;
    // What the system fallback answered, alive as long as the list.
    HashMap<Font const*, NonnullRefPtr<Font>> m_retained_system_fallback_fonts;
    Vector<PositionedPendingFont> m_pending_fonts;
    // Same-style copies of the fonts chosen while a loading font was in the
    // way, one per chosen font. Keyed by the font's id, which is never
    // reused: the list holds no reference on a chosen font, and another font
    // may later live at a freed one's address.
    HashMap<u64, NonnullRefPtr<Font>> m_provisional_fonts;
    FallbackFontStyle m_fallback_style;
    SystemFallback m_system_fallback;
    // Answers for ASCII code points without a presentation demand.
    Array<Font*, ascii_cache_size> m_ascii_cache{};
    GfxFrozenFontList* m_frozen_list{nullptr};
};

}
