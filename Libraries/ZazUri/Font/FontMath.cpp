/*
 * Reads a font's math layout data through harfbuzz and converts lengths to pixels. The constants
 * are computed once per font and kept, whereas variants and assemblies are queried on each call.
 * Those two go through fetch_math_records, which fills a local buffer, then copy into the caller's
 * span and return the total found, which can exceed what was copied.
 */
#include <AK/Vector.h>
#include <ZazUri/Font/Font.h>
#include <algorithm>
#include <hb-ot.h>
#include <hb.h>
#include <iterator>

namespace Gfx {

namespace {

    // This is 1/64, as the harfbuzz positions here count in 64ths of a pixel: 96 becomes 1.5.
    constexpr float pixels_per_unit = 0.015625f;

    hb_direction_t math_direction(bool horizontal)
    {
        return horizontal ? HB_DIRECTION_LTR : HB_DIRECTION_BTT;
    }

    // Room for the records asked for, but never for more than there are: the
    // capacity comes from the caller and may be far above any glyph's count.
    template<typename Record, typename Query>
    Vector<Record, 8> fetch_math_records(size_t capacity, Query query, unsigned& total)
    {
        unsigned count = 0;
        // With a count of 0 and no buffer, harfbuzz writes no records but still returns the total.
        total = query(&count, nullptr);
        Vector<Record, 8> records;
        // If a glyph has 5 records, a capacity of 64 yields 5 and a capacity of 3 yields 3, while
        // total stays 5.
        records.resize(min<size_t>(capacity, total));
        count = static_cast<unsigned>(records.size());
        if (count != 0)
            query(&count, records.data());
        // harfbuzz sets count to the number it wrote, so slots it left unfilled are dropped.
        records.shrink(min<size_t>(count, records.size()));
        return records;
    }

}

FontMathConstants const& Font::math_constants() const
{
    return m_math_constants.ensure([&] {
        // These are plain percentages, not lengths: 70 must stay 70, where the pixel scale would
        // turn it into about 1.09.
        static constexpr unsigned percentages[] = {
            HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN,
            HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN,
            HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT,
        };
        FontMathConstants constants{};
        // Without math data the constants stay zero, and this flag tells that apart from real
        // zeros.
        constants.has_math_data = hb_ot_math_has_data(hb_font_get_face(m_harfbuzz_font));
        if (constants.has_math_data) {
            // The index is cast straight to harfbuzz's enum, so the array must keep that enum's
            // order.
            for (unsigned index = 0; index < GFX_FONT_MATH_CONSTANT_COUNT; ++index) {
                auto const value = static_cast<float>(hb_ot_math_get_constant(m_harfbuzz_font, static_cast<hb_ot_math_constant_t>(index)));
                bool const is_percentage = std::find(std::begin(percentages), std::end(percentages), index) != std::end(percentages);
                constants.constants[index] = is_percentage ? value : value * pixels_per_unit;
            }
            constants.min_connector_overlap_horizontal = static_cast<float>(hb_ot_math_get_min_connector_overlap(m_harfbuzz_font, HB_DIRECTION_LTR)) * pixels_per_unit;
            constants.min_connector_overlap_vertical = static_cast<float>(hb_ot_math_get_min_connector_overlap(m_harfbuzz_font, HB_DIRECTION_BTT)) * pixels_per_unit;
        }
        hb_position_t thickness = 0;
        // This does not come from the MATH table, so fonts without math data get it too.
        constants.has_underline_thickness = hb_ot_metrics_get_position(m_harfbuzz_font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &thickness);
        constants.underline_thickness = constants.has_underline_thickness ? static_cast<float>(thickness) * pixels_per_unit : 0;
        return constants;
    });
}

u32 Font::math_variants(u32 glyph_id, bool horizontal, Span<FontMathVariant> out) const
{
    unsigned total = 0;
    auto const variants = fetch_math_records<hb_ot_math_glyph_variant_t>(
        out.size(), [&](unsigned* count, hb_ot_math_glyph_variant_t* records) {
            return hb_ot_math_get_glyph_variants(m_harfbuzz_font, glyph_id, math_direction(horizontal), 0, count, records);
        },
        total);
    // The vector holds at most out.size() records, so the index stays within the span.
    for (size_t index = 0; index < variants.size(); ++index)
        out[index] = FontMathVariant{variants[index].glyph, static_cast<float>(variants[index].advance) * pixels_per_unit};
    return total;
}

u32 Font::math_assembly(u32 glyph_id, bool horizontal, Span<FontMathPart> out, float& italics_correction) const
{
    unsigned total = 0;
    hb_position_t correction = 0;
    auto const parts = fetch_math_records<hb_ot_math_glyph_part_t>(
        out.size(), [&](unsigned* count, hb_ot_math_glyph_part_t* records) {
            // The first, counting query already fills the correction, so it is available even when
            // out is empty.
            return hb_ot_math_get_glyph_assembly(m_harfbuzz_font, glyph_id, math_direction(horizontal), 0, count, records, &correction);
        },
        total);
    for (size_t index = 0; index < parts.size(); ++index) {
        auto const& part = parts[index];
        out[index] = FontMathPart{
            part.glyph,
            static_cast<float>(part.start_connector_length) * pixels_per_unit,
            static_cast<float>(part.end_connector_length) * pixels_per_unit,
            static_cast<float>(part.full_advance) * pixels_per_unit,
            static_cast<u8>(part.flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER),
        };
    }
    italics_correction = static_cast<float>(correction) * pixels_per_unit;
    return total;
}

}
