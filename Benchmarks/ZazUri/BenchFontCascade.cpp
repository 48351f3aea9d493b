/*
 * Times finding a font for each code point of one multi-script text in three ways: through a live
 * cascade list, through a frozen list made from such a cascade, and by scanning fontconfig's
 * sorted fonts. The two list benchmarks build their cascade with the same helper and pass the same
 * presentation flags, so they differ in the list they ask. Two further benchmarks look up a
 * fallback font for a single Thai letter, once through the library's lookup function and once
 * directly at the provider.
 */
#include <FontconfigProvider.h>
#include <ZazUri/FFI/FontCascadeList.h>
#include <ZazUri/FFI/FrozenFontList.h>
#include <ZazUri/FFI/SystemFallbackFonts.h>
#include <ZazUri/FontCascadeList.h>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

using namespace Gfx;

namespace {

FontFiles::FontconfigProvider& provider()
{
    return FontFiles::installed_fontconfig_provider();
}

// Latin, Greek, Arabic, Hebrew, Devanagari and emoji, with the presentation
// each code point asks for.
struct CodePoint {
    // Holds a whole code point, so an emoji takes one entry and not a surrogate pair.
    uint32_t value;
    uint8_t presentation;
};

std::vector<CodePoint> const& sample_text()
{
    static auto const text = [] {
        std::u32string const sentences = U"The quick brown fox jumps over the lazy dog, 0123456789! "
                                         U"Η γρήγορη καφέ αλεπού πηδά πάνω από το τεμπέλικο σκυλί. "
                                         U"الثعلب البني السريع يقفز فوق الكلب الكسول. "
                                         U"השועל החום המהיר קופץ מעל הכלב העצלן. "
                                         U"तेज़ भूरी लोमड़ी आलसी कुत्ते के ऊपर कूदती है। "
                                         U"😀 ☺\uFE0F ❤\uFE0F 👍 🎉 ";
        std::vector<CodePoint> result;
        // The presentation depends on the next code point as well: ☺ followed by U+FE0F asks for
        // emoji. The last one has no successor, so it passes 0 and false. The selectors also stay
        // in the text as entries of their own and are looked up like the rest.
        for (size_t i = 0; i < sentences.size(); ++i) {
            bool const has_next = i + 1 < sentences.size();
            result.push_back({sentences[i], gfx_code_point_presentation(sentences[i], has_next ? sentences[i + 1] : 0, has_next)});
        }
        return result;
    }();
    return text;
}

NonnullRefPtr<Font> open(std::string const& path)
{
    return FontFiles::TestTypeface::open(path)->font(12, {}, {}, {});
}

// Builds a new list on each call from four text fonts, with the emoji font added separately as a
// fallback entry. Noto Sans serves both as the first entry and as the last resort.
NonnullRefPtr<FontCascadeList> noto_cascade()
{
    // The returned reference is dropped; the call is made for its effect and comes before any font
    // is opened.
    provider();
    auto list = FontCascadeList::create();
    for (auto const& path : {FontFiles::noto_sans, FontFiles::noto_sans_hebrew, FontFiles::noto_sans_arabic, FontFiles::noto_sans_devanagari})
        list->append_entry(open(path));
    list->append_fallback_entry(open(FontFiles::noto_color_emoji));
    list->set_last_resort_font(open(FontFiles::noto_sans));
    FontFiles::ask_the_system_for_fallback_fonts(*list);
    return list;
}

void TextThroughCascadeList(benchmark::State& state)
{
    auto list = noto_cascade();
    auto const& text = sample_text();
    for (auto _ : state) {
        for (auto const& code_point : text) {
            // The presentation byte is split into its two flags inside the loop, exactly as in the
            // frozen benchmark, so both carry the same extra cost.
            benchmark::DoNotOptimize(gfx_font_cascade_list_font_for_code_point(list.ptr(), code_point.value,
                (code_point.presentation & GFX_PRESENTATION_WANTS_EMOJI) != 0, (code_point.presentation & GFX_PRESENTATION_EXPLICIT) != 0));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(TextThroughCascadeList);

// The same text through the cascade's frozen list, which any thread may ask:
// one list shared by all threads of the run.
void TextThroughFrozenList(benchmark::State& state)
{
    // The benchmark library runs this function once in each thread. A static local is initialized
    // by the first thread to arrive while the others wait, so all of them share one list. The
    // cascade is static too and stays alive beside the frozen list made from it.
    static auto const list = noto_cascade();
    static GfxFrozenFontList* const frozen = gfx_frozen_font_list_create(list.ptr());
    auto const& text = sample_text();
    for (auto _ : state) {
        for (auto const& code_point : text) {
            benchmark::DoNotOptimize(gfx_frozen_font_list_font_for_code_point(frozen, code_point.value,
                (code_point.presentation & GFX_PRESENTATION_WANTS_EMOJI) != 0, (code_point.presentation & GFX_PRESENTATION_EXPLICIT) != 0));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// With several threads, wall-clock time shows how the lookups scale when they run at once, which
// CPU time would hide.
BENCHMARK(TextThroughFrozenList)->Threads(1)->Threads(8)->UseRealTime();

// fontconfig's own answer: the fonts sorted for the style once per text,
// then the first whose character set has each code point.
void TextThroughFontconfigSort(benchmark::State& state)
{
    auto const& text = sample_text();
    // The pattern is made once outside the loop, while the sort is repeated in each iteration, so
    // its cost is spread over the code points of one text.
    auto pattern = FontFiles::fontconfig_pattern(400, 5, 0, false, std::nullopt);
    for (auto _ : state) {
        auto fonts = FontFiles::fontconfig_sort(pattern.get());
        for (auto const& code_point : text) {
            FcPattern* found = nullptr;
            // The scan stops at the first font that has the code point and leaves found null if
            // none does, so a character missing from all fonts costs a walk through the whole set.
            for (int i = 0; !found && i < fonts->nfont; ++i) {
                if (FontFiles::fontconfig_font_has(fonts->fonts[i], code_point.value))
                    found = fonts->fonts[i];
            }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(TextThroughFontconfigSort);

constexpr uint32_t thai_ko_kai = 0x0E01;

// Repeats one request with unchanged arguments, so after the first iteration it measures a
// repeated lookup.
void CachedFallbackFont(benchmark::State& state)
{
    provider();
    for (auto _ : state) {
        auto const* font = gfx_find_fallback_font(thai_ko_kai, 400, 5, 0, 0, 12);
        benchmark::DoNotOptimize(font);
        // The lookup hands out a reference that the caller must give back; without this the count
        // would grow with each iteration.
        gfx_font_unref(font);
    }
}
BENCHMARK(CachedFallbackFont);

// Asks the provider for the same letter with the same 400, 5, 0 and 12 as CachedFallbackFont, so
// the difference is what the library's lookup function adds or saves.
void ProviderFallbackFont(benchmark::State& state)
{
    auto& fontconfig = provider();
    for (auto _ : state)
        benchmark::DoNotOptimize(fontconfig.fallback_font_for(thai_ko_kai, 400, 5, 0, 12, false));
}
BENCHMARK(ProviderFallbackFont);

}
