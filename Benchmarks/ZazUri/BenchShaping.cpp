/*
 * Times shaping short texts through the flat entry point, through the shaping cache and with
 * HarfBuzz alone. The word lists are built on first use and shared, and each benchmark adds up the
 * widths of a whole list, so that the shaping results are used. width_through_the_cache and
 * width_with_harfbuzz take the same font and list, which makes their times comparable. The cached
 * benchmarks differ mainly in the cache's state when the timing starts: empty, already filled, or
 * filled past its limit for one font.
 */
#include <FontFiles.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/SecondHalf/font/font.h>
#include <ZazUri/SecondHalf/text/shaping_cache.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <hb.h>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Gfx;

namespace {

// Text cut into words as a line breaker hands them to shaping, each with its
// trailing space.
std::vector<std::u16string> split_into_words(std::u16string const& text)
{
    std::vector<std::u16string> split;
    std::u16string word;
    for (char16_t unit : text) {
        word.push_back(unit);
        // The space ends the word and stays with it, so "a b" gives "a " and "b". A second space
        // in a row becomes a word of its own.
        if (unit == u' ') {
            split.push_back(word);
            word.clear();
        }
    }
    // Text that ends in a space leaves nothing over, and then no empty word is added.
    if (!word.empty())
        split.push_back(word);
    return split;
}

// A paragraph of running text.
std::vector<std::u16string> const& words()
{
    static std::vector<std::u16string> const result = split_into_words(
        u"The office affiliates will fly to the fjord at first light, where the official waffle "
        u"buffet offers fifty different flavours. Typography makes a difference: kerning, ligatures "
        u"and accents such as na\u00EFve, caf\u00E9 and r\u00E9sum\u00E9 all need the shaper's attention. "
        u"AVATAR, WAVE and Tokyo show the kerning pairs that every Latin font carries.");
    return result;
}

// Words of a longer stretch of running text, drawn as text repeats them: the
// k-th most common word about 1/k as often as the most common one.
std::vector<std::u16string> const& zipf_stream()
{
    static std::vector<std::u16string> const result = [] {
        auto const vocabulary = [] {
            auto const running = split_into_words(
                u"When the ferry left the harbour at dawn, the passengers gathered on the upper deck to watch the town "
                u"shrink behind them. A fisherman explained that the fjord was deeper than the mountains around it were "
                u"high, and that in winter the water never froze because the current from the open sea kept it moving. "
                u"Nobody quite believed him, yet everybody repeated the story at dinner. The captain, a quiet woman who "
                u"had sailed these waters for thirty years, offered coffee and waffles to anyone who asked about the "
                u"lighthouse. Its keeper had left in 1987, she said, and since then the light had run on its own, "
                u"flashing twice every fifteen seconds through fog, rain and the long bright nights of June. In the "
                u"afternoon the wind turned, the clouds lifted off the ridges, and the whole valley appeared at once: "
                u"waterfalls, orchards, a white church, a road that climbed in tight curves towards a pass still covered "
                u"in snow. Children counted goats on the slopes; their parents argued about the names of the peaks, "
                u"consulted three different maps, and finally agreed that none of the maps was right. By evening the "
                u"boat reached the last village, where a brass band played on the quay and the smell of smoked fish "
                u"drifted from the huts along the shore. The travellers stepped off slowly, a little sunburnt, carrying "
                u"bags, cameras and the pleasant tiredness of a day spent doing nothing in particular.");
            std::vector<std::u16string> distinct;
            // The set only tells whether a word was seen; the vector keeps the order of first
            // appearance, which serves as the rank below. Case, punctuation and the trailing space
            // count, so "The " and "the " are two words.
            std::set<std::u16string> seen;
            for (auto const& word : running) {
                if (seen.insert(word).second)
                    distinct.push_back(word);
            }
            return distinct;
        }();
        std::vector<double> weights;
        // Ranks start at 1, as 1/0 would be no usable weight. The distribution divides by the sum:
        // three words would weigh 1, 0.5 and 0.33 and be drawn about 55, 27 and 18 times in a
        // hundred.
        for (size_t rank = 1; rank <= vocabulary.size(); ++rank)
            weights.push_back(1.0 / static_cast<double>(rank));
        // The fixed seed gives each run of the program the same stream.
        std::mt19937 random(55);
        std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
        std::vector<std::u16string> stream;
        for (size_t count = 0; count < 100000; ++count)
            stream.push_back(vocabulary[pick(random)]);
        return stream;
    }();
    return result;
}

NonnullRefPtr<Font> dejavu_sans()
{
    static auto const typeface = FontFiles::TestTypeface::open(FontFiles::dejavu_sans);
    return typeface->font(12, {}, {}, {});
}

// Each word in a fresh buffer, shaped and its positions summed.
float width_with_harfbuzz(Font const& font, std::vector<std::u16string> const& words)
{
    float width = 0;
    for (auto const& word : words) {
        hb_buffer_t* buffer = hb_buffer_create();
        // The -1 takes the text up to its end, from offset 0.
        hb_buffer_add_utf16(buffer, reinterpret_cast<uint16_t const*>(word.data()), static_cast<int>(word.size()), 0, -1);
        // HarfBuzz needs a direction before it can shape; this derives direction and script from
        // the text and takes the language from the locale.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font.harfbuzz_font(), buffer, nullptr, 0);
        unsigned count = 0;
        // The positions belong to the buffer, so they are summed before it is destroyed.
        hb_glyph_position_t const* positions = hb_buffer_get_glyph_positions(buffer, &count);
        // The advances are read as 26.6 fixed point and 0.015625 is 1/64, so an advance of 640
        // adds 10.
        for (unsigned index = 0; index < count; ++index)
            width += static_cast<float>(positions[index].x_advance) * 0.015625f;
        hb_buffer_destroy(buffer);
    }
    return width;
}

// The counterpart of width_with_harfbuzz: it reads the width stored with the shaped run and does
// not add up the glyphs itself.
float width_through_the_cache(gfx::font::FontHandle const& font, std::vector<std::u16string> const& words)
{
    float width = 0;
    for (auto const& word : words)
        width += gfx::text_layout::shape_shared(font, reinterpret_cast<uint16_t const*>(word.data()), word.size(), 0, false, false, 0, 0)->run.width;
    return width;
}

// The callback for gfx_shape_text. It adds to the caller's float, so one variable gathers the
// width of all words.
void sum_width(void* context, ShapedGlyph const*, uint64_t, uint64_t, uint8_t, float width, float)
{
    *static_cast<float*>(context) += width;
}

void ShapeWordsThroughTheFlatEntry(benchmark::State& state)
{
    auto font = dejavu_sans();
    auto const& text = words();
    for (auto _ : state) {
        // Starts at zero for each pass, because the callback only ever adds to it.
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
    for (auto _ : state)
        benchmark::DoNotOptimize(width_with_harfbuzz(*font, text));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ShapeWordsWithHarfBuzz);

// The Zipf stream from an empty cache, misses included; the hit rate is the
// share of words that needed no shaping.
void ZipfStreamThroughTheCache(benchmark::State& state)
{
    auto font = dejavu_sans();
    // The handle is made from a raw pointer; the local font above stays in scope for the whole
    // loop and keeps the object alive.
    auto const handle = gfx::font::FontHandle::from_raw(font.ptr());
    auto const& stream = zipf_stream();
    // Counted in the stream and not in the vocabulary, since a rare word may never be drawn.
    std::set<std::u16string> const distinct(stream.begin(), stream.end());
    for (auto _ : state) {
        // Emptying the cache is not part of the time, but it has to happen in each iteration, or
        // only the first would see any misses.
        state.PauseTiming();
        gfx::text_layout::ShapingCache::clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(width_through_the_cache(handle, stream));
    }
    // Worked out, not measured: the first use of a word misses and its repeats hit, so 200
    // distinct words in 100,000 would give 0.998. That holds while the distinct words stay within
    // the cache's limit for one font.
    state.counters["hit_rate"] = 1 - static_cast<double>(distinct.size()) / static_cast<double>(stream.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(ZipfStreamThroughTheCache)->Unit(benchmark::kMillisecond);

// The same stream once everything is cached: what a hit costs.
void ZipfStreamCacheHits(benchmark::State& state)
{
    auto font = dejavu_sans();
    auto const handle = gfx::font::FontHandle::from_raw(font.ptr());
    auto const& stream = zipf_stream();
    gfx::text_layout::ShapingCache::clear();
    // An untimed pass shapes each distinct word once, so the loop below finds them all. Clearing
    // first removes what earlier benchmarks left behind.
    width_through_the_cache(handle, stream);
    for (auto _ : state)
        benchmark::DoNotOptimize(width_through_the_cache(handle, stream));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(ZipfStreamCacheHits)->Unit(benchmark::kMillisecond);

// Every word of the stream through harfbuzz, as a program without the cache
// would shape it.
void ZipfStreamWithHarfBuzz(benchmark::State& state)
{
    auto font = dejavu_sans();
    auto const& stream = zipf_stream();
    for (auto _ : state)
        benchmark::DoNotOptimize(width_with_harfbuzz(*font, stream));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(ZipfStreamWithHarfBuzz)->Unit(benchmark::kMillisecond);

std::vector<std::u16string> const& ascii_letters()
{
    static std::vector<std::u16string> const result = [] {
        std::vector<std::u16string> letters;
        for (char16_t unit = u'a'; unit <= u'z'; ++unit)
            letters.push_back(std::u16string(1, unit));
        return letters;
    }();
    return result;
}

// Single ASCII characters with the default options, cached: the path that
// measuring one character at a time takes.
void SingleAsciiCharacters(benchmark::State& state)
{
    auto font = dejavu_sans();
    auto const handle = gfx::font::FontHandle::from_raw(font.ptr());
    auto const& characters = ascii_letters();
    // No untimed pass fills the cache here, so the first iteration shapes the 26 letters and later
    // ones find them.
    gfx::text_layout::ShapingCache::clear();
    for (auto _ : state)
        benchmark::DoNotOptimize(width_through_the_cache(handle, characters));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * characters.size()));
}
BENCHMARK(SingleAsciiCharacters);

void SingleAsciiCharactersWithHarfBuzz(benchmark::State& state)
{
    auto font = dejavu_sans();
    auto const& characters = ascii_letters();
    for (auto _ : state)
        benchmark::DoNotOptimize(width_with_harfbuzz(*font, characters));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * characters.size()));
}
BENCHMARK(SingleAsciiCharactersWithHarfBuzz);

// The one lookup that finds a font holding 16385 texts and drops the older
// 8193 of them.
void HalfDropAt16385Texts(benchmark::State& state)
{
    auto font = dejavu_sans();
    auto const handle = gfx::font::FontHandle::from_raw(font.ptr());
    std::vector<std::u16string> texts;
    // The bound is inclusive and makes one text more than the limit. With a limit of 16384, "w0"
    // to "w16384" are 16385 texts, all different, so each one takes an entry of its own.
    for (size_t index = 0; index <= gfx::text_layout::ShapingCache::max_texts_per_font; ++index) {
        std::u16string text = u"w";
        for (char digit : std::to_string(index))
            text.push_back(static_cast<char16_t>(digit));
        texts.push_back(text);
    }
    // A view into the string and not a copy, so the string has to outlive the call.
    auto const units = [](std::u16string const& text) { return std::span<uint16_t const>(reinterpret_cast<uint16_t const*>(text.data()), text.size()); };
    for (auto _ : state) {
        state.PauseTiming();
        // A filled cache drops its older half only once, so each iteration fills a new one,
        // separate from the cache that clear() empties in the other benchmarks.
        auto cache = std::make_unique<gfx::text_layout::ShapingCache>();
        for (auto const& text : texts)
            cache->shape(handle, units(text), {});
        state.ResumeTiming();
        // The newest text is looked up. It is not in the older half, so the time is that of a
        // lookup and the drop, without shaping a new text.
        benchmark::DoNotOptimize(cache->shape(handle, units(texts.back()), {}));
        state.PauseTiming();
        // 16385 - 8193 leaves 8192. The number is tied to max_texts_per_font and has to follow
        // when that changes.
        if (cache->find(handle.id())->text_count() != texts.size() - 8193)
            state.SkipWithError("the lookup did not drop the older half");
        // Destroyed while the clock is stopped; otherwise freeing the remaining texts would be
        // added to the lookup.
        cache.reset();
        state.ResumeTiming();
    }
}
// The count is fixed because filling the cache costs far more than the timed lookup. Choosing a
// count from the timed part alone, the library would repeat that filling many more times.
BENCHMARK(HalfDropAt16385Texts)->Unit(benchmark::kMicrosecond)->Iterations(20);

}
