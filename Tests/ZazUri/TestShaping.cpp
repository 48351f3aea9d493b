/*
 * Pins down what the shaping and bounds functions give for known fonts and texts: glyph ids,
 * clusters, advances, widths, boxes and the checks on arguments. dejavu_sans makes the font, shape
 * gathers the emitted records in a Result, and run_bounds and synthetic_bounds feed such records
 * to the two bounds functions. Some expectations are written out as numbers, others come from
 * FreeType or from a second call with other settings. Font sizes are in points, and the
 * expectations count 4 pixels for 3 points, so 12 points are 16 pixels.
 */
#include "FontFiles.h"
#include "ShapeText.h"
#include <ExpectFailure.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/Font/Font.h>
#include <ZazUri/TextLayout.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <hb.h>

using namespace Gfx;
using FontFiles::TestTypeface;
using ShapeText::shape;

namespace {

NonnullRefPtr<Font> dejavu_sans(float point_size = 12, FontSynthesis synthesis = {})
{
    // The file is read at the first call only; later calls build on the same bytes, whatever size
    // or synthesis they ask for.
    static auto const bytes = FontFiles::read(FontFiles::dejavu_sans);
    return TestTypeface::create(bytes)->font(point_size, {}, {}, synthesis);
}

// The parts of a glyph that do not depend on where the pen stands. Cluster start and length count
// UTF-16 units.
struct ExpectedGlyph {
    uint32_t glyph_id;
    uint32_t cluster_start;
    uint64_t cluster_length;
    float advance;
};

void expect_glyphs(ShapeText::Result const& result, std::vector<ExpectedGlyph> const& expected, char const* name)
{
    // A wrong count ends the helper here, before the loop could index past the shorter list.
    ASSERT_EQ(result.glyphs.size(), expected.size()) << name;
    for (size_t index = 0; index < expected.size(); ++index) {
        auto const& glyph = result.glyphs[index];
        EXPECT_EQ(glyph.glyph_id, expected[index].glyph_id) << name << " #" << index;
        EXPECT_EQ(glyph.cluster_start, expected[index].cluster_start) << name << " #" << index;
        EXPECT_EQ(glyph.cluster_length, expected[index].cluster_length) << name << " #" << index;
        // Exact comparison works because the expected advances are multiples of 1/64, which a
        // float holds without rounding: 15.46875 is 990/64.
        EXPECT_EQ(glyph.advance, expected[index].advance) << name << " #" << index;
    }
}

GfxRect run_bounds(Font const& font, ShapeText::Result const& shaped, float scale = 1)
{
    // Starts from -1 so that a call that leaves the rectangle unwritten cannot pass for an empty
    // result, which is all zeros.
    GfxRect rect{-1, -1, -1, -1};
    gfx_glyph_run_bounds(&font, shaped.glyphs.data(), shaped.glyphs.size(), &rect, scale);
    return rect;
}

// Takes bare records rather than a Result, so a test can alter them first or measure glyphs shaped
// with one font against another.
GfxRect synthetic_bounds(Font const& font, std::vector<ShapedGlyph> const& glyphs, float scale = 1)
{
    GfxRect rect{-1, -1, -1, -1};
    gfx_glyph_run_bounds_synthetic(&font, glyphs.data(), glyphs.size(), &rect, scale);
    return rect;
}

void expect_rect(GfxRect const& actual, GfxRect const& expected, char const* name)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x) << name;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << name;
    EXPECT_FLOAT_EQ(actual.width, expected.width) << name;
    EXPECT_FLOAT_EQ(actual.height, expected.height) << name;
}

// Moves the four edges outward by the same amount, so the size grows by twice that: a box 10 wide
// grown by 1 starts 1 further left and is 12 wide.
GfxRect grown(GfxRect const& rect, float by)
{
    return {rect.x - by, rect.y - by, rect.width + 2 * by, rect.height + 2 * by};
}

// Edges that touch count as inside.
bool contains(GfxRect const& outer, GfxRect const& inner)
{
    return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.width >= inner.x + inner.width
        && outer.y + outer.height >= inner.y + inner.height;
}

}

TEST(Shaping, LigaturesClustersAndPositions)
{
    auto font = dejavu_sans();
    auto const office = shape(font.ptr(), u"office");
    EXPECT_EQ(office.emit_calls, 1);
    // The ligature stands for units 1 to 3, so the next cluster starts at 4. The four advances add
    // up to 43.90625, the width expected below.
    expect_glyphs(office, {{82, 0, 1, 9.796875f}, {5044, 1, 3, 15.46875f}, {70, 4, 1, 8.796875f}, {72, 5, 1, 9.84375f}}, "office");
    // Each glyph stands where the advances before it end: at 0, 9.796875, 25.265625 and 34.0625.
    float pen = 0;
    for (auto const& glyph : office.glyphs) {
        EXPECT_EQ(glyph.x, pen);
        // A glyph on the baseline has the negated ascent as its y.
        EXPECT_EQ(glyph.y, -14.8515625f);
        EXPECT_EQ(glyph.visible, 1);
        EXPECT_EQ(glyph.right_to_left, 0);
        EXPECT_EQ(glyph.padding[0] | glyph.padding[1], 0);
        pen += glyph.advance;
    }
    EXPECT_EQ(office.width, 43.90625f);
    // One cluster of three units is enough to mark the run. The two units of "fi" do the same
    // below, while "ab" has one unit per cluster and stays reusable.
    EXPECT_EQ(office.unsafe_to_reuse, 1);
    EXPECT_EQ(office.trailing_whitespace_units, 0u);
    EXPECT_EQ(gfx_measure_text_width(font.ptr(), reinterpret_cast<uint16_t const*>(u"office"), 6), 43.90625f);

    auto const fi = shape(font.ptr(), u"fi");
    expect_glyphs(fi, {{5042, 0, 2, 10.078125f}}, "fi");
    EXPECT_EQ(fi.unsafe_to_reuse, 1);
    EXPECT_EQ(shape(font.ptr(), u"ab").unsafe_to_reuse, 0);
}

TEST(Shaping, SpacingAndTrailingWhitespace)
{
    auto font = dejavu_sans();
    struct Case {
        char const* name;
        std::u16string text;
        float letter_spacing;
        float word_spacing;
        std::vector<float> advances;
        float width;
        uint64_t trailing_units;
        float trailing_width;
    };
    // Without spacing, a, b and the space advance 9.8125, 10.15625 and 5.09375. Letter spacing
    // goes to letters and spaces alike, word spacing to spaces on top of it: with 1 and 3 the
    // space gets 5.09375 + 1 + 3 = 9.09375. Trailing whitespace keeps its spacing, so two such
    // spaces make 18.1875, and the full width still includes them.
    Case const cases[] = {
        {"word spacing widens the space", u"a b", 1, 3, {10.8125f, 9.09375f, 11.15625f}, 31.0625f, 0, 0},
        {"and the no-break space", u"a\u00A0b", 0, 3, {9.8125f, 8.09375f, 10.15625f}, 28.0625f, 0, 0},
        {"trailing spaces", u"ab  ", 0, 0, {9.8125f, 10.15625f, 5.09375f, 5.09375f}, 30.15625f, 2, 10.1875f},
        {"trailing spaces with spacing", u"ab  ", 1, 3, {10.8125f, 11.15625f, 9.09375f, 9.09375f}, 40.15625f, 2, 18.1875f},
        {"only whitespace", u" \t", 0, 0, {5.09375f, 9.609375f}, 14.703125f, 2, 14.703125f},
        {"invisible code points take no room", u"\u200B\u00AD", 1, 3, {0, 0}, 0, 0, 0},
    };
    for (auto const& test : cases) {
        auto const result = shape(font.ptr(), test.text, {.letter_spacing = test.letter_spacing, .word_spacing = test.word_spacing});
        ASSERT_EQ(result.glyphs.size(), test.advances.size()) << test.name;
        for (size_t index = 0; index < test.advances.size(); ++index)
            EXPECT_EQ(result.glyphs[index].advance, test.advances[index]) << test.name << " #" << index;
        EXPECT_EQ(result.width, test.width) << test.name;
        EXPECT_EQ(result.trailing_whitespace_units, test.trailing_units) << test.name;
        EXPECT_EQ(result.trailing_whitespace_width, test.trailing_width) << test.name;
    }

    // These code points still yield records, but with visible at 0, and they do not move the pen.
    auto const invisible = shape(font.ptr(), u"\u200B\u00AD");
    for (auto const& glyph : invisible.glyphs) {
        EXPECT_EQ(glyph.visible, 0);
        EXPECT_EQ(glyph.x, 0.f);
    }
    // Measuring leaves spacing out.
    EXPECT_EQ(gfx_measure_text_width(font.ptr(), reinterpret_cast<uint16_t const*>(u"a b"), 3), 25.0625f);
}

TEST(Shaping, EmptyTextEmitsNothingOnce)
{
    auto font = dejavu_sans();
    // A null pointer and a valid one must give the same with length 0: the length decides, not the
    // pointer.
    for (uint16_t const* text : {static_cast<uint16_t const*>(nullptr), reinterpret_cast<uint16_t const*>(u"x")}) {
        ShapeText::Result result;
        // Shaping empty text must replace this value, so the zero checked below shows that the
        // callback wrote the width.
        result.width = -1;
        // The joins and the spacing must add nothing when there is no glyph to apply them to.
        gfx_shape_text(font.ptr(), text, 0, 0, GFX_SHAPING_JOINS_PREVIOUS | GFX_SHAPING_JOINS_NEXT, &result, 1, 3, ShapeText::collect);
        EXPECT_EQ(result.emit_calls, 1);
        EXPECT_TRUE(result.glyphs_pointer_was_null);
        EXPECT_TRUE(result.glyphs.empty());
        EXPECT_EQ(result.trailing_whitespace_units, 0u);
        EXPECT_EQ(result.unsafe_to_reuse, 0);
        EXPECT_EQ(result.width, 0.f);
        EXPECT_EQ(result.trailing_whitespace_width, 0.f);
        EXPECT_EQ(gfx_measure_text_width(font.ptr(), text, 0), 0.f);
    }
}

TEST(Shaping, DirectionAndJoins)
{
    auto font = dejavu_sans();
    struct Case {
        char const* name;
        std::u16string text;
        ShapeText::Options options;
        std::vector<ExpectedGlyph> glyphs;
        uint8_t right_to_left;
    };
    // The flags alone choose among the four forms of beh, as the text holds no neighbour. Glyphs
    // come in visual order: in the ligature case beh at unit 2 comes first, then the ligature at
    // 0, whose length is 2 - 0 = 2. A direction in the options overrides the one the text would
    // get by itself, and the glyphs of the same Hebrew word then come in the opposite order.
    Case const cases[] = {
        {"isolated beh", u"\u0628", {}, {{1366, 0, 1, 15.0625f}}, 1},
        {"final beh", u"\u0628", {.flags = GFX_SHAPING_JOINS_PREVIOUS}, {{5258, 0, 1, 15.71875f}}, 1},
        {"initial beh", u"\u0628", {.flags = GFX_SHAPING_JOINS_NEXT}, {{5259, 0, 1, 4.453125f}}, 1},
        {"medial beh", u"\u0628", {.flags = GFX_SHAPING_JOINS_PREVIOUS | GFX_SHAPING_JOINS_NEXT}, {{5260, 0, 1, 4.828125f}}, 1},
        {"a ligature right to left spans the units to the next cluster", u"\u0644\u0627\u0628", {}, {{1366, 2, 1, 15.0625f}, {5365, 0, 2, 9.125f}}, 1},
        {"Hebrew right to left", u"\u05E9\u05DC\u05D5\u05DD", {}, {{1332, 3, 1, 10.625f}, {1324, 2, 1, 4.359375f}, {1331, 1, 1, 9.09375f}, {1344, 0, 1, 11.34375f}}, 1},
        {"Hebrew made left to right", u"\u05E9\u05DC\u05D5\u05DD", {.direction = GFX_SHAPING_DIRECTION_LEFT_TO_RIGHT}, {{1344, 0, 1, 11.34375f}, {1331, 1, 1, 9.09375f}, {1324, 2, 1, 4.359375f}, {1332, 3, 1, 10.625f}}, 0},
        {"Latin made right to left", u"ab", {.direction = GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT}, {{69, 1, 1, 10.15625f}, {68, 0, 1, 9.8125f}}, 1},
        {"a mark joins its base's cluster", u"e\u0301x", {}, {{171, 0, 2, 9.5625f}, {91, 2, 1, 9.46875f}}, 0},
    };
    for (auto const& test : cases) {
        auto const result = shape(font.ptr(), test.text, test.options);
        expect_glyphs(result, test.glyphs, test.name);
        for (auto const& glyph : result.glyphs)
            EXPECT_EQ(glyph.right_to_left, test.right_to_left) << test.name;
    }
}

TEST(Shaping, StorageFormsOfTheBuffer)
{
    auto font = dejavu_sans();
    // The caller owns the buffer it gets, so it is destroyed here, once the direction has been
    // copied out.
    auto direction_of = [&](Utf16View const& view, u8 direction) {
        hb_buffer_t* buffer = gfx_create_shaping_buffer(view, *font, direction, 0);
        hb_direction_t const result = hb_buffer_get_direction(buffer);
        hb_buffer_destroy(buffer);
        return result;
    };
    u8 const ascii[] = {'a', 'b'};
    char16_t const units[] = {u'a', u'b'};
    Utf16View const utf16(reinterpret_cast<u16 const*>(units), 2);
    // The same two bytes go in as ASCII and as Latin-1. The ASCII form stays left to right even
    // when the opposite is asked for, while Latin-1 and UTF-16 follow the request. With 0 the
    // Latin text comes out left to right.
    EXPECT_EQ(direction_of(Utf16View::from_ascii({ascii, 2}), GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT), HB_DIRECTION_LTR);
    EXPECT_EQ(direction_of(Utf16View::from_latin1({ascii, 2}), GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT), HB_DIRECTION_RTL);
    EXPECT_EQ(direction_of(utf16, GFX_SHAPING_DIRECTION_RIGHT_TO_LEFT), HB_DIRECTION_RTL);
    EXPECT_EQ(direction_of(utf16, 0), HB_DIRECTION_LTR);

    // Latin-1 text shapes as the same text in UTF-16 does.
    u8 const latin1[] = {'c', 0xE9, 0xA0, 'f', 'i'};
    char16_t const same[] = {u'c', u'\u00E9', u'\u00A0', u'f', u'i'};
    hb_buffer_t* from_latin1 = gfx_create_shaping_buffer(Utf16View::from_latin1({latin1, 5}), *font, 0, 0);
    hb_buffer_t* from_utf16 = gfx_create_shaping_buffer(Utf16View(reinterpret_cast<u16 const*>(same), 5), *font, 0, 0);
    unsigned latin1_count = 0;
    unsigned utf16_count = 0;
    auto const* latin1_infos = hb_buffer_get_glyph_infos(from_latin1, &latin1_count);
    auto const* utf16_infos = hb_buffer_get_glyph_infos(from_utf16, &utf16_count);
    ASSERT_EQ(latin1_count, utf16_count);
    // Five units give four glyphs because f and i join into one.
    EXPECT_EQ(latin1_count, 4u);
    for (unsigned index = 0; index < latin1_count; ++index) {
        // After shaping, harfbuzz keeps the glyph id in the field named codepoint.
        EXPECT_EQ(latin1_infos[index].codepoint, utf16_infos[index].codepoint);
        EXPECT_EQ(latin1_infos[index].cluster, utf16_infos[index].cluster);
    }
    // The infos point into the buffers, so these may go only after the loop.
    hb_buffer_destroy(from_latin1);
    hb_buffer_destroy(from_utf16);
}

TEST(Shaping, FontFeaturesApplyToTheWholeText)
{
    auto typeface = TestTypeface::open(FontFiles::dejavu_sans);
    FontFeatures features;
    // Value 0 switches the feature off. Without it the three letters of the ligature stay apart,
    // hence six glyphs and an f of its own at index 1.
    features.append({{'l', 'i', 'g', 'a'}, 0});
    auto without_ligatures = typeface->font(12, {}, features, {});
    auto const office = shape(without_ligatures.ptr(), u"office");
    ASSERT_EQ(office.glyphs.size(), 6u);
    EXPECT_EQ(office.glyphs[1].glyph_id, 73u);
    EXPECT_EQ(office.glyphs[1].cluster_length, 1u);

    // More than four features leave the stack for the heap and still apply.
    FontFeatures many;
    // "liga" comes fifth, so a list cut off after four would bring the ligature back and give four
    // glyphs instead of six.
    for (char const* tag : {"kern", "dlig", "hlig", "calt", "liga"})
        many.append({{static_cast<u8>(tag[0]), static_cast<u8>(tag[1]), static_cast<u8>(tag[2]), static_cast<u8>(tag[3])}, 0});
    EXPECT_EQ(shape(typeface->font(12, {}, many, {}).ptr(), u"office").glyphs.size(), 6u);
}

TEST(Shaping, RunBoundsAreTheInkFreeTypeReads)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, FontFiles::dejavu_sans.c_str(), 0, &face), 0);
    // 12 points make 16 pixels to the em. FreeType reports font units below, and this factor turns
    // them into pixels.
    float const pixels_per_unit = 16.f / static_cast<float>(face->units_per_EM);

    auto font = dejavu_sans();
    for (auto const* text : {u"Tag y", u"office", u"\u0644\u0627\u0628 \u05E9\u05DC\u05D5\u05DD", u"e\u0301\u0323x"}) {
        auto const shaped = shape(font.ptr(), text);
        // The edges start at the far ends, so the first glyph with ink sets all four.
        float left = INFINITY;
        float top = INFINITY;
        float right = -INFINITY;
        float bottom = -INFINITY;
        for (auto const& glyph : shaped.glyphs) {
            // Unscaled and unhinted loading gives the outline's own units, with no rounding to a
            // pixel size.
            ASSERT_EQ(FT_Load_Glyph(face, glyph.glyph_id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
            auto const& metrics = face->glyph->metrics;
            // A glyph without area, such as the space in "Tag y", would otherwise stretch the box
            // to its origin.
            if (metrics.width == 0 || metrics.height == 0)
                continue;
            // glyph.y lies one ascent above the baseline, so adding the ascent gives the baseline.
            // y grows downward here while horiBearingY counts upward, which is why the top edge
            // subtracts it.
            float const origin_y = glyph.y + font->ascent();
            left = std::min(left, glyph.x + static_cast<float>(metrics.horiBearingX) * pixels_per_unit);
            right = std::max(right, glyph.x + static_cast<float>(metrics.horiBearingX + metrics.width) * pixels_per_unit);
            top = std::min(top, origin_y - static_cast<float>(metrics.horiBearingY) * pixels_per_unit);
            bottom = std::max(bottom, origin_y + static_cast<float>(metrics.height - metrics.horiBearingY) * pixels_per_unit);
        }
        // harfbuzz rounds extents to 64ths of a pixel.
        auto const bounds = run_bounds(*font, shaped);
        // Left and top carry one rounding. Right and bottom add a rounded size to a rounded
        // position, so they get twice the room.
        float const tolerance = 1.f / 64;
        EXPECT_NEAR(bounds.x, left, tolerance);
        EXPECT_NEAR(bounds.y, top, tolerance);
        EXPECT_NEAR(bounds.x + bounds.width, right, 2 * tolerance);
        EXPECT_NEAR(bounds.y + bounds.height, bottom, 2 * tolerance);

        auto const doubled = run_bounds(*font, shaped, 2);
        expect_rect(doubled, {2 * bounds.x, 2 * bounds.y, 2 * bounds.width, 2 * bounds.height}, "twice the scale");
    }
    // The face goes first, because closing the library also frees the faces still open in it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // The space has no ink; invisible glyphs and empty runs none at all.
    expect_rect(run_bounds(*font, shape(font.ptr(), u" ")), {}, "a space");
    expect_rect(run_bounds(*font, shape(font.ptr(), u"\u00AD")), {}, "a soft hyphen");
    expect_rect(run_bounds(*font, shape(font.ptr(), u"")), {}, "nothing");
}

TEST(Shaping, SyntheticBoundsHoldTheFontBox)
{
    // widening is the growth in pixels on each side. At 12 pixels, 12 / 24 = 0.5 is raised to 1;
    // 48 / 24 gives 2; and 12 pixels at scale 3 count as 36, which gives 1.5.
    struct Case {
        char const* name;
        float point_size;
        float scale;
        float widening;
    };
    // Synthetic bold widens by a 24th of the pixel size, and by a pixel at
    // least.
    Case const cases[] = {
        {"12 pixels", 9, 1, 1},
        {"48 pixels", 36, 1, 2},
        {"12 pixels at scale 3", 9, 3, 1.5f},
    };
    for (auto const& test : cases) {
        auto plain = dejavu_sans(test.point_size);
        auto bold = dejavu_sans(test.point_size, {FontSynthesis::synthetic_bold, 0});
        // Shaped once with the plain font and measured with both, so that a difference between the
        // boxes comes from the synthesis and not from the records.
        auto const glyphs = shape(plain.ptr(), u"Wag").glyphs;
        auto const plain_box = synthetic_bounds(*plain, glyphs, test.scale);
        EXPECT_TRUE(contains(plain_box, run_bounds(*plain, shape(plain.ptr(), u"Wag"), test.scale))) << test.name;
        expect_rect(synthetic_bounds(*bold, glyphs, test.scale), grown(plain_box, test.widening), test.name);
    }

    // A slant to the right leans the top out past the right edge, and the
    // descent the other way.
    auto upright = dejavu_sans(12);
    auto slanted = dejavu_sans(12, {0, 14});
    auto const glyphs = shape(upright.ptr(), u"Wag").glyphs;
    auto const upright_box = synthetic_bounds(*upright, glyphs);
    auto const slanted_box = synthetic_bounds(*slanted, glyphs);
    EXPECT_LT(slanted_box.x, upright_box.x);
    EXPECT_GT(slanted_box.x + slanted_box.width, upright_box.x + upright_box.width);
    // A slant shifts points sideways in step with their height above the baseline, so the top and
    // the height stay as they were.
    EXPECT_EQ(slanted_box.y, upright_box.y);
    EXPECT_EQ(slanted_box.height, upright_box.height);
}

TEST(Shaping, SyntheticBoundsWithoutAUsableHeadBoxAreTheInk)
{
    // DejaVu Sans with its head box's xMax moved onto its xMin.
    auto bytes = *FontFiles::read(FontFiles::dejavu_sans);
    // The table count is a big-endian 16-bit number at byte 4. The directory's records start at
    // byte 12 and take 16 bytes each, with the tag in front and the table's offset 8 bytes in.
    size_t const table_count = static_cast<size_t>(bytes[4] << 8 | bytes[5]);
    size_t head = 0;
    for (size_t record = 12; record < 12 + 16 * table_count; record += 16) {
        if (std::string(bytes.begin() + record, bytes.begin() + record + 4) == "head")
            head = static_cast<size_t>(bytes[record + 8]) << 24 | bytes[record + 9] << 16 | bytes[record + 10] << 8 | bytes[record + 11];
    }
    // No table can start at 0, where the file's header lies, so 0 means that the loop found no
    // "head".
    ASSERT_NE(head, 0u);
    // xMin lies at byte 36 of the table and xMax at 40. Both bytes are copied, which makes the box
    // zero units wide.
    bytes[head + 40] = bytes[head + 36];
    bytes[head + 41] = bytes[head + 37];
    auto typeface = TestTypeface::create(std::make_shared<FontFiles::Bytes const>(bytes));
    ASSERT_EQ(typeface->head_bounds().x_min, typeface->head_bounds().x_max);

    auto plain = typeface->font(9, {}, {}, {});
    auto bold = typeface->font(9, {}, {}, {FontSynthesis::synthetic_bold, 0});
    auto const shaped = shape(plain.ptr(), u"Wag");
    // With no width in the font's box, the glyphs' ink takes its place. Bold still widens that,
    // and by 1, because 12 / 24 is less than a pixel.
    auto const ink = run_bounds(*plain, shaped);
    expect_rect(synthetic_bounds(*plain, shaped.glyphs), ink, "plain");
    expect_rect(synthetic_bounds(*bold, shaped.glyphs), grown(ink, 1), "bold");
}

TEST(Shaping, SyntheticBoundsOfNothingAreEmpty)
{
    auto font = dejavu_sans(12, {FontSynthesis::synthetic_bold, 0});
    // Not const, because the second glyph's origin is changed below: one position that is not
    // finite must empty the whole result, even though the first glyph is still good.
    auto glyphs = shape(font.ptr(), u"ab").glyphs;
    expect_rect(synthetic_bounds(*font, {}), {}, "no glyphs");
    expect_rect(synthetic_bounds(*font, shape(font.ptr(), u"\u200B").glyphs), {}, "no visible glyph");
    glyphs[1].x = INFINITY;
    expect_rect(synthetic_bounds(*font, glyphs), {}, "an origin at infinity");
    // NaN needs a case of its own, since comparisons with it are false and it passes through a
    // minimum or maximum differently from infinity.
    glyphs[1].x = NAN;
    expect_rect(synthetic_bounds(*font, glyphs), {}, "an origin that is not a number");
}

TEST(Shaping, EntriesStopOnBrokenArguments)
{
    auto font = dejavu_sans();
    uint16_t const text[] = {'a'};
    ShapedGlyph glyph{};
    GfxRect rect{};
    ShapeText::Result result;
    GfxShapedTextEmit const collect = ShapeText::collect;
    std::string const file = "Libraries/ZazUri/TextLayout.cpp";
    // condition is the text of the check that has to fail, and call is what makes it fail. The
    // lambdas differ in type, so std::function is what lets one array hold them.
    struct Case {
        char const* condition;
        std::function<void()> call;
    };
    // Lengths beyond INT32_MAX would reach harfbuzz as negative ints.
    size_t const too_long = size_t{INT32_MAX} + 1;
    // Each call breaks one argument and keeps the others valid, so only one check can be the one
    // that stops it. Null texts and glyphs come with a length of 1, because the conditions let
    // null through with 0.
    Case const cases[] = {
        {"font", [&] { gfx_shape_text(nullptr, text, 1, 0, 0, &result, 0, 0, collect); }},
        {"text_utf16 || length_in_code_units == 0", [&] { gfx_shape_text(font.ptr(), nullptr, 1, 0, 0, &result, 0, 0, collect); }},
        {"length_in_code_units <= INT32_MAX", [&] { gfx_shape_text(font.ptr(), text, too_long, 0, 0, &result, 0, 0, collect); }},
        {"emit", [&] { gfx_shape_text(font.ptr(), text, 1, 0, 0, &result, 0, 0, nullptr); }},
        {"font", [&] { gfx_measure_text_width(nullptr, text, 1); }},
        {"text_utf16 || length_in_code_units == 0", [&] { gfx_measure_text_width(font.ptr(), nullptr, 1); }},
        {"length_in_code_units <= INT32_MAX", [&] { gfx_measure_text_width(font.ptr(), text, too_long); }},
        {"font", [&] { gfx_glyph_run_bounds(nullptr, &glyph, 1, &rect, 1); }},
        {"glyphs || glyph_count == 0", [&] { gfx_glyph_run_bounds(font.ptr(), nullptr, 1, &rect, 1); }},
        {"out_rect", [&] { gfx_glyph_run_bounds(font.ptr(), &glyph, 1, nullptr, 1); }},
        {"font", [&] { gfx_glyph_run_bounds_synthetic(nullptr, &glyph, 1, &rect, 1); }},
        {"glyphs || glyph_count == 0", [&] { gfx_glyph_run_bounds_synthetic(font.ptr(), nullptr, 1, &rect, 1); }},
        {"out_rect", [&] { gfx_glyph_run_bounds_synthetic(font.ptr(), &glyph, 1, nullptr, 1); }},
    };
    for (auto const& test : cases)
        EXPECT_TRUE(TestSupport::stops_verifying(test.call, test.condition, file)) << test.condition;
}
