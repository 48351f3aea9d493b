/*
 * Builds a sized font from a typeface: the constructor picks the style, sets up an immutable
 * harfbuzz font at 64 units per pixel, then derives the line metrics from the typeface's metadata,
 * variation deltas and, where needed, measured glyphs. Later queries read that same harfbuzz font
 * or the raw font tables. The emoji answer is worked out on first demand and kept. Releasing the
 * last reference leaves the typeface's cache before the memory goes.
 */
#include <AK/StringUtils.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/FontTable.h>
#include <ZazUri/Font/HarfBuzzCompat.h>
#include <ZazUri/Font/Rounding.h>
#include <cmath>
#include <hb-ot.h>
#include <hb.h>

namespace Gfx {

namespace {

    // harfbuzz positions at a scale of pixel size × 64 are 26.6 fixed point.
    constexpr float pixels_per_unit = 0.015625f;
    // 12 points make 16 pixels.
    constexpr float pixels_per_point = 1.3333334f;

    Atomic<u64> s_next_font_id{1};

    // Converting an out-of-range or NaN double to an integer is undefined in C++, so those cases
    // are settled first. Otherwise the fraction is cut: 16 pixels give exactly 1024.
    i32 saturating_scale(double scale)
    {
        if (std::isnan(scale))
            return 0;
        if (scale >= 2147483647.0)
            return 2147483647;
        if (scale <= -2147483648.0)
            return -2147483647 - 1;
        return static_cast<i32>(scale);
    }

    // The caller owns the returned reference. Every setting has to be made before the font becomes
    // immutable, because harfbuzz ignores setters after that.
    hb_font_t* create_harfbuzz_font(hb_face_t* face, float pixel_size, FontVariationMap const& variations, FontSynthesis synthesis)
    {
        hb_font_t* font = hb_font_create(face);
        i32 const scale = saturating_scale(static_cast<double>(pixel_size) * 64);
        hb_font_set_scale(font, scale, scale);
        hb_font_set_ptem(font, pixel_size);
        if (!variations.is_empty()) {
            Vector<hb_variation_t> settings;
            settings.ensure_capacity(variations.size());
            for (auto const& entry : variations)
                settings.unchecked_append(hb_variation_t{swap_tag_order(entry.key), entry.value});
            hb_font_set_variations(font, settings.data(), static_cast<unsigned>(settings.size()));
        }
        // The angle is in degrees, while harfbuzz wants the horizontal shift per unit of height:
        // 20 degrees become about 0.364.
        if (synthesis.oblique_angle != 0 || std::isnan(synthesis.oblique_angle))
            hb_font_set_synthetic_slant(font, std::tan(synthesis.oblique_angle * 3.1415927f / 180));
        hb_font_make_immutable(font);
        return font;
    }

    // Rounding to 64ths first keeps a tiny excess from costing a whole pixel: 12.001 becomes
    // 768/64 and stays 12, where a plain ceil would give 13. 12.01 becomes 769/64 and still goes
    // up to 13.
    float ceil_to_pixel_after_rounding_to_64ths(float value)
    {
        return std::ceil(round_half_away_from_zero(value * 64) / 64);
    }

}

Font::Font(NonnullRefPtr<Typeface> typeface, FontVariationMap const& variations, FontFeatures const& features, FontSynthesis synthesis, float requested_size, float point_size)
    : m_id(s_next_font_id.fetch_add(1))
    , m_typeface(move(typeface))
    , m_requested_size(requested_size)
    , m_point_size(point_size)
    , m_variations(variations)
    , m_features(features)
    , m_synthesis(synthesis)
    , m_pixel_size(point_size * pixels_per_point)
{
    // The parameter has been moved from by now, so the body goes through the member. The metrics
    // come last because they query the harfbuzz font.
    auto const sorted = sorted_variations(m_variations);
    m_style = m_typeface->style_for_variations(sorted);
    m_harfbuzz_font = create_harfbuzz_font(m_typeface->harfbuzz_face(), m_pixel_size, m_variations, m_synthesis);
    compute_metrics();
}

Font::~Font()
{
    hb_font_destroy(m_harfbuzz_font);
}

NonnullRefPtr<Font> Font::create_same_style_copy(NonnullRefPtr<Typeface> typeface, FontVariationMap const& variations, FontFeatures const& features, FontSynthesis synthesis, float point_size)
{
    // One size serves as both requested and point size, and adopt_ref takes over the new object's
    // initial reference.
    auto font = adopt_ref(*new Font(move(typeface), variations, features, synthesis, point_size, point_size));
    font->m_is_same_style_copy = true;
    return font;
}

NonnullRefPtr<Font> Font::with_same_parameters() const
{
    return create_same_style_copy(m_typeface, m_variations, m_features, m_synthesis, m_point_size);
}

void Font::unref() const
{
    if (!deref_base())
        return;
    // Must precede the delete, as the cache is handed this font to remove and removal goes through
    // its typeface member.
    remove_from_typeface_cache();
    delete this;
}

void Font::remove_from_typeface_cache() const
{
    m_typeface->remove_cached_font(*this);
}

// True when the line metrics come from hhea: OS/2 doesn't ask for its typographic metrics, and
// hhea has a non-zero ascender or descender. A missing or short OS/2 counts as not asking. Byte 63
// is the low byte of the big-endian selection flags at 62, hence the minimum size of 64.
bool Font::has_pixel_rounded_metrics() const
{
    static constexpr u8 use_typo_metrics = 1 << 7;
    hb_face_t* face = hb_font_get_face(m_harfbuzz_font);
    FontTable const os2(face, text_order_tag("OS/2"));
    FontTable const hhea(face, text_order_tag("hhea"));
    bool const uses_typo_metrics = os2.size() >= 64 && (os2.read_u8(63) & use_typo_metrics);
    bool const hhea_has_metrics = hhea.size() >= 8 && (hhea.read_i16(4) != 0 || hhea.read_i16(6) != 0);
    return !uses_typo_metrics && hhea_has_metrics;
}

void Font::compute_metrics()
{
    auto const& metadata = m_typeface->metadata();
    float const units_per_em = m_typeface->units_per_em();
    auto variation = [&](hb_ot_metrics_tag_t tag) { return hb_ot_metrics_get_variation(m_harfbuzz_font, tag); };

    // Deltas are in font units, like the metadata, so they are added before scaling. At 16 pixels
    // and 1000 units per em, an ascender of 800 gives 12.8 and a descender of -200 gives 3.2;
    // pixel rounding turns these into 13 and 4.
    m_ascent = m_pixel_size * ((static_cast<float>(metadata.ascender) + variation(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER)) / units_per_em);
    m_descent = m_pixel_size * (-(static_cast<float>(metadata.descender) + variation(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER)) / units_per_em);
    if (m_typeface->metrics_rounding_kind() == Typeface::round_metrics_to_pixels && has_pixel_rounded_metrics()) {
        m_ascent = ceil_to_pixel_after_rounding_to_64ths(m_ascent);
        m_descent = ceil_to_pixel_after_rounding_to_64ths(m_descent);
    }

    int x_scale = 0;
    int y_scale = 0;
    hb_font_get_scale(m_harfbuzz_font, &x_scale, &y_scale);
    hb_codepoint_t glyph = 0;
    if (metadata.x_height != 0) {
        m_x_height = ((static_cast<float>(metadata.x_height) + variation(HB_OT_METRICS_TAG_X_HEIGHT)) / units_per_em) * m_pixel_size;
    } else {
        // Without the font's word for it, the top of 'x' is the x-height.
        m_x_height = m_pixel_size * 0.5f;
        // Half the pixel size stands unless an 'x' with a positive top is found. The y_scale test
        // also guards the division, since a tiny or NaN size gives scale 0. A top of 512 at scale
        // 1024 and 16 pixels gives 8.
        hb_glyph_extents_t extents{};
        if (y_scale > 0 && hb_font_get_nominal_glyph(m_harfbuzz_font, 'x', &glyph) && hb_font_get_glyph_extents(m_harfbuzz_font, glyph, &extents) && extents.y_bearing > 0)
            m_x_height = static_cast<float>(extents.y_bearing) * m_pixel_size / static_cast<float>(y_scale);
    }

    if (hb_font_get_nominal_glyph(m_harfbuzz_font, '0', &glyph))
        m_zero_advance = static_cast<float>(hb_font_get_glyph_h_advance(m_harfbuzz_font, glyph)) * pixels_per_unit;
    else
        m_zero_advance = m_pixel_size * 0.5f;

    // A negative or NaN gap fails the comparison and becomes 0.
    float const line_gap = m_pixel_size * ((variation(HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP) + static_cast<float>(metadata.line_gap)) / units_per_em);
    m_line_gap = line_gap > 0 ? line_gap : 0;
}

bool Font::is_emoji_font() const
{
    // Relaxed order is enough, as the byte stands alone and publishes no other data.
    if (u8 const known = m_is_emoji.load(AK::memory_order_relaxed); known != 2)
        return known == 1;

    hb_face_t* face = hb_font_get_face(m_harfbuzz_font);
    hb_codepoint_t glyph = 0;
    // Both letters must be present to rule a font out; digits alone don't.
    bool const draws_latin = hb_font_get_nominal_glyph(m_harfbuzz_font, 'A', &glyph) && hb_font_get_nominal_glyph(m_harfbuzz_font, 'a', &glyph);
    bool const named_emoji = AK::StringUtils::contains(m_typeface->family().view(), "emoji"sv, CaseSensitivity::CaseSensitive);
    bool const has_color_glyphs = hb_ot_color_has_layers(face) || face_has_color_paint(face) || hb_ot_color_has_svg(face);
    // CBDT holds the bitmaps and CBLC locates them, so neither counts without the other.
    bool const has_bitmap_glyphs = face_has_table(face, text_order_tag("sbix"))
        || (face_has_table(face, text_order_tag("CBDT")) && face_has_table(face, text_order_tag("CBLC")));
    bool const is_emoji = !draws_latin && (named_emoji || has_color_glyphs || has_bitmap_glyphs);
    m_is_emoji.store(is_emoji ? 1 : 0, AK::memory_order_relaxed);
    return is_emoji;
}

FontGlyphMetrics Font::glyph_metrics(u32 glyph_id) const
{
    hb_glyph_extents_t extents{};
    if (!hb_font_get_glyph_extents(m_harfbuzz_font, glyph_id, &extents))
        extents = {};
    auto const advance = hb_font_get_glyph_h_advance(m_harfbuzz_font, glyph_id);
    // Harfbuzz heights are normally negative, running down from the top: a bearing of 640 and
    // height of -768 put the bottom at -128, reported as 2 pixels below the baseline. The 64-bit
    // sum can't overflow.
    auto const bottom = static_cast<i64>(extents.y_bearing) + extents.height;
    return FontGlyphMetrics{
        static_cast<float>(advance) * pixels_per_unit,
        static_cast<float>(extents.y_bearing) * pixels_per_unit,
        static_cast<float>(bottom) * -pixels_per_unit,
    };
}

Font::WidthMetrics Font::width_metrics() const
{
    // Raw table values are scaled from font units without variation deltas: 1000 units at 16
    // pixels and 2000 per em give 8. A value stays 0 when its table is too short, or when the
    // average isn't positive.
    float const scale = m_pixel_size / static_cast<float>(m_typeface->units_per_em());
    hb_face_t* face = m_typeface->harfbuzz_face();
    WidthMetrics metrics;
    FontTable const os2(face, text_order_tag("OS/2"));
    if (os2.size() >= 4 && os2.read_i16(2) > 0)
        metrics.average_width = static_cast<float>(os2.read_i16(2)) * scale;
    FontTable const hhea(face, text_order_tag("hhea"));
    if (hhea.size() >= 12)
        metrics.max_advance = static_cast<float>(hhea.read_u16(10)) * scale;
    return metrics;
}

}
