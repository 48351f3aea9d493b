/*
 * Drives FontHandle against the flat C entries it forwards to, and checks reference counts,
 * remembered answers and buffer sizes. The wrappers below sit between the handle and the real
 * entries: they note the call in process-wide counters or lists and pass the arguments on
 * unchanged, so a test can tell a remembered answer from a fresh call. Since these records are
 * shared, a test that reads one resets it first. Other checks compare the handle's results with
 * direct calls of the entries or with fixed pixel values at 12 points.
 */
#include "FontFiles.h"
#include "SfntBuilder.h"
#include <AK/SecondHalf/Panic.h>
#include <ChildProcess.h>
#include <ZazUri/FFI/Font.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/SecondHalf/font/font.h>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using gfx::font::FontHandle;
using gfx::font::FontId;

// The linker sends the second half's calls of these entries here (see
// CMakeLists.txt); each counts and forwards to the real entry.
namespace {

// The counters are atomic because the width metrics test calls through handles on several threads.
std::atomic<int> s_contains_glyph_calls{0};
std::atomic<int> s_is_emoji_calls{0};
std::atomic<int> s_width_metrics_calls{0};
// The capacity of each call in order, which shows both how often the handle asked and how much
// room it offered. These lists have no lock, so the math queries are made from one thread only.
std::vector<size_t> s_math_variant_capacities;
std::vector<size_t> s_math_part_capacities;

}

extern "C" {

bool __real_gfx_font_contains_glyph(GfxFont const*, uint32_t);
bool __real_gfx_font_is_emoji(GfxFont const*);
void __real_gfx_font_width_metrics(GfxFont const*, float*, float*);
uint32_t __real_gfx_font_math_variants(GfxFont const*, uint32_t, uint8_t, FontMathVariant*, size_t);
uint32_t __real_gfx_font_math_assembly(GfxFont const*, uint32_t, uint8_t, FontMathPart*, size_t, float*);

bool __wrap_gfx_font_contains_glyph(GfxFont const* font, uint32_t code_point)
{
    ++s_contains_glyph_calls;
    return __real_gfx_font_contains_glyph(font, code_point);
}

bool __wrap_gfx_font_is_emoji(GfxFont const* font)
{
    ++s_is_emoji_calls;
    return __real_gfx_font_is_emoji(font);
}

void __wrap_gfx_font_width_metrics(GfxFont const* font, float* out_average_width, float* out_max_advance)
{
    ++s_width_metrics_calls;
    __real_gfx_font_width_metrics(font, out_average_width, out_max_advance);
}

uint32_t __wrap_gfx_font_math_variants(GfxFont const* font, uint32_t glyph_id, uint8_t horizontal, FontMathVariant* out_variants, size_t capacity)
{
    s_math_variant_capacities.push_back(capacity);
    return __real_gfx_font_math_variants(font, glyph_id, horizontal, out_variants, capacity);
}

uint32_t __wrap_gfx_font_math_assembly(GfxFont const* font, uint32_t glyph_id, uint8_t horizontal, FontMathPart* out_parts, size_t capacity,
    float* out_italics_correction)
{
    s_math_part_capacities.push_back(capacity);
    return __real_gfx_font_math_assembly(font, glyph_id, horizontal, out_parts, capacity, out_italics_correction);
}
}

namespace {

NonnullRefPtr<Gfx::Font> font_of(std::string const& path)
{
    return FontFiles::TestTypeface::open(path)->font(12, {}, {}, {});
}

// A MATH table whose glyph 1 has the given number of vertical size variants
// (glyphs 1, 2, 3 in turn, each 2 pixels taller at 12 points and 1000 units
// per em) and an assembly of the given number of parts.
Sfnt::Bytes math_table(uint16_t variant_count, uint16_t part_count)
{
    Sfnt::Writer writer;
    // Header: no constants or glyph info, the variants right after it.
    writer.u16(1).u16(0).u16(0).u16(0).u16(10);
    // Variants: vertical coverage of glyph 1 and its construction.
    writer.u16(0).u16(12).u16(0).u16(1).u16(0).u16(18);
    // Coverage format 1 with one glyph, glyph 1. It takes 6 bytes from offset 12, which puts the
    // construction at the 18 given above.
    writer.u16(1).u16(1).u16(1);
    // The assembly offset counts from the start of the construction: 4 bytes of header and 4 for
    // each variant, so 48 for 11 variants. An offset of 0 means there is no assembly.
    writer.u16(part_count ? 4 + 4 * variant_count : 0).u16(variant_count);
    for (uint16_t variant = 0; variant < variant_count; ++variant)
        writer.u16(1 + variant % 3).u16(125 * (variant + 1));
    if (part_count) {
        // An italics correction of 125 units, 2 pixels at 12 points, with no device table,
        // followed by the part count.
        writer.i16(125).u16(0).u16(part_count);
        // Each part has connectors of length 0 and a full advance of 125 units. The last field is
        // the flag word, whose bit 0 marks an extender, so the odd parts are extenders.
        for (uint16_t part = 0; part < part_count; ++part)
            writer.u16(1 + part % 3).u16(0).u16(0).u16(125).u16(part % 2);
    }
    return writer.take();
}

}

TEST(FontHandle, HandlesShareTheFontsIdentityAndHoldOneReferenceEach)
{
    auto font = font_of(FontFiles::dejavu_sans);
    // Others, such as the typeface's cache, may hold references too, so the counts below are
    // compared with this start and not with 1.
    auto const before = font->ref_count();
    FontSnapshot snapshot{};
    gfx_font_snapshot(font.ptr(), &snapshot);
    {
        auto first = FontHandle::from_raw(font.ptr());
        auto second = FontHandle::from_raw(font.ptr());
        EXPECT_EQ(font->ref_count(), before + 2);
        EXPECT_EQ(first.id(), second.id());
        EXPECT_EQ(first.id(), FontId{font->id()});
        // Each from_raw call builds a snapshot record of its own; identity rests on the font's id,
        // not on the record's address.
        EXPECT_NE(&first.snapshot(), &second.snapshot());
        EXPECT_EQ(first.snapshot().ascent, snapshot.ascent);
        EXPECT_EQ(first.snapshot().x_height, snapshot.x_height);
        EXPECT_EQ(first.snapshot().point_size, 12.f);
        EXPECT_EQ(first.raw_font(), font.ptr());

        // Copies share the record, not another font reference.
        auto copy = first;
        FontHandle moved = std::move(second);
        EXPECT_EQ(font->ref_count(), before + 2);
        // This drops the copy's share in the first record, but first still holds that record, so
        // no font reference is given back. Both references go when the scope ends.
        copy = moved;
        EXPECT_EQ(font->ref_count(), before + 2);
    }
    EXPECT_EQ(font->ref_count(), before);

    // A reference that a first-half entry handed to the caller.
    gfx_font_ref(font.ptr());
    {
        // Unlike from_raw, adopt_raw takes over the reference added above and adds none. The count
        // therefore stays at before + 1 and falls back when the handle dies.
        auto adopted = FontHandle::adopt_raw(font.ptr());
        EXPECT_EQ(font->ref_count(), before + 1);
    }
    EXPECT_EQ(font->ref_count(), before);
    gfx_font_ref(font.ptr());
    // Gives a reference back without any handle being involved.
    gfx::font::release_raw_font(font.ptr());
    EXPECT_EQ(font->ref_count(), before);
}

TEST(FontHandle, KeepsItsFontAlive)
{
    auto typeface = FontFiles::TestTypeface::open(FontFiles::dejavu_sans);
    auto copy = Gfx::Font::create_same_style_copy(typeface, {}, {}, {}, 12);
    auto handle = FontHandle::from_raw(copy.ptr());
    // Drops the test's own reference to the copy, so the measurement below relies on the one the
    // handle took.
    copy = typeface->font(14, {}, {}, {});
    EXPECT_EQ(handle.measure_text_width(reinterpret_cast<uint16_t const*>(u"office"), 6), 43.90625f);
    EXPECT_EQ(handle.is_same_style_copy(), 1);
    EXPECT_EQ(FontHandle::from_raw(copy.ptr()).is_same_style_copy(), 0);
}

TEST(FontHandle, RemembersSpaceAndEmojiAnswersOnly)
{
    // The character map holds only 'A', which makes the answer for a space false and so tests that
    // a negative answer is remembered as well.
    auto no_space = Sfnt::typeface({{"cmap", Sfnt::cmap({{'A', 1}})}})->font(12, {}, {}, {});
    auto handle = FontHandle::from_raw(no_space.ptr());
    s_contains_glyph_calls = 0;
    EXPECT_FALSE(handle.contains_glyph(U' '));
    EXPECT_FALSE(handle.contains_glyph(U' '));
    EXPECT_EQ(s_contains_glyph_calls, 1);
    EXPECT_TRUE(handle.contains_glyph(U'A'));
    EXPECT_TRUE(handle.contains_glyph(U'A'));
    EXPECT_FALSE(handle.contains_glyph(U'B'));
    // One call for the space, two for 'A' and one for 'B': characters other than the space reach
    // the entry each time.
    EXPECT_EQ(s_contains_glyph_calls, 4);

    // The font returned by font_of is released at the end of this statement, and the handle's
    // reference keeps it usable.
    auto dejavu = FontHandle::from_raw(font_of(FontFiles::dejavu_sans).ptr());
    EXPECT_TRUE(dejavu.contains_glyph(U' '));
    EXPECT_TRUE(dejavu.contains_glyph(U' '));
    // The counter was not reset, so the two questions about a space added one call to the 4
    // before.
    EXPECT_EQ(s_contains_glyph_calls, 5);

    auto emoji = FontHandle::from_raw(font_of(FontFiles::noto_color_emoji).ptr());
    s_is_emoji_calls = 0;
    EXPECT_TRUE(emoji.is_emoji());
    EXPECT_TRUE(emoji.is_emoji());
    EXPECT_FALSE(dejavu.is_emoji());
    EXPECT_FALSE(dejavu.is_emoji());
    // Two fonts with one call each; the false answer is kept just like the true one.
    EXPECT_EQ(s_is_emoji_calls, 2);
}

TEST(FontHandle, WidthMetricsAreAskedOnceWhileThreadsWait)
{
    auto handle = FontHandle::from_raw(font_of(FontFiles::dejavu_sans).ptr());
    s_width_metrics_calls = 0;
    std::vector<gfx::font::WidthMetrics> seen(8);
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes it. Each thread has its own
    // copy of the handle, and all copies share one record, so they compete for the same first
    // answer. Each writes only its own element of seen, which is never resized, so no lock is
    // needed.
    for (size_t thread = 0; thread < seen.size(); ++thread)
        threads.emplace_back([&, thread, copy = handle] { seen[thread] = copy.width_metrics(); });
    // Joining comes before the count and the results are read, as it makes the threads' writes
    // visible here.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(s_width_metrics_calls, 1);
    for (auto const& metrics : seen) {
        EXPECT_EQ(metrics.average_width, 8.109375f);
        EXPECT_EQ(metrics.max_advance, seen[0].max_advance);
    }
    float average = 0;
    float max_advance = 0;
    gfx_font_width_metrics(handle.raw_font(), &average, &max_advance);
    EXPECT_EQ(max_advance, seen[0].max_advance);
}

TEST(FontHandle, MathQueriesAskAgainWithRoomForAll)
{
    // 11 variants and 10 parts are both more than the 8 records the handle makes room for at
    // first.
    auto font = Sfnt::typeface({{"cmap", Sfnt::cmap({{'A', 1}})}, {"MATH", math_table(11, 10)}})->font(12, {}, {}, {});
    auto handle = FontHandle::from_raw(font.ptr());

    s_math_variant_capacities.clear();
    auto const variants = handle.math_variants(1, true);
    // The first call offers room for 8 and learns that there are 11, and the second offers exactly
    // 11.
    EXPECT_EQ(s_math_variant_capacities, (std::vector<size_t>{8, 11}));
    ASSERT_EQ(variants.size(), 11u);
    for (size_t index = 0; index < variants.size(); ++index) {
        EXPECT_EQ(variants[index].glyph_id, 1 + index % 3);
        // Variant 0 is 125 units, and 125 / 1000 * 16 pixels is 2; the last, with 1375 units, is
        // 22 pixels.
        EXPECT_EQ(variants[index].advance, 2.f * static_cast<float>(index + 1));
    }
    // The table covers no glyph horizontally, so the list is empty.
    EXPECT_TRUE(handle.math_variants(1, false).empty());

    s_math_part_capacities.clear();
    auto const assembly = handle.math_assembly(1, true);
    EXPECT_EQ(s_math_part_capacities, (std::vector<size_t>{8, 10}));
    ASSERT_TRUE(assembly.has_value());
    ASSERT_EQ(assembly->parts.size(), 10u);
    EXPECT_EQ(assembly->italics_correction, 2.f);
    for (size_t index = 0; index < assembly->parts.size(); ++index) {
        EXPECT_EQ(assembly->parts[index].glyph_id, 1 + index % 3);
        EXPECT_EQ(assembly->parts[index].full_advance, 2.f);
        EXPECT_EQ(assembly->parts[index].is_extender, index % 2);
    }
    // A missing assembly is reported as no value, which keeps it apart from an assembly without
    // parts.
    EXPECT_FALSE(handle.math_assembly(1, false).has_value());

    // Few enough records for one call; the first answer sets the count.
    auto math = FontHandle::from_raw(font_of(FontFiles::dejavu_math).ptr());
    uint32_t const integral = math.glyph_id_for_code_point(0x222B);
    s_math_variant_capacities.clear();
    EXPECT_EQ(math.math_variants(integral, true).size(), 7u);
    // The 7 variants fit into the first 8 places, so no second call is made.
    EXPECT_EQ(s_math_variant_capacities, std::vector<size_t>{8});
    auto const parenthesis = math.math_assembly(math.glyph_id_for_code_point('('), true);
    ASSERT_TRUE(parenthesis.has_value());
    EXPECT_EQ(parenthesis->parts.size(), 3u);
    // Equal addresses show that the handle passes on the entry's own constants and not a copy.
    EXPECT_EQ(&math.math_constants(), gfx_font_math_constants(math.raw_font()));
    EXPECT_EQ(math.math_constants().has_math_data, 1);
}

TEST(FontHandle, ForwardsGlyphQueries)
{
    auto font = font_of(FontFiles::dejavu_sans);
    auto handle = FontHandle::from_raw(font.ptr());
    EXPECT_EQ(handle.glyph_id_for_code_point(U'a'), 68u);
    // A code point the font lacks gives glyph 0, not an error.
    EXPECT_EQ(handle.glyph_id_for_code_point(0x4E00), 0u);
    auto const metrics = handle.glyph_metrics(68);
    FontGlyphMetrics expected{};
    gfx_font_glyph_metrics(font.ptr(), 68, &expected);
    EXPECT_EQ(metrics.advance, 9.8125f);
    EXPECT_EQ(metrics.ascent, expected.ascent);
    EXPECT_EQ(metrics.descent, expected.descent);
}

TEST(FontHandle, DebugForms)
{
    std::ostringstream decimal;
    decimal << FontId{255};
    EXPECT_EQ(decimal.str(), "FontId(255)");
    std::ostringstream hexadecimal;
    // The id is printed in the base set on the stream, so 255 becomes ff.
    hexadecimal << std::hex << FontId{255};
    EXPECT_EQ(hexadecimal.str(), "FontId(ff)");

    auto font = font_of(FontFiles::dejavu_sans);
    std::ostringstream handle;
    handle << FontHandle::from_raw(font.ptr());
    EXPECT_EQ(handle.str(), "FontHandle(FontId(" + std::to_string(font->id()) + "))");
}

TEST(FontHandle, NullFontStops)
{
    // As inside a flat entry point of this half, which ends the process.
    auto const outcome = TestSupport::run_in_child([] { ak::guard_entry_point([] { (void)FontHandle::from_raw(nullptr); }); });
    // The child process takes the abort, so the test program lives on and can inspect the signal
    // and the message.
    EXPECT_EQ(outcome.signal, SIGABRT);
    // The text ends at the colon, which leaves the line number open.
    EXPECT_NE(outcome.standard_error.find("Libraries/ZazUri/SecondHalf/font/font.cpp:"), std::string::npos) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("Gfx::Font pointer must not be null"), std::string::npos) << outcome.standard_error;
}
