/*
 * Shapes each text twice, once into the plain records that ShapeText collects and once through
 * collect_shaped_text into a ShapedText, and compares the two. shape_and_collect yields the pair.
 * The tests then read the stored glyphs back, set bounds computed from the records beside those
 * computed from the stored sequence, and hold results from shape_shared against fresh ones. Texts
 * and setups come from ShapingTexts, except in the bounds test, which lists its own.
 */
#include "ShapeText.h"
#include "ShapingTexts.h"
#include <ZazUri/SecondHalf/font/font.h>
#include <ZazUri/SecondHalf/text/shaping_cache.h>
#include <ZazUri/SecondHalf/text/text_layout.h>
#include <gtest/gtest.h>

// Whatever form the shaper's glyphs are kept in, they read back as the very
// records the shaper emitted, and the run's bounds are those of the records.

using gfx::font::FontHandle;
using namespace gfx::text_layout;

namespace {

// Two results for one text: records is what the comparisons take as expected, text is the form
// under test.
struct Shaped {
    ShapeText::Result records;
    ShapedText text;
};

// Both passes get the same font, units, direction and flags; a difference between the results then
// comes from how the glyphs are kept and not from the input.
Shaped shape_and_collect(GfxFont const* font, std::u16string const& units, ShapingTexts::Setup const& setup)
{
    Shaped shaped{ShapeText::shape(font, units, {.direction = setup.direction, .flags = setup.flags}), {}};
    // collect_shaped_text gets the slot as its context and has to fill it, since the slot is
    // dereferenced right after the call.
    ShapedTextSlot slot;
    gfx_shape_text(font, reinterpret_cast<uint16_t const*>(units.data()), units.size(), setup.direction, setup.flags, &slot, 0, 0,
        collect_shaped_text);
    shaped.text = std::move(*slot);
    return shaped;
}

void expect_same_records(std::vector<ShapedGlyph> const& expected, ak::Vector<ShapedGlyph> const& actual, std::string const& context)
{
    // A failed ASSERT returns from this helper only: the loop cannot index past a shorter vector,
    // and the calling test goes on with its next check.
    ASSERT_EQ(actual.size(), expected.size()) << context;
    for (size_t index = 0; index < expected.size(); ++index) {
        auto const& a = expected[index];
        auto const& b = actual[index];
        std::string const where = context + " glyph " + std::to_string(index);
        // Floats are compared by their bits, which tells -0 from 0 and lets equal NaN patterns
        // match; == would do neither.
        EXPECT_EQ(std::bit_cast<uint32_t>(b.x), std::bit_cast<uint32_t>(a.x)) << where;
        EXPECT_EQ(std::bit_cast<uint32_t>(b.y), std::bit_cast<uint32_t>(a.y)) << where;
        EXPECT_EQ(b.cluster_length, a.cluster_length) << where;
        EXPECT_EQ(std::bit_cast<uint32_t>(b.advance), std::bit_cast<uint32_t>(a.advance)) << where;
        EXPECT_EQ(b.glyph_id, a.glyph_id) << where;
        EXPECT_EQ(b.cluster_start, a.cluster_start) << where;
        EXPECT_EQ(b.visible, a.visible) << where;
        EXPECT_EQ(b.right_to_left, a.right_to_left) << where;
    }
}

// There is no tolerance, so both ways to the bounds must arrive at equal floats.
bool same_rect(GfxRect a, gfx::geometry::RectF b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}

TEST(ShapedText, GivesBackTheRecordsTheShaperEmitted)
{
    // Each text adds to one of these counts, by whether its sequence has placements, and more than
    // 20 are needed of each.
    size_t simple = 0;
    size_t placed = 0;
    for (auto const& group : ShapingTexts::all()) {
        for (auto const& setup : group.setups) {
            auto const font = ShapingTexts::font_of(setup);
            for (auto const& code_points : group.texts) {
                auto const units = ShapeText::utf16_of(code_points);
                auto const [records, text] = shape_and_collect(font.ptr(), units, setup);
                // The text's address minus the start of the vector is its index, which works only
                // because the loop variable is a reference.
                std::string const context = std::string(setup.name) + " text " + std::to_string(&code_points - group.texts.data());
                expect_same_records(records.glyphs, text.run.sequence.to_shaped_glyphs(), context);
                EXPECT_EQ(text.run.width, records.width) << context;
                EXPECT_EQ(text.run.trailing_whitespace_units, records.trailing_whitespace_units) << context;
                EXPECT_EQ(text.run.trailing_whitespace_width, records.trailing_whitespace_width) << context;
                EXPECT_EQ(text.unsafe_to_reuse, records.unsafe_to_reuse) << context;
                (text.run.sequence.has_placements() ? placed : simple) += 1;
            }
        }
    }
    // Both forms were read back.
    EXPECT_GT(simple, 20u);
    EXPECT_GT(placed, 20u);
}

TEST(ShapedText, BoundsAreThoseOfTheRecords)
{
    struct Case {
        std::string font_path;
        std::u16string text;
        Gfx::FontSynthesis synthesis;
        float x;
    };
    std::vector<Case> const cases = {
        {FontFiles::dejavu_sans, u"office affluent fjord", {}, 0},
        {FontFiles::dejavu_sans, u"AVATAR Type Way", {Gfx::FontSynthesis::synthetic_bold, 12}, 7.5f},
        {FontFiles::noto_sans_arabic, u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", {0, -10}, 0},
        {FontFiles::noto_sans_devanagari, u"\u0915\u094D\u0937 \u0924\u094D\u0930", {}, -3},
        {FontFiles::dejavu_sans, u"", {Gfx::FontSynthesis::synthetic_bold, 0}, 0},
    };
    for (auto const& test : cases) {
        auto const font = FontFiles::TestTypeface::open(test.font_path)->font(12, {}, {}, test.synthesis);
        auto const handle = FontHandle::from_raw(font.ptr());
        auto const shaped = shape_and_collect(font.ptr(), test.text, {});
        auto const run = build_glyph_run(shaped.text, test.x);
        // The run was built at test.x while the records start from 0, so a copy of them is moved
        // by the same amount: with x at 7.5, a record at 10 goes to 17.5.
        auto records = shaped.records.glyphs;
        for (auto& record : records)
            record.x += test.x;
        for (float const scale : {1.f, 2.5f}) {
            GfxRect expected{};
            gfx_glyph_run_bounds(font.ptr(), records.data(), records.size(), &expected, scale);
            EXPECT_TRUE(same_rect(expected, glyph_run_bounds(handle, run.sequence, scale))) << test.font_path << " scale " << scale;
            gfx_glyph_run_bounds_synthetic(font.ptr(), records.data(), records.size(), &expected, scale);
            EXPECT_TRUE(same_rect(expected, glyph_run_bounds_synthetic(handle, run.sequence, scale))) << test.font_path << " scale " << scale;
        }
    }
}

TEST(ShapedText, CachedResultsEqualFreshOnes)
{
    // Without this, results left by earlier tests in the same process could answer the first
    // round.
    ShapingCache::clear();
    for (auto const& group : ShapingTexts::all()) {
        for (auto const& setup : group.setups) {
            auto const font = ShapingTexts::font_of(setup);
            auto const handle = FontHandle::from_raw(font.ptr());
            // The second round asks for every text again, after the first has had the chance to
            // store it. The fresh result is shaped anew both times.
            for (int round = 0; round < 2; ++round) {
                for (auto const& code_points : group.texts) {
                    auto const units = ShapeText::utf16_of(code_points);
                    auto const fresh = shape_and_collect(font.ptr(), units, setup).text;
                    auto const cached = shape_shared(handle, reinterpret_cast<uint16_t const*>(units.data()), units.size(), setup.direction,
                        setup.flags & GFX_SHAPING_JOINS_PREVIOUS, setup.flags & GFX_SHAPING_JOINS_NEXT, 0, 0);
                    EXPECT_TRUE(ShapedText::equals(fresh, *cached)) << setup.name;
                }
            }
        }
    }
}
