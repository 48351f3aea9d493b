/*
 * Packs the shaper's glyph records into compact sequences, edits and joins those sequences, and
 * unpacks them into records again for the calls that measure ink. A sequence is either simple,
 * with x and cluster start summed from its glyphs, or carries explicit placements. sequence_of
 * makes that choice when a shaping result arrives, PositionIterator hides it from readers, and
 * placements_mut turns a simple sequence into an explicit one before an edit the advances could
 * not express. Code that changes an explicit sequence has to keep the glyph and placement arrays
 * in step.
 */
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <ZazUri/SecondHalf/font/font.h>
#include <ZazUri/SecondHalf/text/text_layout.h>
#include <algorithm>
#include <bit>
#include <cmath>

namespace gfx::text_layout {

namespace {

    // Beyond this a float sum of 64ths can no longer hold every 64th, so
    // positions worked out from the advances would drift from the shaper's.
    constexpr float simple_advance_sum_limit = 262144;

    // Follows the advances of a sequence that may go without placements:
    // each a whole number of 64ths, their running sum below the limit.
    class SimpleRunRule {
    public:
        // A start other than 0 lets try_append carry on from the width already reached, so that
        // the limit applies to the joined sequence and not just to the added part.
        explicit SimpleRunRule(float start = 0)
            : m_sum(start)
        {
        }

        // False once the advance breaks the rule (a NaN does).
        bool take(float advance)
        {
            // 7.515625 gives 481 and passes, 7.51 gives about 480.64 and fails. The comparison is
            // negated so that a NaN fails too; an infinity passes here and is stopped by the limit
            // below.
            float const in_64ths = advance * 64;
            if (!(in_64ths == std::trunc(in_64ths)))
                return false;
            m_sum += advance;
            // 262144 times 64 is 2^24, up to which a float holds every whole number. The absolute
            // value is taken because negative advances can run the sum the other way. The sum has
            // already moved when this fails, so a rule that returned false is not to be used
            // further.
            return std::fabs(m_sum) < simple_advance_sum_limit;
        }

        float sum() const { return m_sum; }

    private:
        float m_sum;
    };

    // Looks at the advances alone, summed from 0, and stops at the first that fails. An empty span
    // passes.
    bool is_simple_run(std::span<Glyph const> glyphs)
    {
        SimpleRunRule rule;
        return std::all_of(glyphs.begin(), glyphs.end(), [&](Glyph glyph) { return rule.take(glyph.advance()); });
    }

    // An empty range is allowed, also one at the very end where start and end both equal size.
    void check_glyph_range(std::size_t start, std::size_t end, std::size_t size)
    {
        if (start > end || end > size)
            ak::panic("the glyph range lies within the sequence");
    }

    // Compares positions as the iterator reports them, so a simple sequence can equal one that
    // spells out the same positions. The callers differ only in float_equal: by number for
    // sequences, by bit pattern for shaped texts.
    template<typename FloatEqual>
    bool same_glyphs(GlyphSequence const& a, GlyphSequence const& b, FloatEqual float_equal)
    {
        if (a.size() != b.size())
            return false;
        auto left = a.positions().begin();
        auto right = b.positions().begin();
        for (; left != std::default_sentinel && right != std::default_sentinel; ++left, ++right) {
            auto const [glyph_a, position_a] = *left;
            auto const [glyph_b, position_b] = *right;
            if (glyph_a.glyph_id() != glyph_b.glyph_id() || !float_equal(glyph_a.advance(), glyph_b.advance())
                || glyph_a.cluster_bits() != glyph_b.cluster_bits() || !float_equal(position_a.x, position_b.x)
                || !float_equal(position_a.y, position_b.y) || position_a.cluster_start != position_b.cluster_start
                || position_a.right_to_left != position_b.right_to_left)
                return false;
        }
        // Equal glyph counts do not settle this: a sequence with fewer placements than glyphs ends
        // its iteration early.
        return (left == std::default_sentinel) == (right == std::default_sentinel);
    }

    GlyphSequence sequence_of(std::span<ShapedGlyph const> records)
    {
        if (records.empty())
            return GlyphSequence(SharedArray<Glyph>::shared_filled(0, [](std::span<Glyph>) {}), {}, 0);

        // The shaper's own positions are kept only when the advances would
        // not give them back bit for bit.
        float const y = records.front().y;
        bool simple = true;
        SimpleRunRule rule;
        std::uint64_t cluster_start = 0;
        auto glyphs = SharedArray<Glyph>::shared_filled(records.size(), [&](std::span<Glyph> out) {
            for (std::size_t index = 0; index < records.size(); ++index) {
                auto const& record = records[index];
                out[index] = Glyph(record.glyph_id, record.cluster_length, record.visible != 0, record.advance);
                // The sum is read before take adds this glyph's advance, so it is where the
                // previous glyphs end. Advances 8 and 7.5 need records at exactly 0 and 8; a
                // second record at 8.25 makes the whole sequence keep placements. Once simple is
                // false the chain stops at its first test and the rule is not asked again.
                simple = simple && record.right_to_left == 0 && same_bits(record.x, rule.sum()) && same_bits(record.y, y)
                    && record.cluster_start == cluster_start && rule.take(record.advance);
                // Adds the length as packed, not as reported. A cluster of 40000 units is stored
                // as 32767, so a following record that starts at 40000 no longer matches and the
                // true starts are kept in placements.
                cluster_start += out[index].cluster_length();
            }
        });
        if (simple)
            return GlyphSequence(std::move(glyphs), {}, y);
        auto placements = SharedArray<Placement>::shared_filled(records.size(), [&](std::span<Placement> out) {
            for (std::size_t index = 0; index < records.size(); ++index) {
                auto const& record = records[index];
                out[index] = Placement(record.x, record.y, record.cluster_start, record.right_to_left != 0);
            }
        });
        return GlyphSequence(std::move(glyphs), std::move(placements), y);
    }

    geometry::RectF rect_of(GfxRect rect) { return {rect.x, rect.y, rect.width, rect.height}; }

}

// The length is capped before the shift so that it cannot spill into the visible flag. Glyph 36,
// length 1, visible, advance 8 packs to 0x8001002441000000.
Glyph::Glyph(std::uint32_t glyph_id, std::uint64_t cluster_length, bool visible, float advance)
    : m_bits(std::bit_cast<std::uint32_t>(advance) | static_cast<std::uint64_t>(glyph_id & 0xFFFF) << 32
        | std::min(cluster_length, max_cluster_length) << 48 | static_cast<std::uint64_t>(visible) << 63)
{
}

Placement::Placement(float x, float y, std::uint64_t cluster_start, bool right_to_left)
    : x(x)
    , y(y)
{
    // Tested on the 64-bit value, before the cast below could cut off high bits. A start that
    // reached the top bit would read back as a right-to-left flag.
    if (cluster_start >= PLACEMENT_IS_RTL_BIT)
        ak::panic("assertion failed: cluster_start < PLACEMENT_IS_RTL_BIT");
    m_cluster_word = static_cast<std::uint32_t>(cluster_start) | (right_to_left ? PLACEMENT_IS_RTL_BIT : 0);
}

// Keeps bare pointers into the sequence's arrays, so the sequence must outlive the iterator and
// its arrays must not be changed while it runs.
GlyphSequence::PositionIterator::PositionIterator(GlyphSequence const& sequence)
    : m_glyph(sequence.m_glyphs.span().data())
    , m_remaining(sequence.size())
    , m_y(sequence.m_y)
{
    if (sequence.m_placements) {
        m_placement = sequence.m_placements->span().data();
        m_remaining = std::min(m_remaining, sequence.m_placements->size());
    }
}

PlacedGlyph GlyphSequence::PositionIterator::operator*() const
{
    if (m_placement)
        return {*m_glyph, {m_placement->x, m_placement->y, m_placement->cluster_start(), m_placement->right_to_left()}};
    return {*m_glyph, {m_derived_x, m_y, m_derived_cluster_start, false}};
}

GlyphSequence::PositionIterator& GlyphSequence::PositionIterator::operator++()
{
    if (m_placement) {
        ++m_placement;
    } else {
        // Uses the glyph being left, so this has to come before m_glyph moves on. Advances 8, 7.5
        // and 6 with one unit each give x 0, 8 and 15.5 and cluster starts 0, 1 and 2.
        m_derived_x += m_glyph->advance();
        m_derived_cluster_start += m_glyph->cluster_length();
    }
    ++m_glyph;
    --m_remaining;
    return *this;
}

std::span<Placement> GlyphSequence::placements_mut()
{
    if (!m_placements) {
        // Filled on the side and stored only when complete: once m_placements is set, positions()
        // reads from it instead of deriving.
        SharedArray<Placement> derived;
        derived.reserve(size());
        for (auto const [glyph, position] : positions())
            derived.push(Placement(position.x, position.y, position.cluster_start, position.right_to_left));
        m_placements = std::move(derived);
    }
    return m_placements->make_mut();
}

void GlyphSequence::push_placed(Glyph glyph, float x, float y, std::uint64_t cluster_start, bool right_to_left)
{
    // Built first, so that a cluster start that does not fit stops the process before either array
    // has changed.
    Placement const placement(x, y, cluster_start, right_to_left);
    // Must run before the glyph is pushed. It derives one placement for each glyph present, and
    // the new glyph would otherwise get a derived placement besides its own.
    placements_mut();
    m_placements->push(placement);
    m_glyphs.push(glyph);
}

void GlyphSequence::keep_range(std::size_t start, std::size_t end)
{
    check_glyph_range(start, end, size());
    // Derived positions count from the first glyph kept, so dropping glyphs in front would move
    // the rest. With advances of 8, keeping 1 to 3 has to leave the first kept glyph at x 8, not
    // 0.
    placements_mut();
    m_glyphs.keep_range(start, end);
    // There may be fewer placements than glyphs, so the range is cut to what exists.
    std::size_t const placements_end = std::min(end, m_placements->size());
    m_placements->keep_range(std::min(start, placements_end), placements_end);
}

GlyphSequence GlyphSequence::remainder_from(std::size_t index) const
{
    check_glyph_range(index, size(), size());
    auto glyphs = SharedArray<Glyph>::owned_copy_of(m_glyphs.span().subspan(index));
    // The advances are checked again because leaving out a negative one can lift the sum: -1000
    // then 262144 stays below the limit, 262144 alone does not. When they pass, deriving from 0
    // already puts the first glyph at x 0 and cluster start 0.
    if (!m_placements && is_simple_run(glyphs.span()))
        return GlyphSequence(std::move(glyphs), {}, m_y);

    auto position = positions().begin();
    for (std::size_t skipped = 0; skipped < index && position != std::default_sentinel; ++skipped)
        ++position;
    // With placements there must be a glyph to measure from, so an index equal to the size ends
    // here. A simple sequence has returned an empty remainder above.
    if (position == std::default_sentinel)
        ak::panic("the remainder starts at a glyph of the run");
    GlyphPosition const origin = (*position).position;
    SharedArray<Placement> placements;
    placements.reserve(glyphs.size());
    for (; position != std::default_sentinel; ++position) {
        auto const [x, y, cluster_start, right_to_left] = (*position).position;
        // Cluster starts can run backwards, as in right-to-left text. With an origin of 5, a start
        // of 3 becomes 0 instead of wrapping to a huge number that Placement would refuse.
        std::uint64_t const rebased_cluster_start = cluster_start > origin.cluster_start ? cluster_start - origin.cluster_start : 0;
        placements.push(Placement(x - origin.x, y, rebased_cluster_start, right_to_left));
    }
    return GlyphSequence(std::move(glyphs), std::move(placements), m_y);
}

// All glyphs move by the same amount, so a simple sequence stays simple and only its line changes.
void GlyphSequence::move_vertically(float dy)
{
    m_y += dy;
    if (!m_placements)
        return;
    for (auto& placement : m_placements->make_mut())
        placement.y += dy;
}

bool GlyphSequence::try_append(AppendTotals& totals, GlyphSequence const& other, std::uint64_t expected_cluster_offset, float expected_x)
{
    if (m_placements || other.m_placements || !same_bits(m_y, other.m_y))
        return false;
    float width = 0;
    std::uint64_t cluster_total = 0;
    // Only the glyph count ties the totals to this sequence, so totals gathered for one sequence
    // must not be passed in with another.
    if (totals.valid && totals.glyph_count == size()) {
        width = totals.width;
        cluster_total = totals.cluster_total;
    } else {
        for (auto const glyph : glyphs()) {
            width += glyph.advance();
            cluster_total += glyph.cluster_length();
        }
    }
    if (!same_bits(width, expected_x) || cluster_total != expected_cluster_offset)
        return false;

    // Everything that can fail is done before the glyphs are appended, which is what leaves the
    // sequence and the totals untouched on false.
    SimpleRunRule rule(width);
    std::uint64_t other_cluster_total = 0;
    for (auto const glyph : other.glyphs()) {
        if (!rule.take(glyph.advance()))
            return false;
        other_cluster_total += glyph.cluster_length();
    }
    // Appending a sequence to itself would read from the array that is being grown, so the glyphs
    // are copied out first.
    if (&other == this) {
        auto const copy = SharedArray<Glyph>::owned_copy_of(glyphs());
        m_glyphs.append(copy.span());
    } else {
        m_glyphs.append(other.glyphs());
    }
    // size() already counts the appended glyphs here, so the next call finds a matching count and
    // skips the summing loop.
    totals = {true, size(), rule.sum(), expected_cluster_offset + other_cluster_total};
    return true;
}

// Removing from the end leaves the earlier positions as they were, so unlike keep_range this needs
// no placements for a simple sequence.
void GlyphSequence::pop()
{
    m_glyphs.pop();
    if (m_placements)
        m_placements->pop();
}

void GlyphSequence::reserve(std::size_t additional)
{
    m_glyphs.reserve(additional);
    if (m_placements)
        m_placements->reserve(additional);
}

void GlyphSequence::truncate(std::size_t length)
{
    m_glyphs.truncate(length);
    if (m_placements)
        m_placements->truncate(length);
}

void GlyphSequence::into_shared()
{
    m_glyphs.into_shared();
    if (m_placements)
        m_placements->into_shared();
}

// By number, 0 equals -0 and a NaN differs from itself, so a sequence holding a NaN is not equal
// even to itself.
bool GlyphSequence::equals(GlyphSequence const& a, GlyphSequence const& b)
{
    return same_glyphs(a, b, [](float x, float y) { return x == y; });
}

// Works for both kinds of sequence, as positions come from the iterator. What packing cut off does
// not come back: a cluster of 40000 units is reported as 32767.
ak::Vector<ShapedGlyph> GlyphSequence::to_shaped_glyphs() const
{
    ak::Vector<ShapedGlyph> records;
    records.reserve(size());
    for (auto const [glyph, position] : positions()) {
        ShapedGlyph record{};
        record.x = position.x;
        record.y = position.y;
        record.cluster_length = glyph.cluster_length();
        record.advance = glyph.advance();
        record.glyph_id = glyph.glyph_id();
        record.cluster_start = static_cast<std::uint32_t>(position.cluster_start);
        record.visible = glyph.visible();
        record.right_to_left = position.right_to_left;
        records.push_back(record);
    }
    return records;
}

GlyphRun GlyphRun::from_shared(Shared<ShapedText> const& text, float x)
{
    return build_glyph_run(*text, x);
}

Shared<ShapedText> ShapedText::from_sequence(GlyphSequence sequence, std::uint64_t trailing_whitespace_units, float width, float trailing_whitespace_width)
{
    sequence.into_shared();
    return Shared<ShapedText>::make(ShapedText{{std::move(sequence), trailing_whitespace_units, width, trailing_whitespace_width}, 1});
}

bool ShapedText::equals(ShapedText const& a, ShapedText const& b)
{
    // Agrees with the full comparison, since by bit pattern a NaN matches itself too. The glyph
    // walk, the costly part, comes last below.
    if (&a == &b)
        return true;
    return same_bits(a.run.width, b.run.width) && a.unsafe_to_reuse == b.unsafe_to_reuse
        && a.run.trailing_whitespace_units == b.run.trailing_whitespace_units
        && same_bits(a.run.trailing_whitespace_width, b.run.trailing_whitespace_width)
        && same_glyphs(a.run.sequence, b.run.sequence, same_bits);
}

// The records are copied into the sequence's own arrays before this returns, so the caller may
// reuse its buffer afterwards.
void collect_shaped_text(void* context, ShapedGlyph const* glyphs, std::uint64_t glyph_count, std::uint64_t trailing_whitespace_units,
    std::uint8_t unsafe_to_reuse, float width, float trailing_whitespace_width)
{
    // Called from the other half, which a panic must not unwind into.
    ak::guard_entry_point([&] {
        auto const records = ak::slice_from_raw_parts(glyphs, glyph_count);
        static_cast<ShapedTextSlot*>(context)->emplace(
            ShapedText{{sequence_of(records), trailing_whitespace_units, width, trailing_whitespace_width}, unsafe_to_reuse});
    });
}

GlyphRun build_glyph_run(ShapedText const& text, float x)
{
    GlyphRun run = text.run;
    if (x == 0)
        return run;
    // run is a copy, so the placements changed here are its own and the shaped text stays as it
    // was. At x 10, advances 8 and 7.5 give glyphs at 10 and 18; the run's width does not change.
    for (auto& placement : run.sequence.placements_mut())
        placement.x += x;
    return run;
}

geometry::RectF glyph_run_bounds(font::FontHandle const& font, GlyphSequence const& sequence, float scale)
{
    auto const records = sequence.to_shaped_glyphs();
    // Zeroed, so that a call that writes nothing yields an empty rectangle at the origin.
    GfxRect rect{};
    gfx_glyph_run_bounds(font.raw_font(), records.data(), records.size(), &rect, scale);
    return rect_of(rect);
}

geometry::RectF glyph_run_bounds_synthetic(font::FontHandle const& font, GlyphSequence const& sequence, float scale)
{
    auto const records = sequence.to_shaped_glyphs();
    GfxRect rect{};
    gfx_glyph_run_bounds_synthetic(font.raw_font(), records.data(), records.size(), &rect, scale);
    return rect_of(rect);
}

ak::Vector<float> glyph_run_band_intervals(font::FontHandle const& font, GlyphSequence const& sequence, float scale, float top, float bottom)
{
    auto const records = sequence.to_shaped_glyphs();
    ak::Vector<float> ends;
    // The lambda captures nothing and reaches the vector through the context pointer. Values are
    // stored flat in the order they arrive, two for each glyph reported.
    gfx_glyph_run_band_intervals(
        font.raw_font(), records.data(), records.size(), &ends,
        [](void* context, float value) {
            // Called from the other half, which a panic must not unwind into.
            ak::guard_entry_point([&] { static_cast<ak::Vector<float>*>(context)->push_back(value); });
        },
        scale, top, bottom);
    return ends;
}

}
