/*
 * Compares two font operations with HarfBuzz on the same DejaVu Sans face: mapping code points to
 * glyph ids, and getting a font at a given size. The glyph benchmarks run the same code points and
 * add up the ids, so the compiler cannot discard a lookup. The font benchmarks set a repeated
 * request to one typeface against creating, scaling and destroying a HarfBuzz font each time.
 */
#include <FontFiles.h>
#include <ZazUri/Font/Font.h>
#include <benchmark/benchmark.h>
#include <hb.h>
#include <vector>

using namespace Gfx;

namespace {

// Code points of mixed Latin, Greek and Cyrillic text, as a page lookup
// sees them: mostly a few pages, now and then another.
std::vector<uint32_t> const& sample_code_points()
{
    static std::vector<uint32_t> const code_points = [] {
        std::vector<uint32_t> result;
        // A round gives 95 ASCII, 22 Latin-1, 25 Greek and 16 Cyrillic code points, 158 together,
        // so the sixteen rounds make 2528 lookups per iteration.
        for (uint32_t round = 0; round < 16; ++round) {
            for (uint32_t code_point = 0x20; code_point < 0x7F; ++code_point)
                result.push_back(code_point);
            for (uint32_t code_point = 0xC0; code_point < 0x100; code_point += 3)
                result.push_back(code_point);
            for (uint32_t code_point = 0x3B1; code_point < 0x3CA; ++code_point)
                result.push_back(code_point);
            for (uint32_t code_point = 0x430; code_point < 0x450; code_point += 2)
                result.push_back(code_point);
        }
        return result;
    }();
    return code_points;
}

NonnullRefPtr<FontFiles::TestTypeface> dejavu_sans()
{
    // The font file is read once and its bytes stay in memory until the program ends, so they
    // outlive the typefaces created from them.
    static auto const bytes = FontFiles::read(FontFiles::dejavu_sans);
    return FontFiles::TestTypeface::create(bytes);
}

void GlyphIdsThroughPages(benchmark::State& state)
{
    auto typeface = dejavu_sans();
    auto const& code_points = sample_code_points();
    for (auto _ : state) {
        // The sum is unsigned, so wrapping around would be harmless; its value is not checked.
        uint32_t sum = 0;
        for (uint32_t code_point : code_points)
            sum += typeface->glyph_id_for_code_point(code_point);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * code_points.size()));
}
BENCHMARK(GlyphIdsThroughPages);

void GlyphIdsThroughHarfBuzz(benchmark::State& state)
{
    auto typeface = dejavu_sans();
    // The font is created once before the loop, so the time covers lookups alone. It holds its own
    // reference to the face and is released after the last use.
    hb_font_t* font = hb_font_create(typeface->harfbuzz_face());
    auto const& code_points = sample_code_points();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t code_point : code_points) {
            // A code point without a glyph leaves 0 here and so adds nothing to the sum.
            hb_codepoint_t glyph = 0;
            hb_font_get_nominal_glyph(font, code_point, &glyph);
            sum += glyph;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * code_points.size()));
    hb_font_destroy(font);
}
BENCHMARK(GlyphIdsThroughHarfBuzz);

void CachedTypefaceFont(benchmark::State& state)
{
    auto typeface = dejavu_sans();
    FontVariationMap const variations{};
    FontFeatures const features{};
    // Holding one reference for the whole run keeps that font alive when the loop's own reference
    // goes away at the end of each iteration, so each request can find an existing font.
    auto held = typeface->font(12, variations, features, {});
    for (auto _ : state) {
        auto font = typeface->font(12, variations, features, {});
        benchmark::DoNotOptimize(font.ptr());
    }
}
BENCHMARK(CachedTypefaceFont);

void HarfBuzzFontCreateAndScale(benchmark::State& state)
{
    auto typeface = dejavu_sans();
    // The face belongs to the typeface, so it is not destroyed here and the typeface must stay in
    // scope throughout the loop.
    hb_face_t* face = typeface->harfbuzz_face();
    for (auto _ : state) {
        hb_font_t* font = hb_font_create(face);
        hb_font_set_scale(font, 1024, 1024);
        hb_font_set_ptem(font, 16);
        benchmark::DoNotOptimize(font);
        // Balances the create above, so the time includes tearing the font down and memory does
        // not grow with the iterations.
        hb_font_destroy(font);
    }
}
BENCHMARK(HarfBuzzFontCreateAndScale);

}
