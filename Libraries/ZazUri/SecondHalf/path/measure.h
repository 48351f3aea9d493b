#pragma once

// Curves in double precision, shared by stroking, measuring and hit testing:
// points and tangents at a parameter, one subdivision rule, and arc lengths
// of contours. Results handed out are single precision, like the paths.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/SecondHalf/path/geometry.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace gfx::path {

struct PointD {
    double x{0};
    double y{0};

    static PointD from(PointF point) { return {point.x, point.y}; }
    PointF narrowed() const { return {static_cast<float>(x), static_cast<float>(y)}; }

    PointD operator+(PointD other) const { return {x + other.x, y + other.y}; }
    PointD operator-(PointD other) const { return {x - other.x, y - other.y}; }
    PointD operator-() const { return {-x, -y}; }
    PointD operator*(double factor) const { return {x * factor, y * factor}; }
    bool operator==(PointD const&) const = default;

    bool is_zero() const { return x == 0 && y == 0; }
    double length() const;
    // The direction of a vector whose length is finite and not zero.
    PointD normalized() const;
    double cross(PointD other) const { return x * other.y - y * other.x; }
    double dot(PointD other) const { return x * other.x + y * other.y; }
};

inline PointD operator*(double factor, PointD point) { return point * factor; }

// Curves are never cut into more pieces than this.
constexpr unsigned max_subdivision_count = 4096;

// A drawing segment widened to double precision; a Close is the Line back to
// the subpath start.
struct CurveSegment {
    enum class Kind : std::uint8_t {
        Line,
        Quad,
        Conic,
        Cubic,
    };

    Kind kind{Kind::Line};
    double weight{1};
    std::array<PointD, 4> points{};

    // Nothing for a Move.
    static std::optional<CurveSegment> from(Segment const&);
    static CurveSegment line(PointD from, PointD to) { return {Kind::Line, 1, {from, to}}; }

    std::size_t point_count() const;
    std::span<PointD const> used_points() const { return {points.data(), point_count()}; }
    PointD start_point() const { return points[0]; }
    PointD end_point() const { return points[point_count() - 1]; }

    PointD point_at(double t) const;
    PointD derivative_at(double t) const;
    // The derivative when it has a length; where it vanishes, the first chord
    // to a distinct control point, from the start for t ≤ 0.5 and towards the
    // end otherwise. Nothing when all points coincide. Not normalised.
    std::optional<PointD> tangent_at(double t) const;
    // ceil(sqrt(8·d)) pieces for the curve's second difference d, in
    // 1 … max_subdivision_count; a Line is one piece.
    unsigned subdivision_count() const;
};

// The length of a contour up to t1 of one of its segments.
struct LengthEntry {
    std::uint64_t segment_index{0};
    double t0{0};
    double t1{0};
    double cumulative{0};
};

struct PositionAndTangent {
    PointF position;
    // A unit vector, or (0, 0) where the curve has no direction.
    PointF tangent;
};

// The arc lengths of one contour, piece by piece, so that a distance along it
// finds its segment and parameter by a binary search.
class ContourMeasure {
public:
    // Lines are measured as chords, curves by 5-point Gauss–Legendre
    // quadrature of |derivative| over `count` equal parameter pieces. Pieces of
    // no length add no entry; the segment is kept either way.
    void add_segment(CurveSegment const&, unsigned count);
    void add_segment(CurveSegment const& segment) { add_segment(segment, segment.subdivision_count()); }

    bool has_length() const { return !m_entries.empty(); }
    double length() const { return m_entries.empty() ? 0 : m_entries.back().cumulative; }
    std::span<CurveSegment const> segments() const { return m_segments; }
    std::span<LengthEntry const> entries() const { return m_entries; }

    // The distance is clamped to the contour. Needs has_length().
    PositionAndTangent position_at(double distance) const;

private:
    ak::Vector<CurveSegment> m_segments;
    ak::Vector<LengthEntry> m_entries;
};

// The contours of a path, one after another: each Move that follows some
// length starts the next; segments before the first length of a subpath are
// dropped with it. A path that is not all finite has none.
class Contours {
public:
    explicit Contours(PathGeometry const&);
    std::optional<ContourMeasure> next();

private:
    SegmentIterator m_segments;
};

struct DistanceSample {
    float x{0};
    float y{0};
    float distance{0};
    float tangent_x{0};
    float tangent_y{0};
};

namespace measure {

    // The sum of the contours' lengths, each rounded to single precision.
    float total_length(PathGeometry const&);
    // Negative distances are 0; beyond the last contour the answer is its end.
    // A path without length answers with its first point and no direction; a
    // path without verbs or not all finite with nothing.
    std::optional<PositionAndTangent> position_at_distance(PathGeometry const&, float distance);
    // Sampling gives up, with no samples, rather than hand out more than
    // this many: a path from elsewhere can ask for up to 4096 per segment. A
    // detailed drawing stays far below, at a few dozen samples per curve.
    constexpr std::size_t max_distance_samples = 1'000'000;

    // A polyline through the path at roughly even distances, refined where it
    // strays more than 1/32 from the curve, with each point's distance from
    // the path's start and its direction. Empty when the path is not all
    // finite or has no verbs, or when it would take more samples than
    // max_distance_samples.
    ak::Vector<DistanceSample> sample_by_distance(PathGeometry const&);

}

}
