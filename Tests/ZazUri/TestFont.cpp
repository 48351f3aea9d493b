/*
 * Checks fonts made from real font files and from small tables built in memory, largely through
 * the flat gfx_font_* functions. Tests open or build a typeface, ask it for a font through
 * font_of, and read the results back by pointer, id or snapshot. Fonts asked of a typeface come
 * from a cache that a ring of recent fonts keeps filled, so tests that count references or watch a
 * release make uncached copies instead. Glyph lookups go through pages kept per thread, which is
 * why one test runs on a thread of its own. The last test installs a provider in the process-wide
 * font database, so its check of the empty database has to come first.
 */
#include "FontFiles.h"
#include "SfntBuilder.h"
#include <AK/NonnullOwnPtr.h>
#include <ExpectFailure.h>
#include <ZazUri/FFI/Font.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/Font/FontDatabase.h>
#include <ZazUri/Font/Typeface.h>
#include <future>
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>
#include <thread>

using namespace Gfx;
using FontFiles::TestTypeface;
using TestSupport::stops_verifying;

namespace {

// Goes through the typeface's cache and asks for no synthesis, so two calls with equal arguments
// give the same font while it is alive.
NonnullRefPtr<Font> font_of(Typeface& typeface, float point_size = 12, FontVariationMap const& variations = {}, FontFeatures const& features = {})
{
    return typeface.font(point_size, variations, features, {});
}

// The snapshot starts zeroed and holds plain values, so it can be read after the font passed in is
// gone.
FontSnapshot snapshot_of(Font const& font)
{
    FontSnapshot snapshot{};
    gfx_font_snapshot(&font, &snapshot);
    return snapshot;
}

}

// 12 points are 16 pixels, and this font has 2048 units per em, so a unit is 1/128 pixel: the
// ascent of 1901 units gives 14.8515625 and the x-height of 1120 units gives 8.75.
TEST(Font, MetricsOfDejaVuSansAt12Points)
{
    auto typeface = TestTypeface::open(FontFiles::dejavu_sans);
    auto font = font_of(*typeface);
    auto const snapshot = snapshot_of(*font);
    EXPECT_EQ(snapshot.id, font->id());
    EXPECT_EQ(snapshot.pixel_size, 16.f);
    EXPECT_EQ(snapshot.point_size, 12.f);
    EXPECT_EQ(snapshot.ascent, 14.8515625f);
    EXPECT_EQ(snapshot.descent, 3.7734375f);
    EXPECT_EQ(snapshot.line_gap, 0.f);
    EXPECT_EQ(snapshot.x_height, 8.75f);
    EXPECT_EQ(snapshot.zero_advance, 10.1875f);
    int x_scale = 0;
    int y_scale = 0;
    // HarfBuzz works in 1/64 pixel here, so 16 pixels become a scale of 1024. Advances land on
    // that grid: the zero advance 10.1875 is 652/64.
    hb_font_get_scale(font->harfbuzz_font(), &x_scale, &y_scale);
    EXPECT_EQ(x_scale, 1024);
    EXPECT_EQ(y_scale, 1024);

    // Both start at -1, a value no width has, so an output left unwritten fails the checks below.
    float average = -1;
    float max_advance = -1;
    gfx_font_width_metrics(font.ptr(), &average, &max_advance);
    EXPECT_EQ(average, 8.109375f);
    EXPECT_GT(max_advance, snapshot.zero_advance);

    EXPECT_EQ(font->style(), (FontStyle{400, 5, FontStyle::normal}));
    EXPECT_FALSE(gfx_font_is_emoji(font.ptr()));
    EXPECT_EQ(gfx_font_is_same_style_copy(font.ptr()), 0);
}

// Pins down what the metrics fall back to when a table lacks a value, and when ascent and descent
// are rounded to whole pixels.
TEST(Font, SyntheticMetricsEdges)
{
    auto const no_letters = Sfnt::cmap({{'A', 1}});
    struct Case {
        char const* name;
        std::map<std::string, Sfnt::Bytes> tables;
        uint16_t units_per_em;
        uint8_t rounding_kind;
        float ascent;
        float descent;
        float line_gap;
        float x_height;
        float zero_advance;
    };
    // At 16 pixels, 1900 of 2048 units are 14.84375 and 500 are 3.90625; rounding makes them 15
    // and 4. Selection bit 0x80 asks for the typographic metrics, and then nothing is rounded even
    // with rounding kind 1. A line gap of 250 of 1000 units is 4 pixels. The zero advance 9.59375
    // is 614/64, on the 1/64 grid, while 12.8 shows that the ascent is not held to it.
    Case const cases[] = {
        {"no x-height and no 'x' or '0': half the pixel size", {{"cmap", no_letters}}, 1000, 0, 12.8f, 3.2f, 0, 8, 8},
        {"a negative line gap is 0", {{"hhea", Sfnt::hhea(800, -200, -500, 4)}}, 1000, 0, 12.8f, 3.2f, 0, 8, 8},
        {"a positive line gap", {{"hhea", Sfnt::hhea(800, -200, 250, 4)}}, 1000, 0, 12.8f, 3.2f, 4, 8, 8},
        {"pixel rounding", {{"hhea", Sfnt::hhea(1900, -500, 0, 4)}}, 2048, 1, 15, 4, 0, 8, 8},
        {"no pixel rounding", {{"hhea", Sfnt::hhea(1900, -500, 0, 4)}}, 2048, 0, 14.84375f, 3.90625f, 0, 8, 8},
        {"no pixel rounding with typo metrics", {{"hhea", Sfnt::hhea(1900, -500, 0, 4)}, {"OS/2", Sfnt::os2({.selection = 0x80, .typo_ascender = 1900, .typo_descender = -500})}}, 2048, 1, 14.84375f, 3.90625f, 0, 8, 8},
        {"'0' gives the zero advance", {{"cmap", Sfnt::cmap({{'0', 2}})}}, 1000, 0, 12.8f, 3.2f, 0, 8, 9.59375f},
    };
    for (auto const& test : cases) {
        auto typeface = Sfnt::typeface(test.tables, test.units_per_em, {.metrics_rounding_kind = test.rounding_kind});
        auto const snapshot = snapshot_of(font_of(*typeface));
        EXPECT_EQ(snapshot.ascent, test.ascent) << test.name;
        EXPECT_EQ(snapshot.descent, test.descent) << test.name;
        EXPECT_EQ(snapshot.line_gap, test.line_gap) << test.name;
        EXPECT_EQ(snapshot.x_height, test.x_height) << test.name;
        EXPECT_EQ(snapshot.zero_advance, test.zero_advance) << test.name;
    }
}

namespace {

// The header takes 14 bytes, so the base glyph record sits at 14 and, being 6 bytes long, puts the
// layer record at 20. Glyph 1 gets one layer, drawn with glyph 2 in palette entry 0.
Sfnt::Bytes colr_v0_with_one_base_glyph()
{
    return Sfnt::Writer().u16(0).u16(1).u32(14).u32(20).u16(1).u16(1).u16(0).u16(1).u16(2).u16(0).take();
}

// A version 1 table without version 0 records. The header is 34 bytes long, so the base glyph list
// starts at 34; the zero offsets after it mean that the other optional lists are absent.
Sfnt::Bytes colr_v1(uint32_t base_glyph_paint_records)
{
    Sfnt::Writer writer;
    writer.u16(1).u16(0).u32(0).u32(0).u16(0).u32(34).u32(0).u32(0).u32(0).u32(0);
    writer.u32(base_glyph_paint_records);
    // Paint offsets count from the start of the list: 4 bytes of count plus 6 per record. Each
    // record points at the one paint behind them, at offset 10 when there is a single record.
    for (uint32_t record = 0; record < base_glyph_paint_records; ++record)
        writer.u16(1 + record).u32(4 + 6 * base_glyph_paint_records);
    // A solid paint, format 2, with palette entry 0 and an alpha of 0x4000, which is 1.0 in 2.14
    // fixed point. With no records it is still written, but nothing refers to it.
    writer.u8(2).u16(0).u16(0x4000);
    return writer.take();
}

// A single name record: Windows platform, Unicode BMP encoding, US English, name id 1, the family
// name.
Sfnt::Bytes family_name(std::u16string const& family)
{
    return Sfnt::name({{3, 1, 0x0409, 1, family}});
}

}

// Colour tables alone do not make an emoji font: the same COLR or sbix table counts without a
// glyph for 'a' and does not count with one.
TEST(Font, EmojiClassification)
{
    auto const no_small_a = Sfnt::cmap({{'A', 1}});
    auto const latin = Sfnt::cmap({{'A', 1}, {'a', 2}});
    struct Case {
        char const* name;
        std::map<std::string, Sfnt::Bytes> tables;
        bool is_emoji;
    };
    // The bitmap tables hold eight zero bytes, so these cases turn on which tables are present and
    // not on their contents. A COLR table is looked into further: a version 1 table with an empty
    // list does not count.
    Case const cases[] = {
        {"COLR base glyphs and no 'a'", {{"cmap", no_small_a}, {"COLR", colr_v0_with_one_base_glyph()}}, true},
        {"COLR base glyphs and Latin letters", {{"cmap", latin}, {"COLR", colr_v0_with_one_base_glyph()}}, false},
        {"a paint graph and no 'a'", {{"cmap", no_small_a}, {"COLR", colr_v1(1)}}, true},
        {"an empty paint graph list", {{"cmap", no_small_a}, {"COLR", colr_v1(0)}}, false},
        {"a family named for emoji", {{"cmap", no_small_a}, {"name", family_name(u"Tiny emoji")}}, true},
        {"the name test is case-sensitive", {{"cmap", no_small_a}, {"name", family_name(u"Tiny Emoji")}}, false},
        {"CBDT without CBLC", {{"cmap", no_small_a}, {"CBDT", Sfnt::Bytes(8)}}, false},
        {"CBDT and CBLC", {{"cmap", no_small_a}, {"CBDT", Sfnt::Bytes(8)}, {"CBLC", Sfnt::Bytes(8)}}, true},
        {"sbix", {{"cmap", no_small_a}, {"sbix", Sfnt::Bytes(8)}}, true},
        {"sbix and Latin letters", {{"cmap", latin}, {"sbix", Sfnt::Bytes(8)}}, false},
    };
    for (auto const& test : cases) {
        auto font = font_of(*Sfnt::typeface(test.tables));
        EXPECT_EQ(gfx_font_is_emoji(font.ptr()), test.is_emoji) << test.name;
        // The second call has to repeat the first answer, for yes and for no alike, so a
        // remembered "no" must not be taken for "not yet known".
        EXPECT_EQ(gfx_font_is_emoji(font.ptr()), test.is_emoji) << test.name << " (remembered)";
    }

    auto emoji = font_of(*TestTypeface::open(FontFiles::noto_color_emoji));
    EXPECT_TRUE(gfx_font_is_emoji(emoji.ptr()));
    EXPECT_FALSE(gfx_font_contains_glyph(emoji.ptr(), 'A'));
    EXPECT_FALSE(gfx_font_contains_glyph(emoji.ptr(), 'a'));
    EXPECT_TRUE(gfx_font_contains_glyph(emoji.ptr(), 0x1F600));
}

TEST(Font, MathData)
{
    auto math = font_of(*TestTypeface::open(FontFiles::dejavu_math));
    auto const* constants = gfx_font_math_constants(math.ptr());
    // The same pointer comes back, so the constants belong to the font and the caller neither
    // frees nor copies them.
    EXPECT_EQ(gfx_font_math_constants(math.ptr()), constants);
    EXPECT_EQ(constants->has_math_data, 1);
    // Percentages stay percentages and are not turned into fractions, hence a value above 1. The
    // axis height is scaled to pixels, so it lies between 0 and the font's 16 pixels.
    EXPECT_GT(constants->constants[HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN], 1.f);
    EXPECT_GT(constants->constants[HB_OT_MATH_CONSTANT_AXIS_HEIGHT], 0.f);
    EXPECT_LT(constants->constants[HB_OT_MATH_CONSTANT_AXIS_HEIGHT], 16.f);
    EXPECT_EQ(constants->has_underline_thickness, 1);
    EXPECT_GT(constants->underline_thickness, 0.f);

    uint32_t const integral = gfx_font_glyph_id_for_code_point(math.ptr(), 0x222B);
    ASSERT_NE(integral, 0u);
    // A capacity of 0 with a null buffer only asks for the count, so a caller can size its buffer
    // first.
    EXPECT_EQ(gfx_font_math_variants(math.ptr(), integral, 0, nullptr, 0), 7u);
    // One slot more than the capacity passed below. The zeroed fourth slot must stay 0, which
    // shows that nothing is written past the capacity, while the return value remains the full
    // count of 7.
    FontMathVariant variants[4]{};
    EXPECT_EQ(gfx_font_math_variants(math.ptr(), integral, 0, variants, 3), 7u);
    EXPECT_EQ(variants[0].glyph_id, integral);
    for (size_t index = 1; index < 3; ++index)
        EXPECT_GT(variants[index].advance, variants[index - 1].advance);
    EXPECT_EQ(variants[3].glyph_id, 0u);

    uint32_t const parenthesis = gfx_font_glyph_id_for_code_point(math.ptr(), '(');
    FontMathPart parts[8]{};
    // Starts at -1 so that the expected 0 can only come from the call having written it.
    float italics_correction = -1;
    EXPECT_EQ(gfx_font_math_assembly(math.ptr(), parenthesis, 0, parts, 8, &italics_correction), 3u);
    EXPECT_EQ(italics_correction, 0.f);
    EXPECT_EQ(parts[0].is_extender + parts[1].is_extender + parts[2].is_extender, 1);
    EXPECT_GT(parts[1].full_advance, 0.f);
    // The same parenthesis has three parts when the third argument is 0 and none when it is 1.
    EXPECT_EQ(gfx_font_math_assembly(math.ptr(), parenthesis, 1, parts, 8, &italics_correction), 0u);

    auto plain = font_of(*TestTypeface::open(FontFiles::dejavu_sans_mono));
    // A font without math data still gives a constants object, with its flag off and the axis
    // height 0. Callers tell the two kinds of font apart by has_math_data, not by a null pointer.
    auto const* none = gfx_font_math_constants(plain.ptr());
    EXPECT_EQ(none->has_math_data, 0);
    EXPECT_EQ(none->constants[HB_OT_MATH_CONSTANT_AXIS_HEIGHT], 0.f);
    EXPECT_EQ(gfx_font_math_variants(plain.ptr(), 1, 0, variants, 4), 0u);
}

TEST(Font, CacheHandsOutOneFontPerParameters)
{
    auto typeface = TestTypeface::open(FontFiles::inter);
    // The two maps hold the same axes set in opposite order, and the two feature lists the same
    // features in opposite order. The map's order must not matter to the cache key; the list's
    // order does.
    FontVariationMap weight_then_slant;
    weight_then_slant.set(text_order_tag("wght"), 700);
    weight_then_slant.set(text_order_tag("slnt"), -5);
    FontVariationMap slant_then_weight;
    slant_then_weight.set(text_order_tag("slnt"), -5);
    slant_then_weight.set(text_order_tag("wght"), 700);
    FontFeatures liga_then_kern = {{{'l', 'i', 'g', 'a'}, 1}, {{'k', 'e', 'r', 'n'}, 0}};
    FontFeatures kern_then_liga = {{{'k', 'e', 'r', 'n'}, 0}, {{'l', 'i', 'g', 'a'}, 1}};

    auto plain = font_of(*typeface);
    EXPECT_EQ(font_of(*typeface).ptr(), plain.ptr());
    auto varied = font_of(*typeface, 12, weight_then_slant);
    EXPECT_EQ(font_of(*typeface, 12, slant_then_weight).ptr(), varied.ptr());
    EXPECT_NE(varied.ptr(), plain.ptr());
    EXPECT_EQ(varied->style(), (FontStyle{700, 5, FontStyle::oblique}));
    auto featured = font_of(*typeface, 12, {}, liga_then_kern);
    EXPECT_NE(font_of(*typeface, 12, {}, kern_then_liga).ptr(), featured.ptr());
    // 0.0f and -0.0f compare equal as floats, yet the cache keeps them apart. Both temporaries
    // live until the comparison is done, so the addresses cannot match or differ through reuse of
    // freed memory.
    EXPECT_NE(font_of(*typeface, 0.0f).ptr(), font_of(*typeface, -0.0f).ptr());
    EXPECT_EQ(font_of(*typeface, 0.0f).ptr(), font_of(*typeface, 0.0f).ptr());

    // The synthesis is part of the key, and slants the outlines.
    auto slanted = typeface->font(12, {}, {}, {0, 12});
    EXPECT_NE(slanted.ptr(), plain.ptr());
    // HarfBuzz holds the slant as a ratio, and the tangent of 12 degrees is about 0.213, just
    // above the limit.
    EXPECT_GT(hb_font_get_synthetic_slant(slanted->harfbuzz_font()), 0.2f);
}

// with_same_parameters makes a font with the key of a cached one but an identity of its own.
TEST(Font, SameStyleCopiesStayOutOfTheCache)
{
    auto typeface = TestTypeface::open(FontFiles::dejavu_sans);
    auto cached = font_of(*typeface, 13);
    auto copy = cached->with_same_parameters();
    EXPECT_NE(copy.ptr(), cached.ptr());
    EXPECT_NE(copy->id(), cached->id());
    EXPECT_EQ(gfx_font_is_same_style_copy(copy.ptr()), 1);
    EXPECT_EQ(gfx_font_is_same_style_copy(cached.ptr()), 0);
    EXPECT_EQ(snapshot_of(*copy).ascent, snapshot_of(*cached).ascent);

    // The copy's last release leaves the cached font of the same key alone.
    Font* released = &copy.leak_ref();
    // leak_ref gives up the smart pointer's reference, so this call drops the last one. Without it
    // the smart pointer would release the font a second time at the end of the test.
    gfx_font_unref(released);
    EXPECT_EQ(font_of(*typeface, 13).ptr(), cached.ptr());
}

TEST(Font, ReferencesFromTheOtherHalf)
{
    auto typeface = TestTypeface::open(FontFiles::dejavu_sans);
    // Made outside the cache, so nobody else holds a reference and the count starts at exactly 1.
    // A font from the typeface's cache would also be held by the ring.
    auto font = Font::create_same_style_copy(typeface, {}, {}, {}, 12);
    EXPECT_EQ(font->ref_count(), 1u);
    gfx_font_ref(font.ptr());
    EXPECT_EQ(font->ref_count(), 2u);
    gfx_font_unref(font.ptr());
    EXPECT_EQ(font->ref_count(), 1u);
}

TEST(Font, RecentFontsOutliveTheirHoldersUntilPushedOutOfTheRing)
{
    auto typeface = TestTypeface::open(FontFiles::dejavu_sans);
    // The temporary is gone after this statement, so the pointer is good only because the ring of
    // recent fonts still holds the font.
    Font const* first = font_of(*typeface, 101).ptr();
    u64 const first_id = first->id();
    EXPECT_EQ(font_of(*typeface, 101)->id(), first_id);

    // 256 newer fonts push it out; its last release empties its cache slot.
    for (int size = 0; size < 256; ++size)
        (void)font_of(*typeface, 200.f + static_cast<float>(size));
    // The sizes 200 to 455 are all distinct from each other and from 101, so each took a new place
    // in the ring. Ids are compared because a new font may land at the old one's address.
    EXPECT_NE(font_of(*typeface, 101)->id(), first_id);
}

// Four threads walk through 400 sizes, more than the 256 recent fonts kept, so fonts are dropped
// and made again while other threads ask for them.
TEST(Font, ConcurrentCreationAndRelease)
{
    auto typeface = TestTypeface::open(FontFiles::dejavu_sans);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int thread = 0; thread < 4; ++thread) {
        // The thread number is copied because the loop variable changes while the threads run; the
        // rest is shared by reference and outlives them through the joins below.
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 600; ++round) {
                // 7 and 400 have no common factor, so a thread meets all 400 sizes in its first
                // 400 rounds and repeats 200 of them. The 131 shifts the threads apart: thread 1
                // starts at size 1131, thread 2 at 1262.
                float const size = 1000.f + static_cast<float>((round * 7 + thread * 131) % 400);
                auto font = font_of(*typeface, size);
                // While the font is held, a second lookup has to find it again even if another
                // thread is just releasing or creating one of that size.
                if (font->point_size() != size || font_of(*typeface, size).ptr() != font.ptr())
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}

// Without a fixed style the weight axis decides the reported weight; a typeface opened with a
// fixed style reports that one whatever the variations say.
TEST(Font, StyleOfVariationsOrOfTheTypeface)
{
    FontVariationMap bold;
    bold.set(text_order_tag("wght"), 700);
    auto inter = TestTypeface::open(FontFiles::inter);
    EXPECT_EQ(font_of(*inter, 12, bold)->style(), (FontStyle{700, 5, FontStyle::normal}));

    FontStyle const fixed{300, 3, FontStyle::italic};
    auto fixed_inter = TestTypeface::open(FontFiles::inter, {.fixed_style = fixed});
    EXPECT_EQ(font_of(*fixed_inter, 12, bold)->style(), fixed);
}

TEST(Font, CodePointsToGlyphIds)
{
    auto typeface = TestTypeface::open(FontFiles::dejavu_sans);
    auto font = font_of(*typeface);
    // A plain HarfBuzz font on the same face serves as the reference, so the expected ids need not
    // be written down here.
    hb_font_t* reference = hb_font_create(typeface->harfbuzz_face());
    for (uint32_t code_point : {0u, uint32_t{'A'}, 0xE9u, 0x3B1u, 0x4E00u, 0xFFFDu, 0x1D400u, 0x10FFFFu}) {
        hb_codepoint_t expected = 0;
        hb_font_get_nominal_glyph(reference, code_point, &expected);
        EXPECT_EQ(gfx_font_glyph_id_for_code_point(font.ptr(), code_point), expected) << code_point;
        EXPECT_EQ(gfx_font_contains_glyph(font.ptr(), code_point), expected != 0) << code_point;
    }
    hb_font_destroy(reference);
    // Guards against a comparison that only ever matched 0 with 0.
    EXPECT_NE(gfx_font_glyph_id_for_code_point(font.ptr(), 'A'), 0u);
    // Values past the last code point, 0x10FFFF, give glyph 0. The low bits of 0x110041 are those
    // of 'A', so a lookup that dropped the high bits would find a glyph.
    for (uint32_t code_point : {0x110000u, 0x110041u, 0xFFFFFFFFu})
        EXPECT_EQ(gfx_font_glyph_id_for_code_point(font.ptr(), code_point), 0u) << code_point;

    // A cmap that names glyphs the font does not have maps them to 0.
    auto lying = Sfnt::typeface({{"cmap", Sfnt::cmap({{'A', 3}, {'B', 4}, {'C', 60000}})}});
    // Glyph 3 is the last one this font has; 4 is the first id past the end and 60000 lies far
    // beyond it.
    EXPECT_EQ(lying->glyph_id_for_code_point('A'), 3);
    EXPECT_EQ(lying->glyph_id_for_code_point('B'), 0);
    EXPECT_EQ(lying->glyph_id_for_code_point('C'), 0);
}

TEST(Font, EachThreadKeepsPagesOfItsLatest128Typefaces)
{
    auto const bytes = FontFiles::read(FontFiles::dejavu_sans);
    std::vector<NonnullRefPtr<TestTypeface>> typefaces;
    // One typeface more than the cache has room for, so looking a glyph up in each must push one
    // table out.
    for (size_t index = 0; index <= CodePointPageCache::max_tables; ++index)
        typefaces.push_back(TestTypeface::create(bytes));

    // A new thread starts with an empty page cache, so lookups made by earlier tests cannot
    // disturb the counts.
    std::thread([&] {
        auto& cache = CodePointPageCache::for_this_thread();
        for (auto& typeface : typefaces)
            EXPECT_NE(typeface->glyph_id_for_code_point('A'), 0);
        EXPECT_EQ(cache.table_count(), CodePointPageCache::max_tables);
        EXPECT_FALSE(cache.has_table_for(typefaces[0]->typeface_id()));
        EXPECT_TRUE(cache.has_table_for(typefaces[1]->typeface_id()));

        // Switching back rebuilds the evicted pages and pushes out the next
        // least recently switched-to typeface.
        EXPECT_NE(typefaces[0]->glyph_id_for_code_point('A'), 0);
        EXPECT_TRUE(cache.has_table_for(typefaces[0]->typeface_id()));
        EXPECT_FALSE(cache.has_table_for(typefaces[1]->typeface_id()));

        // A switch renews the stamp; the next newcomer pushes out the least
        // recently switched-to typeface.
        EXPECT_NE(typefaces[2]->glyph_id_for_code_point('B'), 0);
        EXPECT_NE(typefaces[2]->glyph_id_for_code_point(0x100), 0);
        EXPECT_NE(typefaces[1]->glyph_id_for_code_point('A'), 0);
        // After typeface 2 was renewed, 3 was the one switched to longest ago, so bringing back 1
        // pushed out 3. If the lookups in 2 had not renewed it, 2 would be gone instead.
        EXPECT_TRUE(cache.has_table_for(typefaces[2]->typeface_id()));
        EXPECT_FALSE(cache.has_table_for(typefaces[3]->typeface_id()));
    }).join();
}

TEST(Font, HeadBounds)
{
    auto dejavu = TestTypeface::open(FontFiles::dejavu_sans);
    auto const bounds = dejavu->head_bounds();
    EXPECT_EQ(bounds.units_per_em, 2048);
    EXPECT_LT(bounds.x_min, 0);
    EXPECT_GT(bounds.x_max, 2048);
    EXPECT_LT(bounds.y_min, 0);
    // 1901 units is this font's ascent, and its tallest glyph reaches above that.
    EXPECT_GT(bounds.y_max, 1901);

    auto head = Sfnt::head(1000);
    // A head table has 54 bytes. The first 50 still contain the bounds and the units per em, yet a
    // short table is refused as a whole and the result is all zeros.
    head.resize(50);
    auto short_head = Sfnt::typeface({{"head", head}});
    auto const none = short_head->head_bounds();
    EXPECT_EQ((std::tuple{none.x_min, none.y_min, none.x_max, none.y_max, none.units_per_em}), (std::tuple<i16, i16, i16, i16, u16>{0, 0, 0, 0, 0}));
}

// Each call breaks one precondition, and the child process must stop with that condition's text,
// in that source file.
TEST(Font, FlatEntriesCheckTheirPointers)
{
    auto typeface = TestTypeface::open(FontFiles::dejavu_sans);
    auto font = font_of(*typeface);
    Font const* null_font = nullptr;
    float value = 0;
    FontSnapshot snapshot{};
    std::string const file = "Libraries/ZazUri/Font/FontFFI.cpp";
    struct Case {
        std::function<void()> body;
        char const* condition;
    };
    // A null buffer is allowed with capacity 0, so the buffer cases pass a capacity of 1. The
    // italics correction case passes 0 to get beyond the buffer check and reach its own.
    Case const cases[] = {
        {[&] { gfx_font_snapshot(null_font, &snapshot); }, "font"},
        {[&] { gfx_font_snapshot(font.ptr(), nullptr); }, "out_snapshot"},
        {[&] { gfx_font_width_metrics(null_font, &value, &value); }, "font"},
        {[&] { gfx_font_width_metrics(font.ptr(), nullptr, &value); }, "out_average_width && out_max_advance"},
        {[&] { (void)gfx_font_glyph_id_for_code_point(null_font, 'A'); }, "font"},
        {[&] { (void)gfx_font_is_emoji(null_font); }, "font"},
        {[&] { gfx_font_glyph_metrics(font.ptr(), 1, nullptr); }, "out_metrics"},
        {[&] { (void)gfx_font_math_variants(font.ptr(), 1, 0, nullptr, 1); }, "out_variants || capacity == 0"},
        {[&] { (void)gfx_font_math_assembly(font.ptr(), 1, 0, nullptr, 1, &value); }, "out_parts || capacity == 0"},
        {[&] { (void)gfx_font_math_assembly(font.ptr(), 1, 0, nullptr, 0, nullptr); }, "out_italics_correction"},
        {[&] { gfx_font_unref(null_font); }, "font"},
    };
    // Each stop prints a symbolised backtrace, which takes a while: the
    // children run side by side.
    std::vector<std::future<testing::AssertionResult>> outcomes;
    for (auto const& test : cases)
        outcomes.push_back(std::async(std::launch::async, [&] { return stops_verifying(test.body, test.condition, file); }));
    // The outcomes are in the order of the cases, so the index finds the matching condition. get
    // waits for each child, and the expectation is made on the test's own thread.
    for (size_t index = 0; index < outcomes.size(); ++index)
        EXPECT_TRUE(outcomes[index].get()) << cases[index].condition;
}

namespace {

struct FallbackRequest {
    u32 code_point;
    u16 weight;
    u16 width;
    u8 slope;
    float point_size;
    bool wants_emoji;
};

// Answers from one typeface and notes each request, including those it cannot answer. The notes go
// to a vector of the test, which stays readable after the provider has been handed to the
// database.
class RecordingProvider final : public SystemFontProvider {
public:
    RecordingProvider(NonnullRefPtr<Typeface> typeface, std::vector<FallbackRequest>& requests)
        : m_typeface(std::move(typeface))
        , m_requests(requests)
    {
    }

    RefPtr<Font> fallback_font_for(u32 code_point, u16 weight, u16 width, u8 slope, float point_size, bool wants_emoji) override
    {
        m_requests.push_back({code_point, weight, width, slope, point_size, wants_emoji});
        if (!m_typeface->glyph_id_for_code_point(code_point))
            return {};
        // Only the size reaches the font; weight, width, slope and the emoji wish are recorded and
        // otherwise ignored.
        return m_typeface->font(point_size, {}, {}, {});
    }

private:
    NonnullRefPtr<Typeface> m_typeface;
    std::vector<FallbackRequest>& m_requests;
};

}

TEST(FontDatabase, AsksTheInstalledProviderElseFindsNothing)
{
    auto& database = FontDatabase::the();
    EXPECT_EQ(&FontDatabase::the(), &database);
    // Has to run before a provider is installed, since the database is shared by the whole
    // process.
    EXPECT_TRUE(database.fallback_font_for('A', 400, 5, 0, 12, false).is_null());

    std::vector<FallbackRequest> requests;
    auto typeface = TestTypeface::open(FontFiles::dejavu_sans);
    database.set_system_font_provider(make<RecordingProvider>(typeface, requests));
    // The arguments all differ, so two of them swapped on the way to the provider would show in
    // the recorded request.
    auto font = database.fallback_font_for(0x3B1, 700, 3, 2, 9, true);
    ASSERT_FALSE(font.is_null());
    EXPECT_EQ(font->point_size(), 9.f);
    EXPECT_TRUE(database.fallback_font_for(0x4E00, 400, 5, 0, 12, false).is_null());
    // The lookup made before the provider was installed is not among them. The count is asserted
    // because the next check indexes into the vector.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ((std::tuple{requests[0].code_point, requests[0].weight, requests[0].width, requests[0].slope, requests[0].point_size, requests[0].wants_emoji}),
        (std::tuple<u32, u16, u16, u8, float, bool>{0x3B1, 700, 3, 2, 9, true}));
}
