/*
 * Drives the font code from raw file bytes to drawn shapes. The tables are looked up in the bytes
 * first; then a typeface is made from them, its variation axes are set to their maximum, and one
 * font of size 12 with synthetic bold goes through metrics, shaping and outlining. Shaped glyphs
 * reach keep_run, are stored in a ShapedRun and from there feed the bounds and band checks. The
 * callbacks have no state of their own: each casts its context pointer back to the type its caller
 * passed, so the two must be changed together.
 */
#include <AK/Assertions.h>
#include <FontFiles.h>
#include <ZazUri/FFI/Font.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/FontSettings.h>
#include <ZazUri/Font/FontTable.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <hb.h>
#include <vector>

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
    // Index 0 is the first face, the small ones reach into a collection, and 0xFFFF is the largest
    // index a u16 can hold.
    for (u16 face_index : {0, 1, 2, 0xFFFF}) {
        for (u32 tag : probed_tags) {
            auto location = find_table_in_font_file(file, face_index, tag);
            // The offset is compared with the file size before it is subtracted, so the remainder
            // cannot wrap: in a file of 100 bytes, a table at offset 90 may have at most 10.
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
    // The list runs from zero to 0x110000, which is one past the last Unicode code point and so
    // tests a value no text can contain.
    for (uint32_t code_point : {0u, 0x41u, 0x61u, 0x222Bu, 0x1F600u, 0x110000u}) {
        uint32_t const glyph = gfx_font_glyph_id_for_code_point(&font, code_point);
        // Glyph 0 stands for a missing glyph, so both entries must agree on whether the code point
        // is covered, even if the font's cmap is broken.
        VERIFY(gfx_font_contains_glyph(&font, code_point) == (glyph != 0));
        FontGlyphMetrics metrics{};
        gfx_font_glyph_metrics(&font, glyph, &metrics);
        FontMathVariant variants[4]{};
        // The returned count must not depend on the room offered: no buffer and a buffer for four
        // have to give the same number.
        VERIFY(gfx_font_math_variants(&font, glyph, 0, nullptr, 0) == gfx_font_math_variants(&font, glyph, 0, variants, 4));
        FontMathPart parts[4]{};
        float italics_correction = 0;
        (void)gfx_font_math_assembly(&font, glyph, 1, parts, 4, &italics_correction);
    }
    // Taken and released as a pair, so the count ends where it began and the caller's font stays
    // alive.
    gfx_font_ref(&font);
    gfx_font_unref(&font);
}

// Latin with a ligature and a mark, Arabic, Hebrew, Devanagari, an emoji
// sequence and invisible code points: whatever the font's tables say, the
// glyphs must point into the text.
constexpr char16_t mixed_script_text[] = u"office e\u0301 \u0644\u0627\u0628 \u05E9\u05B8\u05DC \u0915\u094D\u0937\u093F "
                                         u"\U0001F468\u200D\U0001F469\u200B\u00AD ";
// Counts UTF-16 units without the terminating null; each emoji outside the basic plane therefore
// takes two.
constexpr size_t mixed_script_length = sizeof(mixed_script_text) / sizeof(char16_t) - 1;

struct ShapedRun {
    int emit_calls{0};
    std::vector<ShapedGlyph> glyphs;
};

// Copies the glyphs, so the run can be used after shaping returns. A second call would replace the
// first one's glyphs, which is why the calls are counted and checked by shape_mixed_scripts.
void keep_run(void* context, ShapedGlyph const* glyphs, uint64_t glyph_count, uint64_t trailing_whitespace_units, uint8_t, float, float)
{
    auto& run = *static_cast<ShapedRun*>(context);
    ++run.emit_calls;
    VERIFY(trailing_whitespace_units <= mixed_script_length);
    run.glyphs.assign(glyphs, glyphs + glyph_count);
}

void check_outline(void* context, uint64_t glyph_index, GfxPathView const* view)
{
    // The counter belongs to outline_every_glyph and rises with each call, so a skipped, repeated
    // or reordered glyph fails at once.
    auto& next_index = *static_cast<uint64_t*>(context);
    VERIFY(glyph_index == next_index++);
    VERIFY((view->verb_count == 0) == (view->point_count == 0) && view->weight_count == 0);
    // A point is two floats, x and y, hence twice the point count: three points are six values.
    for (uint64_t value = 0; value < 2 * view->point_count; ++value)
        VERIFY(std::isfinite(view->points[value]));
}

// Every glyph the font claims, up to one a byte of the file: no outline
// takes less room than that, so a larger count in maxp is a lie.
void outline_every_glyph(Font const& font, size_t file_size)
{
    size_t const glyph_count = std::min<size_t>(hb_face_get_glyph_count(hb_font_get_face(font.harfbuzz_font())), file_size);
    std::vector<uint64_t> glyphs;
    // The glyph id sits in the upper 32 bits and the lower half stays zero, so glyph 5 is passed
    // as 0x500000000.
    for (uint64_t glyph_id = 0; glyph_id < glyph_count; ++glyph_id)
        glyphs.push_back(glyph_id << 32);
    uint64_t next_index = 0;
    gfx_glyph_outline_to_path(&font, glyphs.data(), glyphs.size(), check_outline, &next_index);
    // Glyphs without an outline must be reported too; the callback alone would not notice if the
    // last ones were left out.
    VERIFY(next_index == glyph_count);
}

void keep_end(void* context, float value) { static_cast<std::vector<float>*>(context)->push_back(value); }

// Bands above the line, across the baseline and below it, at two scales;
// each glyph with ink in one gives a left end and a right end.
void cut_with_bands(Font const& font, std::vector<ShapedGlyph> const& glyphs)
{
    struct Band {
        float scale;
        float top;
        float bottom;
    };
    for (auto const band : {Band{1, -12, -4}, Band{1, -1, 1}, Band{2, 2, 5}, Band{0.5f, -100, 100}}) {
        std::vector<float> ends;
        gfx_glyph_run_band_intervals(&font, glyphs.data(), glyphs.size(), &ends, keep_end, band.scale, band.top, band.bottom);
        // Must come before the loop, which reads ends in pairs and would run past the vector on an
        // odd count.
        VERIFY(ends.size() % 2 == 0);
        for (size_t index = 0; index < ends.size(); index += 2)
            VERIFY(ends[index] <= ends[index + 1]);
    }
}

void shape_mixed_scripts(Font const& font)
{
    auto const* text = reinterpret_cast<uint16_t const*>(mixed_script_text);
    for (uint8_t direction : {0, GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT}) {
        ShapedRun run;
        gfx_shape_text(&font, text, mixed_script_length, direction, GFX_SHAPING_JOINS_PREVIOUS | GFX_SHAPING_JOINS_NEXT, &run, 1, 2, keep_run);
        // Both directions must emit exactly once. Each glyph's cluster start is then used as an
        // index into the text, so the text length itself is already out of range.
        VERIFY(run.emit_calls == 1);
        for (auto const& glyph : run.glyphs)
            VERIFY(glyph.cluster_start < mixed_script_length);
        GfxRect bounds{};
        gfx_glyph_run_bounds(&font, run.glyphs.data(), run.glyphs.size(), &bounds, 1);
        gfx_glyph_run_bounds_synthetic(&font, run.glyphs.data(), run.glyphs.size(), &bounds, 2);
        cut_with_bands(font, run.glyphs);
    }
    (void)gfx_measure_text_width(&font, text, mixed_script_length);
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

    // The same axis maxima that were given to the metadata now go into the map for the font. A
    // file without axes leaves both empty.
    FontVariationMap variations;
    for (auto const& setting : settings)
        variations.set(setting.tag, setting.value);
    auto font = typeface->font(12, variations, {}, {FontSynthesis::synthetic_bold, 14});
    ask_every_entry(*font);
    shape_mixed_scripts(*font);
    outline_every_glyph(*font, size);
    return 0;
}
