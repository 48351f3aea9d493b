/*
 * Checks how shaped glyph records are packed into a compact GlyphSequence and read back. A
 * sequence stores one packed word for a glyph and adds explicit placements where summing advances
 * and cluster lengths from 0 would not give back the same positions. The helpers turn small
 * literal tables into ShapedGlyph records, pass them through collect_shaped_text and compare the
 * result record by record. On top of that, the tests build runs at an x, cut remainders, keep
 * ranges, append and compare, and check two rules: derivable positions stay implicit, and an edit
 * to one holder leaves a shared glyph block as it was.
 */
#include "PanicExpectation.h"
#include <ZazUri/SecondHalf/text/text_layout.h>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace gfx::text_layout;

namespace {

// The fields a test chooses for one glyph. The glyph id and the visible flag are missing because
// records_of derives them from the index and the advance.
struct Record {
    float x;
    float y;
    uint64_t cluster_length;
    float advance;
    uint32_t cluster_start;
    bool right_to_left{false};
};

std::vector<ShapedGlyph> records_of(std::vector<Record> const& records)
{
    std::vector<ShapedGlyph> glyphs;
    for (size_t index = 0; index < records.size(); ++index) {
        auto const& record = records[index];
        ShapedGlyph glyph{};
        glyph.x = record.x;
        glyph.y = record.y;
        glyph.cluster_length = record.cluster_length;
        glyph.advance = record.advance;
        // Ids count up from 40, so a glyph can be recognised after a cut: the glyph at index 2 has
        // id 42, which the remainder test looks for.
        glyph.glyph_id = static_cast<uint32_t>(40 + index);
        glyph.cluster_start = record.cluster_start;
        // Both 0 and -0 compare equal to 0 and give an invisible glyph, while a NaN advance gives
        // a visible one. The equality test relies on this: its 0 and -0 advances produce records
        // that differ in the advance's sign bit alone.
        glyph.visible = record.advance != 0;
        glyph.right_to_left = record.right_to_left;
        glyphs.push_back(glyph);
    }
    return glyphs;
}

// Collects the glyphs with fixed side values: 1 trailing whitespace unit, an unsafe flag of 0 and
// a trailing width of 2.5. The width is passed through and not summed from the advances, so it is
// 0 unless a test gives one.
ShapedText collected(std::vector<ShapedGlyph> const& glyphs, float width = 0)
{
    ShapedTextSlot slot;
    // An empty list is passed as a null pointer with count 0, which collecting accepts;
    // BadRecordsStop shows that null with a count of 2 stops.
    collect_shaped_text(&slot, glyphs.empty() ? nullptr : glyphs.data(), glyphs.size(), 1, 0, width, 2.5f);
    // The text is moved out because the slot is local and ends with this call.
    return std::move(*slot);
}

// Glyphs one after another on y -12, one code unit each.
std::vector<ShapedGlyph> left_to_right(std::vector<float> const& advances)
{
    std::vector<Record> records;
    float x = 0;
    for (size_t index = 0; index < advances.size(); ++index) {
        records.push_back({x, -12, 1, advances[index], static_cast<uint32_t>(index)});
        // The running float sum is the position a sequence derives by itself, so advances 10, 10.5
        // and 7.25 give x 0, 10 and 20.5, and such records normally need no placements.
        x += advances[index];
    }
    return records_of(records);
}

::testing::AssertionResult same_records(std::vector<ShapedGlyph> const& expected, ak::Vector<ShapedGlyph> const& actual)
{
    // The sizes are compared first so that the loop can index both lists with one counter.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << actual.size() << " records instead of " << expected.size();
    for (size_t index = 0; index < expected.size(); ++index) {
        auto const& a = expected[index];
        auto const& b = actual[index];
        // Floats are compared as numbers here: a lost sign of zero would pass and a NaN would be
        // reported as a difference. Tests that care about bit patterns use has_placements or
        // ShapedText::equals instead.
        if (a.x != b.x || a.y != b.y || a.cluster_length != b.cluster_length || a.advance != b.advance || a.glyph_id != b.glyph_id
            || a.cluster_start != b.cluster_start || a.visible != b.visible || a.right_to_left != b.right_to_left)
            return ::testing::AssertionFailure() << "record " << index << " differs: x " << b.x << " (" << a.x << "), y " << b.y << " (" << a.y
                                                 << "), cluster " << b.cluster_start << "+" << b.cluster_length << " (" << a.cluster_start << "+"
                                                 << a.cluster_length << "), advance " << b.advance << " (" << a.advance << ")";
    }
    return ::testing::AssertionSuccess();
}

// Reads x through positions(), which yields derived and explicit positions alike, so one expected
// list serves both forms of a sequence.
std::vector<float> xs_of(GlyphSequence const& sequence)
{
    std::vector<float> xs;
    for (auto const [glyph, position] : sequence.positions())
        xs.push_back(position.x);
    return xs;
}

std::vector<uint64_t> cluster_starts_of(GlyphSequence const& sequence)
{
    std::vector<uint64_t> starts;
    for (auto const [glyph, position] : sequence.positions())
        starts.push_back(position.cluster_start);
    return starts;
}

}

TEST(GlyphRun, GlyphAndPlacementPackTheirFields)
{
    // Both numbers are too big for their fields and are treated differently: the id keeps its low
    // 16 bits, 0x12345 becoming 0x2345, while the cluster length 40000 is clamped to 32767.
    Glyph const glyph(0x12345, 40000, true, 1.5f);
    // The layout from the low end: 32 bits of advance (1.5f is 0x3FC00000), 16 bits of glyph id,
    // 15 bits of cluster length and the visible flag in bit 63.
    EXPECT_EQ(glyph.bits(), 0x3FC0'0000u | uint64_t{0x2345} << 32 | uint64_t{0x7FFF} << 48 | uint64_t{1} << 63);
    EXPECT_EQ(glyph.glyph_id(), 0x2345);
    EXPECT_EQ(glyph.cluster_length(), 32767);
    EXPECT_TRUE(glyph.visible());
    EXPECT_EQ(glyph.advance(), 1.5f);
    // A negative zero advance keeps its sign bit, which lands in bit 31 of the word.
    Glyph const later(7, 0, false, -0.f);
    EXPECT_EQ(later.bits(), 0x8000'0000u | uint64_t{7} << 32);
    EXPECT_FALSE(later.visible());

    // 0x7FFFFFFF is the largest cluster start that fits, since the top bit of that 32-bit field
    // carries the direction. Reading both back shows that neither spills into the other.
    Placement const placement(1.25f, -3, 0x7FFFFFFF, true);
    EXPECT_EQ(placement.cluster_start(), 0x7FFFFFFFu);
    EXPECT_TRUE(placement.right_to_left());
    EXPECT_FALSE(Placement(0, 0, 9, false).right_to_left());
}

TEST(GlyphRun, CollectingKeepsPlacementsOnlyWhereTheAdvancesCannotTellThem)
{
    struct Case {
        char const* name;
        std::vector<Record> records;
        bool keeps_placements;
    };
    // Placements are dropped when x, y, cluster start and direction all follow from the glyphs.
    // Below 262144, which is 2^18, a float holds every multiple of 1/64 exactly, so 200000 +
    // 62143.984375 = 262143.984375 is still exact and stays simple. An advance of 0.1 is no such
    // multiple and keeps placements although its x equals the sum. In the ligature row 0 + 2 gives
    // the next cluster start 2; in the skipping row 0 + 1 does not.
    std::vector<Case> const cases = {
        {"glyphs one after another", {{0, -12, 1, 10, 0}, {10, -12, 1, 10.5f, 1}, {20.5f, -12, 1, 7.25f, 2}}, false},
        {"an x offset on the second glyph", {{0, -12, 1, 10, 0}, {11.5f, -12, 1, 10.5f, 1}, {20.5f, -12, 1, 7.25f, 2}}, true},
        {"a y offset on the last glyph", {{0, -12, 1, 10, 0}, {10, -12, 1, 10.5f, 1}, {20.5f, -13, 1, 7.25f, 2}}, true},
        {"one glyph", {{0, -12, 1, 10, 0}}, false},
        {"right to left", {{0, -12, 1, 10, 0, true}}, true},
        {"right to left, two glyphs", {{0, -12, 1, 10, 1, true}, {10, -12, 1, 10, 0, true}}, true},
        {"an advance of 0.1", {{0, -12, 1, 0.1f, 0}, {0.1f, -12, 1, 1, 1}}, true},
        {"an advance sum just below 262144", {{0, 0, 1, 200000, 0}, {200000, 0, 1, 62143.984375f, 1}}, false},
        {"an advance sum reaching 262144", {{0, 0, 1, 200000, 0}, {200000, 0, 1, 62144, 1}}, true},
        {"a negative advance sum reaching -262144", {{0, 0, 1, -262144, 0}}, true},
        {"clusters that skip a unit", {{0, -12, 1, 10, 0}, {10, -12, 1, 10, 2}}, true},
        {"a ligature of two units", {{0, -12, 2, 10, 0}, {10, -12, 1, 5, 2}}, false},
        {"a base and its mark in one cluster", {{0, -12, 2, 10, 0}, {7, -12, 0, 0, 0}, {10, -12, 1, 5, 2}}, true},
        {"a -0 x where the sum is +0", {{-0.f, -12, 1, 10, 0}}, true},
        {"no glyphs", {}, false},
    };
    for (auto const& test : cases) {
        auto const glyphs = records_of(test.records);
        auto const text = collected(glyphs, 27.75f);
        auto const& sequence = text.run.sequence;
        EXPECT_EQ(sequence.has_placements(), test.keeps_placements) << test.name;
        // The sequence's line is the first glyph's y, even where a later glyph lies on another y
        // and so needs a placement. Without glyphs it is 0.
        EXPECT_EQ(sequence.y(), glyphs.empty() ? 0 : glyphs[0].y) << test.name;
        EXPECT_TRUE(sequence.glyph_array().is_shared()) << test.name;
        // Whichever form was chosen, expanding it must return the input records, so dropping
        // placements may lose nothing.
        EXPECT_TRUE(same_records(glyphs, sequence.to_shaped_glyphs())) << test.name;
        EXPECT_EQ(text.run.width, 27.75f);
        EXPECT_EQ(text.run.trailing_whitespace_units, 1u);
        EXPECT_EQ(text.run.trailing_whitespace_width, 2.5f);
    }
}

TEST(GlyphRun, CollectingClampsLongClusters)
{
    // The second glyph starts at 32767, which is where a first cluster clamped from 40000 ends.
    auto const text = collected(records_of({{0, -12, 40000, 10, 0}, {10, -12, 1, 10, 32767}}));
    EXPECT_EQ(text.run.sequence.glyphs()[0].cluster_length(), 32767);
    // The clamped length is what the next cluster start is measured against.
    EXPECT_FALSE(text.run.sequence.has_placements());
    // Here the round trip loses something: the clamped length comes back, not 40000.
    EXPECT_EQ(text.run.sequence.to_shaped_glyphs()[0].cluster_length, 32767u);
}

TEST(GlyphRun, CollectingReplacesTheSlotsValue)
{
    ShapedTextSlot slot;
    auto const first = records_of({{0, -12, 1, 10, 0}});
    auto const second = left_to_right({1, 2, 3});
    // The first call leaves one glyph and an unsafe flag of 1, so a value merely added to or
    // partly overwritten would show up as a wrong count or a flag still set.
    collect_shaped_text(&slot, first.data(), first.size(), 0, 1, 10, 0);
    collect_shaped_text(&slot, second.data(), second.size(), 0, 0, 6, 0);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->run.sequence.size(), 3u);
    EXPECT_EQ(slot->unsafe_to_reuse, 0);
}

TEST(GlyphRun, BadRecordsStop)
{
    // 0x80000000 is the first cluster start that would run into the direction bit, so collecting
    // has to stop instead of storing a left-to-right glyph as right to left.
    auto const huge_cluster_start = records_of({{0, -12, 1, 10, 0x80000000u}});
    EXPECT_TRUE(PathTests::stops_with_panic([&] { collected(huge_cluster_start); }, "assertion failed: cluster_start < PLACEMENT_IS_RTL_BIT"));
    EXPECT_TRUE(PathTests::stops_with_panic(
        [] {
            ShapedTextSlot slot;
            collect_shaped_text(&slot, nullptr, 2, 0, 0, 0, 0);
        },
        "a non-empty slice from a null pointer"));
}

TEST(GlyphRun, BuildingAtAnXOtherThanZeroAddsPlacements)
{
    auto const text = collected(left_to_right({10, 10.5f, 7.25f}));
    // At x 0 the derived positions are already right, so the run can use the text's glyph block
    // unchanged and needs no placements.
    auto const at_zero = build_glyph_run(text, 0);
    EXPECT_FALSE(at_zero.sequence.has_placements());
    EXPECT_TRUE(at_zero.sequence.glyph_array().is_same_block(text.run.sequence.glyph_array()));
    EXPECT_EQ(at_zero.width, text.run.width);

    // Derived positions start at 0, so a shift of 5 has to be written out as 5, 15 and 25.5. The
    // glyph words stay the same, which is why the block is still shared.
    auto const at_five = build_glyph_run(text, 5);
    ASSERT_TRUE(at_five.sequence.has_placements());
    EXPECT_EQ(xs_of(at_five.sequence), (std::vector<float>{5, 15, 25.5f}));
    EXPECT_TRUE(at_five.sequence.glyph_array().is_same_block(text.run.sequence.glyph_array()));
    EXPECT_FALSE(text.run.sequence.has_placements());

    // NaN is not equal to 0, so it counts as a shift and must reach the placements instead of
    // being taken for the origin.
    auto const at_nan = build_glyph_run(text, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(at_nan.sequence.has_placements());
    EXPECT_TRUE(std::isnan(at_nan.sequence.placements()[0].x));

    // Existing placements are shifted in a copy: 0 and 10 become -2 and 8 in the new run, while
    // the source text keeps its own values.
    auto const placed = collected(records_of({{0, -12, 1, 10, 1, true}, {10, -12, 1, 10, 0, true}}));
    EXPECT_EQ(xs_of(build_glyph_run(placed, -2).sequence), (std::vector<float>{-2, 8}));
    EXPECT_EQ(xs_of(placed.run.sequence), (std::vector<float>{0, 10}));
}

TEST(GlyphRun, RemainderRebasesWhatItCannotDerive)
{
    auto const simple = collected(left_to_right({10, 10.5f, 7.25f, 3, 4})).run.sequence;
    // Glyphs 2 to 4 have advances 7.25, 3 and 4, so summing from 0 again gives 0, 7.25 and 10.25
    // with no placements. The remainder holds its own unshared glyphs.
    auto const rest = simple.remainder_from(2);
    EXPECT_FALSE(rest.has_placements());
    EXPECT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest.y(), -12);
    EXPECT_EQ(xs_of(rest), (std::vector<float>{0, 7.25f, 10.25f}));
    EXPECT_EQ(rest.glyphs()[0].glyph_id(), 42);
    EXPECT_FALSE(rest.glyph_array().is_shared());
    // Starting at the glyph count gives an empty remainder for a simple sequence. One with
    // placements stops there, as checked at the end, because it has no first glyph to rebase on.
    EXPECT_EQ(simple.remainder_from(5).size(), 0u);

    auto placed_records = left_to_right({10, 10.5f, 7.25f, 3, 4});
    // One glyph on another y forces placements for the whole sequence, so the remainder must
    // rebase stored values: x loses 20.5 and cluster starts 2, 3, 4 become 0, 1, 2, while y is
    // left alone.
    placed_records[3].y = -14;
    auto const placed = collected(placed_records).run.sequence;
    ASSERT_TRUE(placed.has_placements());
    auto const placed_rest = placed.remainder_from(2);
    ASSERT_TRUE(placed_rest.has_placements());
    EXPECT_EQ(xs_of(placed_rest), (std::vector<float>{0, 7.25f, 10.25f}));
    EXPECT_EQ(cluster_starts_of(placed_rest), (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(placed_rest.placements()[1].y, -14);
    EXPECT_EQ(placed_rest.y(), -12);

    // Right to left, cluster starts fall: those before the first glyph's
    // start become 0.
    auto const rtl = collected(records_of({{0, -12, 1, 10, 2, true}, {10, -12, 1, 10, 1, true}, {20, -12, 1, 10, 0, true}})).run.sequence;
    auto const rtl_rest = rtl.remainder_from(1);
    EXPECT_EQ(xs_of(rtl_rest), (std::vector<float>{0, 10}));
    EXPECT_EQ(cluster_starts_of(rtl_rest), (std::vector<uint64_t>{0, 0}));
    EXPECT_TRUE(rtl_rest.placements()[1].right_to_left());

    // Simple as a whole, but not from glyph 1 on: the positions are derived
    // and rebased.
    auto const wide = collected(left_to_right({-200000, 200000, 200000})).run.sequence;
    ASSERT_FALSE(wide.has_placements());
    auto const wide_rest = wide.remainder_from(1);
    ASSERT_TRUE(wide_rest.has_placements());
    EXPECT_EQ(xs_of(wide_rest), (std::vector<float>{0, 200000}));

    EXPECT_TRUE(PathTests::stops_with_panic([&] { (void)placed.remainder_from(5); }, "the remainder starts at a glyph of the run"));
    EXPECT_TRUE(PathTests::stops_with_panic([&] { (void)simple.remainder_from(6); }, "the glyph range lies within the sequence"));
}

TEST(GlyphRun, KeepRangeKeepsPositions)
{
    auto sequence = collected(left_to_right({10, 10.5f, 7.25f, 3, 4})).run.sequence;
    // The range is half-open and, unlike a remainder, is not rebased. The kept glyphs stay at 10
    // and 20.5, which a sum from 0 cannot give, so placements appear.
    sequence.keep_range(1, 3);
    ASSERT_TRUE(sequence.has_placements());
    EXPECT_EQ(xs_of(sequence), (std::vector<float>{10, 20.5f}));
    EXPECT_EQ(cluster_starts_of(sequence), (std::vector<uint64_t>{1, 2}));
    // An empty range at the very end is allowed and empties the sequence; after that even 0 to 1
    // is out of range. A reversed range such as 3 to 2 stops too.
    sequence.keep_range(2, 2);
    EXPECT_EQ(sequence.size(), 0u);
    EXPECT_TRUE(PathTests::stops_with_panic([&] { sequence.keep_range(0, 1); }, "the glyph range lies within the sequence"));
    auto five = collected(left_to_right({1, 2, 3, 4, 5})).run.sequence;
    EXPECT_TRUE(PathTests::stops_with_panic([&] { five.keep_range(3, 2); }, "the glyph range lies within the sequence"));
}

TEST(GlyphRun, AppendingNeedsTheExactEndAndAStillSimpleWhole)
{
    auto const head = collected(left_to_right({10, 10.5f})).run.sequence;
    auto const tail = collected(left_to_right({7.25f, 3})).run.sequence;
    float const end_of_head = 20.5f;

    struct Case {
        char const* name;
        GlyphSequence other;
        uint64_t cluster_offset;
        float x;
    };
    auto moved = tail;
    moved.move_vertically(1);
    // Each row breaks one condition of joining. The head ends at x 20.5 after 2 cluster units on
    // line -12, and x must match that end exactly, not roughly. In the last row 20.5 + 262123.5
    // reaches 262144, although the added glyph alone is below the limit.
    std::vector<Case> const refused = {
        {"x one unit in the last place beyond the end", tail, 2, std::nextafter(end_of_head, 100.f)},
        {"x one unit in the last place before the end", tail, 2, std::nextafter(end_of_head, 0.f)},
        {"another cluster offset", tail, 3, end_of_head},
        {"another line", moved, 2, end_of_head},
        {"placements", build_glyph_run(collected(left_to_right({1})), 3).sequence, 2, end_of_head},
        {"an advance of 0.1", collected(left_to_right({0.1f})).run.sequence, 2, end_of_head},
        {"a sum reaching 262144", collected(left_to_right({262144 - 20.5f})).run.sequence, 2, end_of_head},
    };
    for (auto const& test : refused) {
        auto sequence = head;
        AppendTotals totals;
        EXPECT_FALSE(sequence.try_append(totals, test.other, test.cluster_offset, test.x)) << test.name;
        // A refusal must leave no trace: the sequence still uses the head's block, and the totals
        // stay invalid so that a later call does not trust them.
        EXPECT_TRUE(sequence.glyph_array().is_same_block(head.glyph_array())) << test.name;
        EXPECT_FALSE(totals.valid) << test.name;
    }
    AppendTotals unused;
    auto placed_head = build_glyph_run(collected(left_to_right({10, 10.5f})), 1).sequence;
    EXPECT_FALSE(placed_head.try_append(unused, tail, 2, end_of_head));
    // Lines compare by bit pattern.
    auto negative_zero_line = collected(records_of({{0, -0.f, 1, 1, 0}})).run.sequence;
    auto const positive_zero_line = collected(records_of({{0, 0, 1, 1, 0}})).run.sequence;
    EXPECT_FALSE(negative_zero_line.try_append(unused, positive_zero_line, 1, 1));

    auto sequence = head;
    AppendTotals totals;
    // The totals after joining are 4 glyphs, width 20.5 + 10.25 = 30.75 and 2 + 2 = 4 cluster
    // units. The head still has 2 glyphs, so the append wrote to a block of its own.
    ASSERT_TRUE(sequence.try_append(totals, tail, 2, end_of_head));
    EXPECT_EQ(sequence.size(), 4u);
    EXPECT_FALSE(sequence.has_placements());
    EXPECT_EQ(xs_of(sequence), (std::vector<float>{0, 10, 20.5f, 27.75f}));
    EXPECT_TRUE(totals.valid);
    EXPECT_EQ(totals.glyph_count, 4u);
    EXPECT_EQ(totals.width, 30.75f);
    EXPECT_EQ(totals.cluster_total, 4u);
    EXPECT_TRUE(head.glyph_array().is_shared());
    EXPECT_EQ(head.size(), 2u);

    // The totals stand for the sequence as long as its glyph count matches:
    // they are not summed again.
    AppendTotals stale{true, 4, 31, 4};
    auto trusting = sequence;
    EXPECT_FALSE(trusting.try_append(stale, tail, 4, 30.75f));
    EXPECT_TRUE(trusting.try_append(stale, tail, 4, 31));

    // An empty sequence only fills the totals.
    auto unchanged = head;
    AppendTotals filled;
    EXPECT_TRUE(unchanged.try_append(filled, GlyphSequence(SharedArray<Glyph>(), {}, -12), 2, end_of_head));
    EXPECT_TRUE(unchanged.glyph_array().is_same_block(head.glyph_array()));
    EXPECT_EQ(filled.glyph_count, 2u);
    EXPECT_EQ(filled.width, end_of_head);

    auto doubled = head;
    AppendTotals own;
    // The sequence is its own source here, so growing it must not disturb the glyphs still to be
    // copied. The second pair lands at 20.5 and 30.5.
    EXPECT_TRUE(doubled.try_append(own, doubled, 2, end_of_head));
    EXPECT_EQ(xs_of(doubled), (std::vector<float>{0, 10, 20.5f, 30.5f}));
}

TEST(GlyphRun, SequenceEqualityComparesNumbersAndTextEqualityComparesBits)
{
    // A middle advance of 0 or -0 leaves the next glyph at x 10 either way. The sequences are
    // therefore equal as numbers, while their glyph words differ in one bit.
    auto const zero = collected(left_to_right({10, 0, 5}));
    auto const negative_zero = collected(left_to_right({10, -0.f, 5}));
    EXPECT_TRUE(GlyphSequence::equals(zero.run.sequence, negative_zero.run.sequence));
    EXPECT_FALSE(ShapedText::equals(zero, negative_zero));
    EXPECT_TRUE(ShapedText::equals(zero, collected(left_to_right({10, 0, 5}))));

    // Explicit placements at the derived positions are the same glyphs.
    auto materialised = zero.run.sequence;
    // Asking for mutable placements writes the derived positions out even if nothing is then
    // changed, so the storage differs and the glyphs do not.
    materialised.placements_mut();
    EXPECT_TRUE(materialised.has_placements());
    EXPECT_TRUE(GlyphSequence::equals(materialised, zero.run.sequence));

    auto const nan = collected(left_to_right({std::numeric_limits<float>::quiet_NaN()}));
    // Comparing an object with itself must still go through the numbers: a shortcut on equal
    // addresses or blocks would wrongly call NaN equal.
    EXPECT_FALSE(GlyphSequence::equals(nan.run.sequence, nan.run.sequence));
    EXPECT_TRUE(ShapedText::equals(nan, nan));
    EXPECT_TRUE(ShapedText::equals(nan, collected(left_to_right({std::numeric_limits<float>::quiet_NaN()}))));

    struct Case {
        char const* name;
        std::function<void(ShapedText&)> change;
    };
    // Every entry alters one part of the text. The width row works because the text was collected
    // with width 0, so -0 differs in its sign bit alone.
    std::vector<Case> const changes = {
        {"width", [](ShapedText& text) { text.run.width = -0.f; }},
        {"unsafe flag", [](ShapedText& text) { text.unsafe_to_reuse = 1; }},
        {"trailing units", [](ShapedText& text) { text.run.trailing_whitespace_units = 0; }},
        {"trailing width", [](ShapedText& text) { text.run.trailing_whitespace_width = 2; }},
        {"line", [](ShapedText& text) { text.run.sequence.move_vertically(1); }},
        {"last glyph", [](ShapedText& text) { text.run.sequence.pop(); }},
        {"a placement", [](ShapedText& text) { text.run.sequence.placements_mut()[1].x = 10.5f; }},
    };
    for (auto const& test : changes) {
        auto changed = zero;
        test.change(changed);
        EXPECT_FALSE(ShapedText::equals(zero, changed)) << test.name;
    }
}

TEST(GlyphRun, EditingARunNeverChangesTheBlockItShares)
{
    struct Case {
        char const* name;
        std::function<void(GlyphSequence&)> edit;
    };
    std::vector<Case> const edits = {
        {"placements_mut", [](GlyphSequence& sequence) { sequence.placements_mut()[0].x = 99; }},
        {"push_placed", [](GlyphSequence& sequence) { sequence.push_placed(Glyph(9, 1, true, 4), 50, 1, 3, true); }},
        {"keep_range", [](GlyphSequence& sequence) { sequence.keep_range(1, 2); }},
        {"move_vertically", [](GlyphSequence& sequence) { sequence.move_vertically(-3); }},
        {"pop", [](GlyphSequence& sequence) { sequence.pop(); }},
        {"reserve", [](GlyphSequence& sequence) { sequence.reserve(100); }},
        {"truncate", [](GlyphSequence& sequence) { sequence.truncate(1); }},
        {"try_append",
            [](GlyphSequence& sequence) {
                AppendTotals totals;
                auto const more = collected(left_to_right({2})).run.sequence;
                // 27.75 and 3 are the end and the cluster total of the simple run, so the append
                // really happens there. The run with placements refuses it, and its shared block
                // must survive that as well.
                sequence.try_append(totals, more, 3, 27.75f);
            }},
    };
    auto simple_records = left_to_right({10, 10.5f, 7.25f});
    auto placed_records = simple_records;
    // Moving the second glyph from x 10 to 11 makes this variant need placements, so the edits run
    // against both storage forms.
    placed_records[1].x += 1;
    for (auto const& records : {simple_records, placed_records}) {
        auto const shared = ShapedText::from_sequence(collected(records).run.sequence, 0, 27.75f, 0);
        for (auto const& test : edits) {
            // A fresh run is taken for every edit, so the edits do not build on one another and a
            // changed shared block points to the edit named in the message.
            auto run = GlyphRun::from_shared(shared, 0);
            test.edit(run.sequence);
            EXPECT_TRUE(same_records(records, shared->run.sequence.to_shaped_glyphs())) << test.name;
            EXPECT_TRUE(shared->run.sequence.glyph_array().is_shared()) << test.name;
        }
    }
}

TEST(GlyphRun, SequencesTurnSharedAndBack)
{
    GlyphSequence sequence;
    // Pushing glyphs builds an unshared block that can grow; into_shared then turns it into one
    // that copies can refer to.
    sequence.push_placed(Glyph(1, 1, true, 3), 0, 5, 0, false);
    sequence.push_placed(Glyph(2, 1, true, 3), 3, 5, 1, false);
    EXPECT_FALSE(sequence.glyph_array().is_shared());
    sequence.into_shared();
    auto copy = sequence;
    EXPECT_TRUE(copy.glyph_array().is_same_block(sequence.glyph_array()));
    // The push gives the copy a block of its own, so the original keeps 2 glyphs. Placements grow
    // together with the glyphs to 3.
    copy.push_placed(Glyph(3, 1, true, 3), 6, 5, 2, false);
    EXPECT_EQ(sequence.size(), 2u);
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy.placements().size(), 3u);

    auto const text = ShapedText::from_sequence(copy, 2, 9, 3);
    // A text made from a sequence is marked unsafe to reuse, whereas collecting takes that flag
    // from its caller.
    EXPECT_EQ(text->unsafe_to_reuse, 1);
    EXPECT_TRUE(text->run.sequence.glyph_array().is_shared());
    EXPECT_EQ(text->run.trailing_whitespace_units, 2u);
    EXPECT_TRUE(GlyphSequence::equals(text->run.sequence, copy));

    // Pushing enforces the same limit on cluster starts as collecting does, since both pack the
    // start beside the direction bit.
    EXPECT_TRUE(PathTests::stops_with_panic([&] { copy.push_placed(Glyph(4, 1, true, 3), 9, 5, 0x80000000u, false); },
        "assertion failed: cluster_start < PLACEMENT_IS_RTL_BIT"));
}
