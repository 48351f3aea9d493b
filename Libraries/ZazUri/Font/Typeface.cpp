/*
 * Creates a typeface's harfbuzz objects and metadata on first use and shares the fonts made from
 * it. Fonts are looked up by their settings, and an entry is removed by rebuilding the same key
 * from the font, so both sides must derive it alike; one mutex guards the cache. The other lazily
 * filled values start from the harfbuzz face, which is filled first when they need it.
 */
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/RecentlyCreatedFonts.h>
#include <ZazUri/Font/Typeface.h>
#include <hb.h>

namespace Gfx {

Typeface::Typeface(u64 typeface_id, u8 metrics_rounding_kind)
    : m_metrics_rounding_kind(metrics_rounding_kind)
    , m_typeface_id(typeface_id)
{
    VERIFY(typeface_id != 0);
}

Typeface::~Typeface()
{
    // Only slots that were filled have something to destroy; going through ensure would create the
    // objects here.
    if (auto& font = m_code_point_font.value_for_destruction(); font.has_value())
        hb_font_destroy(*font);
    if (auto& face = m_face.value_for_destruction(); face.has_value())
        hb_face_destroy(*face);
}

hb_face_t* Typeface::harfbuzz_face()
{
    return m_face.ensure([&] {
        hb_face_t* face = create_harfbuzz_face();
        // The face is frozen before it is published, since threads then share it without a lock.
        hb_face_make_immutable(face);
        return face;
    });
}

u16 Typeface::units_per_em()
{
    return static_cast<u16>(hb_face_get_upem(harfbuzz_face()));
}

TypefaceMetadata const& Typeface::metadata()
{
    // The face has a slot and a lock of its own, so fetching it inside this computation does not
    // deadlock.
    return m_metadata.ensure([&] { return load_metadata(harfbuzz_face()); });
}

hb_font_t* Typeface::code_point_font()
{
    return m_code_point_font.ensure([&] {
        hb_font_t* font = hb_font_create(harfbuzz_face());
        hb_font_make_immutable(font);
        return font;
    });
}

NonnullRefPtr<Font> Typeface::font(float point_size, FontVariationMap const& variations, FontFeatures const& features, FontSynthesis synthesis)
{
    auto key = FontCacheKey::create(point_size, variations, features, synthesis);
    RefPtr<Font> font;
    {
        MutexLocker locker(m_font_cache_mutex);
        // A cache entry does not keep its font alive, so try_ref must win a reference first;
        // adopt_ref then takes over that reference instead of adding a second.
        if (auto cached = m_font_cache.get(key); cached.has_value() && (*cached)->try_ref())
            return adopt_ref(**cached);
        // A cached font whose count reached 0 is being destroyed: it is
        // replaced, never revived.
        font = adopt_ref(*new Font(*this, variations, features, synthesis, point_size, point_size));
        m_font_cache.set(move(key), font.ptr());
    }
    // The ring keeps the font, and with it its cache entry, alive for a while
    // after the caller lets it go.
    RecentlyCreatedFonts::the().remember(*font);
    return font.release_nonnull();
}

void Typeface::remove_cached_font(Font const& font)
{
    auto const key = FontCacheKey::create(font.point_size(), font.variations(), font.features(), font.synthesis());
    MutexLocker locker(m_font_cache_mutex);
    // The key may already lead to a replacement made while this font was dying; comparing
    // addresses leaves that one in place.
    if (auto it = m_font_cache.find(key); it != m_font_cache.end() && it->value == &font)
        m_font_cache.remove(it);
}

void Typeface::fill_code_point_page(u32 page_index, CodePointPage& page)
{
    hb_font_t* font = code_point_font();
    unsigned const glyph_count = hb_face_get_glyph_count(harfbuzz_face());
    for (u32 low_byte = 0; low_byte < 256; ++low_byte) {
        hb_codepoint_t glyph = 0;
        // Page 1 with low byte 0x41 looks up U+0141. Unmapped code points, and glyphs at or beyond
        // the face's count, leave their entry as it was.
        if (hb_font_get_nominal_glyph(font, page_index << 8 | low_byte, &glyph) && glyph < glyph_count)
            page.glyph_ids[low_byte] = static_cast<u16>(glyph);
    }
}

FontStyle Typeface::style_for_variations(Span<FontVariation const> variations)
{
    // A fixed style wins over the variations, and the metadata is not loaded for it.
    if (auto style = fixed_style(); style.has_value())
        return *style;
    return metadata().apply_variation_values(variations);
}

HeadBounds Typeface::head_bounds()
{
    return m_head_bounds.ensure([&] {
        HeadBounds bounds;
        hb_face_t* face = harfbuzz_face();
        hb_blob_t* head = hb_face_reference_table(face, HB_TAG('h', 'e', 'a', 'd'));
        unsigned length = 0;
        auto const* bytes = reinterpret_cast<u8 const*>(hb_blob_get_data(head, &length));
        // A full head table has 54 bytes; a missing or shorter one leaves the bounds at their
        // defaults.
        if (bytes && length >= 54) {
            // The cast restores the sign: bytes FF 38 give 65336, which becomes -200.
            auto read_i16 = [&](size_t offset) { return static_cast<i16>(bytes[offset] << 8 | bytes[offset + 1]); };
            bounds = HeadBounds{read_i16(36), read_i16(38), read_i16(40), read_i16(42), static_cast<u16>(hb_face_get_upem(face))};
        }
        hb_blob_destroy(head);
        return bounds;
    });
}

}
