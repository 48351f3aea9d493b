#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/HashMap.h>
#include <AK/Mutex.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <ZazUri/Font/CodePointPageCache.h>
#include <ZazUri/Font/FontCacheKey.h>
#include <ZazUri/Font/FontSettings.h>
#include <ZazUri/Font/LazySlot.h>
#include <ZazUri/Font/TypefaceMetadata.h>

struct hb_face_t;
struct hb_font_t;

namespace Gfx {

class Font;

struct HeadBounds {
    i16 x_min{0};
    i16 y_min{0};
    i16 x_max{0};
    i16 y_max{0};
    u16 units_per_em{0};
};

// One face of one font file, shared by every font made from it. Concrete
// typefaces (from a file's bytes, from a system font) come from the program
// that uses the library: they make the harfbuzz face and give each typeface
// an id that no other typeface of the process ever had.
class Typeface : public AtomicRefCounted<Typeface> {
public:
    // Pixel rounding of ascent and descent as some platforms draw them.
    static constexpr u8 round_metrics_to_pixels = 1;

    virtual ~Typeface();

    hb_face_t* harfbuzz_face();
    u16 units_per_em();
    TypefaceMetadata const& metadata();
    FlyString const& family() { return metadata().family; }
    u64 typeface_id() const { return m_typeface_id; }
    u8 metrics_rounding_kind() const { return m_metrics_rounding_kind; }

    // The font of these parameters: the one already made while it lives.
    NonnullRefPtr<Font> font(float point_size, FontVariationMap const&, FontFeatures const&, FontSynthesis);
    // Drops the font's entry, unless a newer font took the key meanwhile.
    void remove_cached_font(Font const&);

    // From the calling thread's pages; page_index is the code point >> 8.
    CodePointPage const& code_point_page(u32 page_index)
    {
        if (page_index > last_code_point_page)
            return s_empty_page;
        return CodePointPageCache::for_this_thread().page(*this, m_typeface_id, page_index);
    }
    u16 glyph_id_for_code_point(u32 code_point) { return code_point_page(code_point >> 8).glyph_ids[code_point & 0xFF]; }
    void fill_code_point_page(u32 page_index, CodePointPage&);

    FontStyle style_for_variations(Span<FontVariation const>);
    HeadBounds head_bounds();

    static TypefaceMetadata load_metadata(hb_face_t*);

protected:
    Typeface(u64 typeface_id, u8 metrics_rounding_kind);

    // A new face, which the typeface owns from then on.
    virtual hb_face_t* create_harfbuzz_face() const = 0;
    // A typeface that knows its style overrides every computed one.
    virtual Optional<FontStyle> fixed_style() const { return {}; }

private:
    // Code points end at U+10FFFF; pages beyond it stay empty without being
    // made.
    static constexpr u32 last_code_point_page = 0x10FFFF >> 8;
    static constexpr CodePointPage s_empty_page{};

    hb_font_t* code_point_font();

    u8 m_metrics_rounding_kind{0};
    u64 m_typeface_id{0};
    Mutex m_font_cache_mutex;
    // Holds no references: a font takes itself out when its last one goes.
    HashMap<FontCacheKey, Font*> m_font_cache;
    LazySlot<hb_face_t*> m_face;
    LazySlot<hb_font_t*> m_code_point_font;
    LazySlot<TypefaceMetadata> m_metadata;
    LazySlot<HeadBounds> m_head_bounds;
};

}
