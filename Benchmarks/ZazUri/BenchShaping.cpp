#include <FontFiles.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/Font/Font.h>
#include <benchmark/benchmark.h>
#include <hb.h>
#include <string>
#include <vector>

using namespace Gfx;

namespace {

// Running text cut into words as a line breaker hands them to shaping, each
// with its trailing space.
std::vector<std::u16string> const& words()
{
    static std::vector<std::u16string> const result = [] {
        std::u16string const text = u"The office affiliates will fly to the fjord at first light, where the official waffle "
                                    u"buffet offers fifty different flavours. Typography makes a difference: kerning, ligatures "
                                    u"and accents such as na\u00EFve, caf\u00E9 and r\u00E9sum\u00E9 all need the shaper's attention. "
                                    u"AVATAR, WAVE and Tokyo show the kerning pairs that every Latin font carries.";
        std::vector<std::u16string> split;
        std::u16string word;
        for (char16_t unit : text) {
            word.push_back(unit);
            if (unit == u' ') {
                split.push_back(word);
                word.clear();
            }
        }
        if (!word.empty())
            split.push_back(word);
        return split;
    }();
    return result;
}

NonnullRefPtr<Font> dejavu_sans()
{
    static auto const typeface = FontFiles::TestTypeface::open(FontFiles::dejavu_sans);
    return typeface->font(12, {}, {}, {});
}

void sum_width(void* context, ShapedGlyph const*, uint64_t, uint64_t, uint8_t, float width, float)
{
    *static_cast<float*>(context) += width;
}

void ShapeWordsThroughTheFlatEntry(benchmark::State& state)
{
    auto font = dejavu_sans();
    auto const& text = words();
    for (auto _ : state) {
        float width = 0;
        for (auto const& word : text)
            gfx_shape_text(font.ptr(), reinterpret_cast<uint16_t const*>(word.data()), word.size(), 0, 0, &width, 0, 0, sum_width);
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ShapeWordsThroughTheFlatEntry);

// harfbuzz alone: a fresh buffer per word, shaped and its positions summed.
void ShapeWordsWithHarfBuzz(benchmark::State& state)
{
    auto font = dejavu_sans();
    auto const& text = words();
    for (auto _ : state) {
        float width = 0;
        for (auto const& word : text) {
            hb_buffer_t* buffer = hb_buffer_create();
            hb_buffer_add_utf16(buffer, reinterpret_cast<uint16_t const*>(word.data()), static_cast<int>(word.size()), 0, -1);
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font->harfbuzz_font(), buffer, nullptr, 0);
            unsigned count = 0;
            hb_glyph_position_t const* positions = hb_buffer_get_glyph_positions(buffer, &count);
            for (unsigned index = 0; index < count; ++index)
                width += static_cast<float>(positions[index].x_advance) * 0.015625f;
            hb_buffer_destroy(buffer);
        }
        benchmark::DoNotOptimize(width);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ShapeWordsWithHarfBuzz);

}
