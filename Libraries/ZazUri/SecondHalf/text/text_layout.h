#pragma once

// Shaped text as this half keeps it: one 64-bit word per glyph, and explicit
// positions only where the advances cannot tell them. A sequence whose
// glyphs sit one after another on one line, left to right, with advances in
// whole 64ths, is simple and stores no positions at all; most words of most
// scripts are.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/SecondHalf/font/font.h>
#include <ZazUri/SecondHalf/geometry/geometry.h>
#include <ZazUri/SecondHalf/shared.h>
#include <ZazUri/SecondHalf/shared_array.h>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>

namespace gfx::text_layout {

// Float equality that tells -0 from 0 and finds a NaN equal to itself, as
// cached results are compared.
inline bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Bits 0-31 the advance as a float, 32-47 the glyph id, 48-62 the cluster's
// length in code units (0 for the second and later glyphs of a cluster), 63
// whether the glyph is visible.
class Glyph {
public:
    static constexpr std::uint64_t max_cluster_length = 0x7FFF;

    Glyph() = default;
    // Longer clusters are kept as the longest length that fits; glyph ids
    // keep their low 16 bits, all that a font can number.
    Glyph(std::uint32_t glyph_id, std::uint64_t cluster_length, bool visible, float advance);

    float advance() const { return std::bit_cast<float>(static_cast<std::uint32_t>(m_bits)); }
    std::uint16_t glyph_id() const { return static_cast<std::uint16_t>(m_bits >> 32); }
    std::uint16_t cluster_length() const { return static_cast<std::uint16_t>(m_bits >> 48) & max_cluster_length; }
    bool visible() const { return m_bits >> 63; }
    // The cluster length and the visible flag together.
    std::uint16_t cluster_bits() const { return static_cast<std::uint16_t>(m_bits >> 48); }
    std::uint64_t bits() const { return m_bits; }

private:
    std::uint64_t m_bits{0};
};

// The cluster start shares a word with the direction flag in its top bit.
inline constexpr std::uint32_t PLACEMENT_IS_RTL_BIT = 0x80000000u;

struct Placement {
    Placement() = default;
    // A cluster start from PLACEMENT_IS_RTL_BIT on cannot be stored and stops
    // the process.
    Placement(float x, float y, std::uint64_t cluster_start, bool right_to_left);

    std::uint32_t cluster_start() const { return m_cluster_word & ~PLACEMENT_IS_RTL_BIT; }
    bool right_to_left() const { return m_cluster_word & PLACEMENT_IS_RTL_BIT; }

    float x{0};
    float y{0};

private:
    std::uint32_t m_cluster_word{0};
};

static_assert(sizeof(Glyph) == 8 && sizeof(Placement) == 12);

// Where a glyph is, explicit or worked out from the glyphs before it.
struct GlyphPosition {
    float x{0};
    float y{0};
    std::uint64_t cluster_start{0};
    bool right_to_left{false};
};

struct PlacedGlyph {
    Glyph glyph;
    GlyphPosition position;
};

// What try_append keeps between calls so that a sequence grown run by run is
// not summed again each time.
struct AppendTotals {
    bool valid{false};
    std::uint64_t glyph_count{0};
    float width{0};
    std::uint64_t cluster_total{0};
};

class GlyphSequence {
public:
    class PositionIterator;
    class Positions;

    GlyphSequence() = default;
    GlyphSequence(SharedArray<Glyph> glyphs, std::optional<SharedArray<Placement>> placements, float y)
        : m_glyphs(std::move(glyphs))
        , m_placements(std::move(placements))
        , m_y(y)
    {
    }

    std::span<Glyph const> glyphs() const { return m_glyphs.span(); }
    std::size_t size() const { return m_glyphs.size(); }
    bool has_placements() const { return m_placements.has_value(); }
    // Empty for a simple sequence.
    std::span<Placement const> placements() const { return m_placements ? m_placements->span() : std::span<Placement const>{}; }
    // The line of every glyph of a simple sequence.
    float y() const { return m_y; }
    SharedArray<Glyph> const& glyph_array() const { return m_glyphs; }

    // Every glyph with its position; with explicit placements, as far as
    // both arrays go.
    Positions positions() const;

    // The placements, made explicit and owned first.
    std::span<Placement> placements_mut();
    void push_placed(Glyph, float x, float y, std::uint64_t cluster_start, bool right_to_left);
    // Keeps glyphs start to end - 1 where they were; a range outside the
    // sequence stops the process.
    void keep_range(std::size_t start, std::size_t end);
    // Glyphs from index on, moved so that the first one is at x 0 and cluster
    // start 0.
    GlyphSequence remainder_from(std::size_t index) const;
    void move_vertically(float dy);
    // Appends another simple sequence on the same line when this one ends
    // exactly at expected_x and expected_cluster_offset and the whole stays
    // simple; false, and nothing changes, otherwise.
    bool try_append(AppendTotals&, GlyphSequence const& other, std::uint64_t expected_cluster_offset, float expected_x);
    void pop();
    void reserve(std::size_t additional);
    void truncate(std::size_t length);
    void into_shared();

    // Glyph by glyph, with positions; floats compare as numbers.
    static bool equals(GlyphSequence const&, GlyphSequence const&);

    ak::Vector<ShapedGlyph> to_shaped_glyphs() const;

private:
    SharedArray<Glyph> m_glyphs;
    std::optional<SharedArray<Placement>> m_placements;
    float m_y{0};
};

class GlyphSequence::PositionIterator {
public:
    using value_type = PlacedGlyph;
    using difference_type = std::ptrdiff_t;

    PositionIterator() = default;
    explicit PositionIterator(GlyphSequence const&);

    PlacedGlyph operator*() const;
    PositionIterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return m_remaining == 0; }

private:
    Glyph const* m_glyph{nullptr};
    Placement const* m_placement{nullptr};
    std::size_t m_remaining{0};
    // Of the glyph at hand when there are no placements.
    float m_derived_x{0};
    float m_y{0};
    std::uint64_t m_derived_cluster_start{0};
};

class GlyphSequence::Positions {
public:
    explicit Positions(GlyphSequence const& sequence)
        : m_sequence(&sequence)
    {
    }
    PositionIterator begin() const { return PositionIterator(*m_sequence); }
    std::default_sentinel_t end() const { return {}; }

private:
    GlyphSequence const* m_sequence;
};

inline GlyphSequence::Positions GlyphSequence::positions() const { return Positions(*this); }

struct ShapedText;

// A shaped line piece with what the shaper reported about it.
struct GlyphRun {
    GlyphSequence sequence;
    std::uint64_t trailing_whitespace_units{0};
    float width{0};
    float trailing_whitespace_width{0};

    // The run of shaped text at x; see build_glyph_run.
    static GlyphRun from_shared(Shared<ShapedText> const&, float x);
};

// One shaping result, immutable once made and shared by counted reference.
struct ShapedText {
    GlyphRun run;
    // The text cannot be cut at a cluster boundary and shaped in parts with
    // the same result.
    std::uint8_t unsafe_to_reuse{0};

    // Turns the sequence's arrays into shared ones; the flag is 1, since
    // nothing is known about how the sequence was made.
    static Shared<ShapedText> from_sequence(GlyphSequence, std::uint64_t trailing_whitespace_units, float width, float trailing_whitespace_width);

    // Every float by its bit pattern; the same block is equal to itself.
    static bool equals(ShapedText const&, ShapedText const&);
};

// A sequence with the font it was shaped with: what glyph runs are turned
// into outlines from.
struct GlyphSequenceWithFont {
    GlyphSequence sequence;
    font::FontHandle font;
};

// Nothing until a shaping call has emitted into it.
using ShapedTextSlot = std::optional<ShapedText>;

// The emit callback of gfx_shape_text; its context is a ShapedTextSlot,
// whose value it replaces.
void collect_shaped_text(void* context, ShapedGlyph const* glyphs, std::uint64_t glyph_count, std::uint64_t trailing_whitespace_units,
    std::uint8_t unsafe_to_reuse, float width, float trailing_whitespace_width);

// Shares the shaped text's arrays; at any x other than 0 the run gets
// placements moved by x.
GlyphRun build_glyph_run(ShapedText const&, float x);

geometry::RectF glyph_run_bounds(font::FontHandle const&, GlyphSequence const&, float scale);
geometry::RectF glyph_run_bounds_synthetic(font::FontHandle const&, GlyphSequence const&, float scale);
// For each visible glyph whose ink meets the band from top to bottom (scaled
// run space, y down), the left and then the right end of that ink.
ak::Vector<float> glyph_run_band_intervals(font::FontHandle const&, GlyphSequence const&, float scale, float top, float bottom);

}
