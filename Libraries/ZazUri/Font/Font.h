#pragma once

#include <AK/Atomic.h>
#include <AK/AtomicRefCounted.h>
#include <AK/NonnullRefPtr.h>
#include <ZazUri/FFI/Font.h>
#include <ZazUri/Font/FontCacheKey.h>
#include <ZazUri/Font/FontSettings.h>
#include <ZazUri/Font/LazySlot.h>
#include <ZazUri/Font/Typeface.h>

struct hb_font_t;

namespace Gfx {

// A typeface at one size with one set of variations, features and synthesis.
// Its metrics are worked out once, when it is made, and never change: another
// size or variation is another font.
class Font : public AtomicRefCountedBase {
public:
    // Every creator passes the same size twice.
    Font(NonnullRefPtr<Typeface>, FontVariationMap const&, FontFeatures const&, FontSynthesis, float requested_size, float point_size);
    ~Font();

    // A font that no cache hands out: the same parameters, its own id.
    static NonnullRefPtr<Font> create_same_style_copy(NonnullRefPtr<Typeface>, FontVariationMap const&, FontFeatures const&, FontSynthesis, float point_size);
    NonnullRefPtr<Font> with_same_parameters() const;

    // The last release takes the font out of its typeface's cache first.
    void unref() const;

    // Process-wide creation number, from 1, never reused.
    u64 id() const { return m_id; }
    bool is_same_style_copy() const { return m_is_same_style_copy; }
    Typeface& typeface() const { return *m_typeface; }
    hb_font_t* harfbuzz_font() const { return m_harfbuzz_font; }

    // The size asked for; creators pass the point size.
    float requested_size() const { return m_requested_size; }
    float point_size() const { return m_point_size; }
    float pixel_size() const { return m_pixel_size; }
    FontVariationMap const& variations() const { return m_variations; }
    FontFeatures const& features() const { return m_features; }
    FontSynthesis synthesis() const { return m_synthesis; }
    FontStyle style() const { return m_style; }

    // In pixels; descent is positive below the baseline.
    float ascent() const { return m_ascent; }
    float descent() const { return m_descent; }
    float line_gap() const { return m_line_gap; }
    float x_height() const { return m_x_height; }
    float zero_advance() const { return m_zero_advance; }

    // In pixels; a glyph without extents has only its advance.
    FontGlyphMetrics glyph_metrics(u32 glyph_id) const;

    struct WidthMetrics {
        float average_width{0};
        float max_advance{0};
    };
    WidthMetrics width_metrics() const;

    // Draws no Latin letters, and has colour or bitmap glyphs or says it is
    // an emoji font in its name.
    bool is_emoji_font() const;

    FontMathConstants const& math_constants() const;
    // Each writes as many records as there are room for and returns how many
    // there are.
    u32 math_variants(u32 glyph_id, bool horizontal, Span<FontMathVariant>) const;
    u32 math_assembly(u32 glyph_id, bool horizontal, Span<FontMathPart>, float& italics_correction) const;

    void remove_from_typeface_cache() const;

private:
    void compute_metrics();
    bool has_pixel_rounded_metrics() const;

    bool m_is_same_style_copy{false};
    u64 m_id{0};
    hb_font_t* m_harfbuzz_font{nullptr};
    // 2 until known, then 0 or 1. Racing first askers store the same answer.
    mutable Atomic<u8> m_is_emoji{2};
    mutable LazySlot<FontMathConstants> m_math_constants;
    NonnullRefPtr<Typeface> m_typeface;
    float m_requested_size{0};
    float m_point_size{0};
    FontVariationMap m_variations;
    FontFeatures m_features;
    FontSynthesis m_synthesis;
    float m_x_height{0};
    float m_zero_advance{0};
    float m_ascent{0};
    float m_descent{0};
    float m_line_gap{0};
    FontStyle m_style;
    float m_pixel_size{0};
};

}
