#include <AK/Assertions.h>
#include <FontFiles.h>
#include <ZazUri/FFI/Font.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/FontSettings.h>
#include <ZazUri/Font/FontTable.h>
#include <cstddef>
#include <cstdint>

using namespace Gfx;

namespace {

constexpr u32 probed_tags[] = {
    text_order_tag("head"),
    text_order_tag("hhea"),
    text_order_tag("hmtx"),
    text_order_tag("vmtx"),
    text_order_tag("OS/2"),
    text_order_tag("name"),
    text_order_tag("cmap"),
    text_order_tag("COLR"),
    text_order_tag("CBDT"),
    text_order_tag("zzzz"),
};

void look_up_tables(ReadonlyBytes file)
{
    for (u16 face_index : {0, 1, 2, 0xFFFF}) {
        for (u32 tag : probed_tags) {
            auto location = find_table_in_font_file(file, face_index, tag);
            if (location.has_value())
                VERIFY(location->length != 0 && location->offset <= file.size() && location->length <= file.size() - location->offset);
        }
    }
}

void ask_every_entry(Font const& font)
{
    FontSnapshot snapshot{};
    gfx_font_snapshot(&font, &snapshot);
    float average = 0;
    float max_advance = 0;
    gfx_font_width_metrics(&font, &average, &max_advance);
    (void)gfx_font_is_emoji(&font);
    (void)gfx_font_is_same_style_copy(&font);
    (void)gfx_font_math_constants(&font);
    for (uint32_t code_point : {0u, 0x41u, 0x61u, 0x222Bu, 0x1F600u, 0x110000u}) {
        uint32_t const glyph = gfx_font_glyph_id_for_code_point(&font, code_point);
        VERIFY(gfx_font_contains_glyph(&font, code_point) == (glyph != 0));
        FontGlyphMetrics metrics{};
        gfx_font_glyph_metrics(&font, glyph, &metrics);
        FontMathVariant variants[4]{};
        VERIFY(gfx_font_math_variants(&font, glyph, 0, nullptr, 0) == gfx_font_math_variants(&font, glyph, 0, variants, 4));
        FontMathPart parts[4]{};
        float italics_correction = 0;
        (void)gfx_font_math_assembly(&font, glyph, 1, parts, 4, &italics_correction);
    }
    gfx_font_ref(&font);
    gfx_font_unref(&font);
}

}

// Font files are untrusted: any bytes must give answers or nothing, never a
// read outside them. Inputs of odd length become a face built table by
// table, the others a face over the whole file.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    look_up_tables({data, size});

    auto const bytes = std::make_shared<FontFiles::Bytes const>(data, data + size);
    auto const source = size % 2 ? FontFiles::FaceSource::TableByTable : FontFiles::FaceSource::WholeFile;
    auto typeface = FontFiles::TestTypeface::create(bytes, {.source = source, .metrics_rounding_kind = Typeface::round_metrics_to_pixels});
    auto const& metadata = typeface->metadata();
    Vector<FontVariation> settings;
    for (auto const& axis : metadata.axes)
        settings.append({swap_tag_order(axis.tag), axis.maximum});
    (void)metadata.apply_variation_values(settings);
    (void)typeface->head_bounds();

    FontVariationMap variations;
    for (auto const& setting : settings)
        variations.set(setting.tag, setting.value);
    ask_every_entry(*typeface->font(12, variations, {}, {FontSynthesis::synthetic_bold, 14}));
    return 0;
}
