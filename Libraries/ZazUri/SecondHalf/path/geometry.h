#pragma once

// The storage of every 2D path: verbs with parallel point and conic-weight
// arrays, a fill rule, the subpath start that the canvas-style operations
// keep, and a running flag telling whether every stored coordinate is finite.
// Consumers treat a record with a non-finite coordinate as empty.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/FFI/Path.h>
#include <ZazUri/SecondHalf/geometry/geometry.h>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>

namespace gfx::path {

using geometry::AffineTransform;
using geometry::PointF;
using geometry::RectF;

enum class PathVerb : std::uint8_t {
    Move = GFX_PATH_VERB_MOVE,
    Line = GFX_PATH_VERB_LINE,
    Quad = GFX_PATH_VERB_QUAD,
    Conic = GFX_PATH_VERB_CONIC,
    Cubic = GFX_PATH_VERB_CUBIC,
    Close = GFX_PATH_VERB_CLOSE,
};

constexpr std::uint8_t last_path_verb = GFX_PATH_VERB_CLOSE;

// How many points each verb takes from the point array.
inline constexpr std::array<std::uint8_t, last_path_verb + 1> verb_point_counts{1, 1, 2, 2, 3, 0};

constexpr std::size_t point_count_of(PathVerb verb) { return verb_point_counts[static_cast<std::uint8_t>(verb)]; }

enum class FillRule : std::uint32_t {
    NonZero = 0,
    EvenOdd = 1,
};

using PathView = GfxPathView;

struct VerbCounts {
    std::size_t points{0};
    std::size_t conics{0};
    // Where the last Move's point is among the counted points.
    std::size_t last_move_point{0};
};

// Counts what verbs, as bytes, take from the point and weight arrays. Nothing
// when they break the order every record keeps: Move first, known verbs
// only, and a Move after each Close.
std::optional<VerbCounts> count_verbs(std::span<std::uint8_t const> verbs);

// NaN and both infinities fail; the test is on the bits, so it holds under any
// floating-point optimisation.
constexpr bool is_finite(float value) { return (std::bit_cast<std::uint32_t>(value) & 0x7fffffffu) < 0x7f800000u; }
constexpr bool is_finite(PointF point) { return is_finite(point.x) && is_finite(point.y); }

// Zero, negative, infinite and NaN conic weights have no faithful form;
// positive subnormals do.
constexpr bool is_valid_conic_weight(float weight)
{
    auto const bits = std::bit_cast<std::uint32_t>(weight);
    return bits >= 1 && bits <= 0x7f7fffffu;
}

// One step of a walk over a path. The points are, by verb: Move {to};
// Line {from, to}; Quad and Conic {from, control, to}; Cubic {from, control 1,
// control 2, to}; Close {from, to}, where to is the subpath start.
struct Segment {
    PathVerb verb{PathVerb::Move};
    float weight{1};
    std::array<PointF, 4> points{};

    std::size_t point_count() const;
    std::span<PointF const> used_points() const { return {points.data(), point_count()}; }
    PointF end_point() const { return points[point_count() - 1]; }
    // Every point equals the first one; a NaN coordinate is never equal.
    bool is_degenerate() const;
};

class PathGeometry;

// Walks the verbs and yields one segment per step. A trailing Move yields
// nothing.
class SegmentIterator {
public:
    using value_type = Segment;
    using difference_type = std::ptrdiff_t;

    SegmentIterator() = default;
    explicit SegmentIterator(PathGeometry const&);

    Segment const& operator*() const { return m_segment; }
    Segment const* operator->() const { return &m_segment; }
    SegmentIterator& operator++()
    {
        advance();
        return *this;
    }
    void operator++(int) { advance(); }
    bool operator==(std::default_sentinel_t) const { return m_done; }

private:
    void advance();

    PathGeometry const* m_geometry{nullptr};
    std::size_t m_verb_index{0};
    std::size_t m_point_index{0};
    std::size_t m_weight_index{0};
    PointF m_current_point;
    PointF m_subpath_start;
    Segment m_segment;
    bool m_done{true};
};

class SegmentRange {
public:
    explicit SegmentRange(PathGeometry const& geometry)
        : m_geometry(geometry)
    {
    }
    SegmentIterator begin() const { return SegmentIterator(m_geometry); }
    std::default_sentinel_t end() const { return {}; }

private:
    PathGeometry const& m_geometry;
};

class PathGeometry {
public:
    PathGeometry() = default;

    // From arrays already checked to form a well-formed path (a mismatch is a
    // panic). The subpath start is the last Move's point.
    static PathGeometry from_parts(ak::Vector<PathVerb> verbs, ak::Vector<PointF> points, ak::Vector<float> weights, FillRule);
    // Nothing when the verbs break the order of count_verbs or the arrays'
    // sizes disagree with them.
    static std::optional<PathGeometry> try_from_parts(ak::Vector<PathVerb> verbs, ak::Vector<PointF> points, ak::Vector<float> weights, FillRule);

    std::span<PathVerb const> verbs() const { return m_verbs; }
    std::span<PointF const> points() const { return m_points; }
    std::span<float const> weights() const { return m_weights; }
    PointF subpath_start() const { return m_subpath_start; }
    bool has_subpath_start() const { return m_has_subpath_start; }
    FillRule fill_rule() const { return m_fill_rule; }
    void set_fill_rule(FillRule rule) { m_fill_rule = rule; }
    bool all_finite() const { return m_all_finite; }
    bool is_empty() const { return m_verbs.empty(); }

    // The builder. Drawing on an empty record starts at (0, 0); drawing after
    // a Close starts a new subpath at the last Move's point.
    void move_to(float x, float y);
    void line_to(float x, float y);
    void quad_to(float cx, float cy, float x, float y);
    // A weight of exactly 1 is a Quad.
    void conic_to(float cx, float cy, float x, float y, float weight);
    void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void close();
    // An elliptic arc from the last point in endpoint form, as conics of at
    // most 120° each; the rotation is in radians. Non-finite input adds
    // nothing, a degenerate arc a Line.
    void arc_to(bool large_arc, bool sweep, float x, float y, float radius_x, float radius_y, float rotation);

    // A non-finite or empty other adds nothing, but its subpath start is
    // still taken over. The fill rule is kept.
    void append(PathGeometry const& other);
    // Appends the view's verbs and weights and its points mapped through the
    // transform; the subpath start and the fill rule are kept.
    void append_transformed(PathView const&, AffineTransform const&);
    PathGeometry transformed(AffineTransform const&) const;
    void transform(AffineTransform const&);
    // The last Move's point becomes the subpath start, as in a record made
    // from parts; a record without verbs has none.
    void start_subpath_at_last_move();

    // The box of every point but a trailing Move's; (0, 0, 0, 0) when empty
    // or not finite.
    RectF bounds() const;
    PathView view() const;
    void clear();
    SegmentRange segments() const { return SegmentRange(*this); }

    // Fill rule, verbs, and the bits of every point and weight.
    bool operator==(PathGeometry const&) const;

    // Drawing in the manner of a 2D canvas: each operation first makes sure
    // there is a subpath, started at the subpath start this record keeps, and
    // a closed path ends in a Move to its start.
    void canvas_move_to(float x, float y);
    void canvas_line_to(float x, float y);
    void canvas_quad_to(float cx, float cy, float x, float y);
    void canvas_cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void canvas_close();
    void canvas_elliptic_arc_to(bool large_arc, bool sweep, float x, float y, float radius_x, float radius_y, float rotation);
    void canvas_arc_to(bool large_arc, bool sweep, float x, float y, float radius);

private:
    void start_at_current_point();
    void ensure_subpath(PointF);
    // Every builder step stores its points here; kept in the header so that
    // it inlines into them.
    void push_point(PointF point)
    {
        m_points.push_back(point);
        m_all_finite = m_all_finite && is_finite(point);
    }
    void pop_point();
    void remove_trailing_move();
    bool ends_with(PathVerb verb) const { return !m_verbs.empty() && m_verbs.back() == verb; }
    void recompute_all_finite();

    ak::Vector<PathVerb> m_verbs;
    ak::Vector<PointF> m_points;
    ak::Vector<float> m_weights;
    PointF m_subpath_start;
    FillRule m_fill_rule{FillRule::NonZero};
    bool m_all_finite{true};
    bool m_has_subpath_start{false};
    // Where the last Move's point is in the point array, kept so that drawing
    // after a Close need not walk the verbs.
    std::size_t m_last_move_point{0};
};

}
