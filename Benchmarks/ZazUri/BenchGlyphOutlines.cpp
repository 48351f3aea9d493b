/*
 * Times turning every glyph of one font into path entries, once through our outline call and once
 * through FreeType, and then times cutting a shaped paragraph with a horizontal band. Results come
 * back through callbacks that take a context pointer, so count_points, count_ends and
 * collect_glyphs each cast it to the caller's own counter or vector. Both outline benchmarks feed
 * count_points, so their totals are read from a GfxPathView in the same way. Opening the font,
 * listing glyph ids and shaping stay outside the timed loops.
 */
#include <FontFiles.h>
#include <ZazUri/FFI/Path.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/Font/Font.h>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>
#include <string>
#include <vector>

using namespace Gfx;

namespace {

NonnullRefPtr<Font> dejavu_sans()
{
    // The typeface is opened on the first call and shared by later ones; only the sized font is
    // asked for again.
    static auto const typeface = FontFiles::TestTypeface::open(FontFiles::dejavu_sans);
    return typeface->font(12, {}, {}, {});
}

unsigned glyph_count_of(Font const& font) { return hb_face_get_glyph_count(hb_font_get_face(font.harfbuzz_font())); }

// What a caller does with each outline at the least: looks at its size.
void count_points(void* context, uint64_t, GfxPathView const* view) { *static_cast<uint64_t*>(context) += view->point_count; }

void OutlineEveryGlyph(benchmark::State& state)
{
    auto const font = dejavu_sans();
    std::vector<uint64_t> glyphs;
    // Each entry carries its glyph id in the upper 32 bits and zero below, so glyph 3 becomes
    // 0x300000000. The loop variable has to be 64 bits wide, since shifting a 32-bit id by 32 is
    // undefined.
    for (uint64_t glyph_id = 0; glyph_id < glyph_count_of(*font); ++glyph_id)
        glyphs.push_back(glyph_id << 32);
    for (auto _ : state) {
        uint64_t points = 0;
        gfx_glyph_outline_to_path(font.ptr(), glyphs.data(), glyphs.size(), count_points, &points);
        benchmark::DoNotOptimize(points);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * glyphs.size()));
}
BENCHMARK(OutlineEveryGlyph)->Unit(benchmark::kMillisecond);

// FreeType's unhinted outline at the same size, decomposed into the same
// path entries: one reused path, y turned downwards, each contour closed.
struct FreeTypeOutline {
    GfxPath* path;
    // Set by the first move. A later move then closes the contour before it, and the caller closes
    // the last one, because FreeType reports no end of a contour.
    bool open{false};

    // FreeType's coordinates are 26.6 fixed point and 0.015625 is 1/64, so 96 becomes 1.5.
    static float x_of(FT_Vector const* v) { return static_cast<float>(v->x) * 0.015625f; }
    // Subtracting from zero gives +0 on the baseline, where a plain negation would give -0.
    static float y_of(FT_Vector const* v) { return 0.0f - static_cast<float>(v->y) * 0.015625f; }
};

FT_Outline_Funcs const freetype_funcs{
    [](FT_Vector const* to, void* user) {
        auto& outline = *static_cast<FreeTypeOutline*>(user);
        if (outline.open)
            gfx_path_close(outline.path);
        outline.open = true;
        gfx_path_move_to(outline.path, outline.x_of(to), outline.y_of(to));
        // Zero tells FreeType to go on; another value would stop the decomposition.
        return 0;
    },
    [](FT_Vector const* to, void* user) {
        auto& outline = *static_cast<FreeTypeOutline*>(user);
        gfx_path_line_to(outline.path, outline.x_of(to), outline.y_of(to));
        return 0;
    },
    [](FT_Vector const* control, FT_Vector const* to, void* user) {
        auto& outline = *static_cast<FreeTypeOutline*>(user);
        gfx_path_quad_to(outline.path, outline.x_of(control), outline.y_of(control), outline.x_of(to), outline.y_of(to));
        return 0;
    },
    [](FT_Vector const* control1, FT_Vector const* control2, FT_Vector const* to, void* user) {
        auto& outline = *static_cast<FreeTypeOutline*>(user);
        gfx_path_cubic_to(outline.path, outline.x_of(control1), outline.y_of(control1), outline.x_of(control2), outline.y_of(control2),
            outline.x_of(to), outline.y_of(to));
        return 0;
    },
    0,
    0,
};

void OutlineEveryGlyphWithFreeType(benchmark::State& state)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The size is in points as 26.6 fixed point: 16 * 64 at 72 dots per inch is 16 pixels per em,
    // the same as 12 points at 96 dots per inch.
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, FontFiles::dejavu_sans.c_str(), 0, &face) != 0
        || FT_Set_Char_Size(face, 0, 16 * 64, 72, 72) != 0) {
        state.SkipWithError("FreeType cannot open the font");
        return;
    }
    GfxPath* path = gfx_path_create();
    for (auto _ : state) {
        uint64_t points = 0;
        for (FT_Long glyph_id = 0; glyph_id < face->num_glyphs; ++glyph_id) {
            // Clearing first means that a glyph that fails to load is counted with an empty path
            // and not with the one before it.
            gfx_path_clear(path);
            if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph_id), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                FreeTypeOutline outline{path};
                FT_Outline_Decompose(&face->glyph->outline, &freetype_funcs, &outline);
                // A glyph without contours, such as a space, makes no move and leaves nothing to
                // close.
                if (outline.open)
                    gfx_path_close(path);
            }
            GfxPathView view{};
            gfx_path_get_data(path, &view);
            count_points(&points, static_cast<uint64_t>(glyph_id), &view);
        }
        benchmark::DoNotOptimize(points);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * face->num_glyphs));
    gfx_path_destroy(path);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(OutlineEveryGlyphWithFreeType)->Unit(benchmark::kMillisecond);

void count_ends(void* context, float) { ++*static_cast<uint64_t*>(context); }

void collect_glyphs(void* context, ShapedGlyph const* glyphs, uint64_t glyph_count, uint64_t, uint8_t, float, float)
{
    static_cast<std::vector<ShapedGlyph>*>(context)->assign(glyphs, glyphs + glyph_count);
}

// A paragraph shaped as one run, cut with the band an underline skips ink
// in, just below the baseline.
void BandIntervalsOfAParagraph(benchmark::State& state)
{
    auto const font = dejavu_sans();
    std::u16string const paragraph = u"The office affiliates will fly to the fjord at first light, where the official waffle buffet offers fifty "
                                     u"different flavours. Typography makes a difference: kerning, ligatures and accents such as na\u00EFve, "
                                     u"caf\u00E9 and r\u00E9sum\u00E9 all need the shaper's attention. Quietly, jiggly puppy yoga grips.";
    std::vector<ShapedGlyph> glyphs;
    // The callback copies the shaped glyphs into the vector, so the loop below times the band call
    // alone.
    gfx_shape_text(font.ptr(), reinterpret_cast<uint16_t const*>(paragraph.data()), paragraph.size(), 0, 0, &glyphs, 0, 0, collect_glyphs);
    uint64_t ends = 0;
    for (auto _ : state) {
        // Reset so that the count left after the loop is that of one pass, not the sum of all
        // passes.
        ends = 0;
        gfx_glyph_run_band_intervals(font.ptr(), glyphs.data(), glyphs.size(), &ends, count_ends, 1, 1, 2.5f);
        benchmark::DoNotOptimize(ends);
    }
    // Two ends are reckoned for each counted glyph, so 80 ends read as 40.
    state.counters["glyphs_with_ink"] = static_cast<double>(ends / 2);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * glyphs.size()));
}
BENCHMARK(BandIntervalsOfAParagraph);

}
