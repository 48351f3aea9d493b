/*
 * Evaluates path segments as double-precision curves and relates distances along a path to points
 * on it. ContourMeasure::add_segment() builds a table of running lengths, and position_at()
 * searches it backwards from distance to parameter. Contours cuts a path into such tables, which
 * total_length() and position_at_distance() walk one after another. sample_by_distance() instead
 * measures each segment on its own through a SegmentSampler, carrying the running distance from
 * segment to segment.
 */
#include <AK/LibcMath.h>
#include <AK/SecondHalf/Panic.h>
#include <ZazUri/SecondHalf/path/measure.h>
#include <algorithm>
#include <cmath>

namespace gfx::path {

double PointD::length() const { return libc_math::hypot(x, y); }

// A zero vector would give an infinite factor and NaN components, so callers rule it out first.
PointD PointD::normalized() const { return *this * (1 / length()); }

std::optional<CurveSegment> CurveSegment::from(Segment const& segment)
{
    auto const point = [&](std::size_t index) { return PointD::from(segment.points[index]); };
    switch (segment.verb) {
    case PathVerb::Move:
        return {};
    case PathVerb::Line:
    case PathVerb::Close:
        // A Close carries its own two end points, so it needs no knowledge of the subpath.
        return line(point(0), point(1));
    case PathVerb::Quad:
        // The weight of 1 is a filler here; only a Conic reads it.
        return CurveSegment{Kind::Quad, 1, {point(0), point(1), point(2)}};
    case PathVerb::Conic:
        return CurveSegment{Kind::Conic, segment.weight, {point(0), point(1), point(2)}};
    case PathVerb::Cubic:
        return CurveSegment{Kind::Cubic, 1, {point(0), point(1), point(2), point(3)}};
    }
    return {};
}

// used_points() and end_point() depend on this count. The array's remaining slots hold (0, 0) and
// would otherwise pull the origin into the curve.
std::size_t CurveSegment::point_count() const
{
    switch (kind) {
    case Kind::Line:
        return 2;
    case Kind::Quad:
    case Kind::Conic:
        return 3;
    case Kind::Cubic:
        return 4;
    }
    return 2;
}

PointD CurveSegment::point_at(double t) const
{
    auto const& p = points;
    double const u = 1 - t;
    switch (kind) {
    case Kind::Line:
        return p[0] + t * (p[1] - p[0]);
    case Kind::Quad:
        return u * u * p[0] + 2 * t * u * p[1] + t * t * p[2];
    case Kind::Conic: {
        // The weighted points are divided by the sum of the weights. Weight 3 at t = 0.5 gives
        // 0.25, 1.5 and 0.25, so the control point gets 1.5 / 2 = 75%. At weight 1 the sum is 1
        // and the result is that of a Quad.
        double const a = u * u;
        double const b = 2 * weight * t * u;
        double const c = t * t;
        return (a * p[0] + b * p[1] + c * p[2]) * (1 / (a + b + c));
    }
    case Kind::Cubic:
        return u * u * u * p[0] + 3 * t * u * u * p[1] + 3 * t * t * u * p[2] + t * t * t * p[3];
    }
    return p[0];
}

// The derivative is with respect to t, so its length is the speed that add_segment() integrates.
PointD CurveSegment::derivative_at(double t) const
{
    auto const& p = points;
    double const u = 1 - t;
    switch (kind) {
    case Kind::Line:
        return p[1] - p[0];
    case Kind::Quad:
        return 2 * u * (p[1] - p[0]) + 2 * t * (p[2] - p[1]);
    case Kind::Conic: {
        // The quotient rule on numerator N and denominator D of the rational
        // form.
        double const a = u * u;
        double const b = 2 * weight * t * u;
        double const c = t * t;
        PointD const numerator = a * p[0] + b * p[1] + c * p[2];
        double const denominator = a + b + c;
        PointD const numerator_derivative = -2 * u * p[0] + 2 * weight * (1 - 2 * t) * p[1] + 2 * t * p[2];
        // At weight 1 these terms cancel to 0, leaving the derivative of a Quad.
        double const denominator_derivative = -2 * u + 2 * weight * (1 - 2 * t) + 2 * t;
        return (numerator_derivative * denominator - numerator * denominator_derivative) * (1 / (denominator * denominator));
    }
    case Kind::Cubic:
        return 3 * u * u * (p[1] - p[0]) + 6 * t * u * (p[2] - p[1]) + 3 * t * t * (p[3] - p[2]);
    }
    return {};
}

std::optional<PointD> CurveSegment::tangent_at(double t) const
{
    auto const derivative = derivative_at(t);
    if (derivative.length() > 0)
        return derivative;
    // A control point on an end point makes the derivative vanish there; the
    // chord to the nearest distinct point has the curve's direction.
    auto const used = used_points();
    auto const last = used.size() - 1;
    for (std::size_t i = 1; i <= last; ++i) {
        // For a cubic whose first two points coincide, t = 0 skips the zero chord at i = 1 and
        // takes points[2] - points[0]. In the second half the subtraction starts from the last
        // point, so that the chord still points forwards.
        auto const chord = t <= 0.5 ? used[i] - used[0] : used[last] - used[last - i];
        if (!chord.is_zero())
            return chord;
    }
    return {};
}

unsigned CurveSegment::subdivision_count() const
{
    auto const second_difference = [&](std::size_t i) { return (points[i] - 2 * points[i + 1] + points[i + 2]).length(); };
    double d = 0;
    switch (kind) {
    case Kind::Line:
        return 1;
    case Kind::Quad:
        d = second_difference(0);
        break;
    case Kind::Conic:
        // Weights below 1 do not lower the count, and a NaN weight counts as 1.
        d = second_difference(0) * std::max(std::isnan(weight) ? 1 : weight, 1.0);
        break;
    case Kind::Cubic:
        // A cubic's second derivative is 6 times a blend of its second differences, against 2
        // times for a Quad, hence the factor 3.
        d = 3 * std::max(second_difference(0), second_difference(1));
        break;
    }
    // One of n equal pieces of a Quad strays at most d / (4n²) from its chord. Solving for 1/32
    // gives n = sqrt(8d), so d = 8 asks for 8 pieces.
    double const pieces = std::ceil(std::sqrt(d * 0.25 * 32));
    // NaN must be caught before the clamp, which would pass it on to the integer conversion.
    // Infinity is simply clamped to the maximum.
    if (std::isnan(pieces))
        return 1;
    return static_cast<unsigned>(std::clamp(pieces, 1.0, double{max_subdivision_count}));
}

void ContourMeasure::add_segment(CurveSegment const& segment, unsigned count)
{
    // The slot the segment will take when it is pushed at the end of this method.
    auto const index = m_segments.size();
    double sum = length();
    auto const add_piece = [&](double a, double b, double piece) {
        // Also refuses NaN. Without zero pieces, an entry in the table stands for some length.
        if (!(piece > 0))
            return;
        sum += piece;
        m_entries.push_back({index, a, b, sum});
    };
    // Kept as a double so that the divisions below are not integer divisions.
    double const n = count;
    if (segment.kind == CurveSegment::Kind::Line) {
        auto previous = segment.start_point();
        for (unsigned j = 1; j <= count; ++j) {
            // The last piece ends on the stored end point rather than on a computed one.
            auto const next = j == count ? segment.end_point() : segment.point_at(j / n);
            add_piece((j - 1) / n, j / n, (next - previous).length());
            previous = next;
        }
    } else {
        auto const speed = [&](double t) { return segment.derivative_at(t).length(); };
        for (unsigned j = 1; j <= count; ++j) {
            double const a = (j - 1) / n;
            double const b = j / n;
            double const h = (b - a) / 2;
            double const m = (a + b) / 2;
            // The nodes are spread around the centre m by the half-width h. The weights add up to
            // 2, so a constant speed of 10 over a piece of 0.25 gives 0.125 · 2 · 10 = 2.5.
            double const piece = h
                * (0.5688888888888889 * speed(m)
                    + 0.4786286704993665 * (speed(m - 0.5384693101056831 * h) + speed(m + 0.5384693101056831 * h))
                    + 0.2369268850561891 * (speed(m - 0.906179845938664 * h) + speed(m + 0.906179845938664 * h)));
            add_piece(a, b, piece);
        }
    }
    m_segments.push_back(segment);
}

PositionAndTangent ContourMeasure::position_at(double distance) const
{
    if (m_entries.empty())
        ak::panic("a measured contour has a length");
    // Negative and NaN distances both become 0.
    double const s = distance >= 0 ? std::min(distance, length()) : 0;
    // Finds the first entry that reaches s, so a distance on the border of two entries belongs to
    // the earlier one.
    auto entry = std::lower_bound(m_entries.begin(), m_entries.end(), s, [](LengthEntry const& entry, double value) { return entry.cumulative < value; });
    if (entry == m_entries.end())
        --entry;
    double const previous = entry == m_entries.begin() ? 0 : std::prev(entry)->cumulative;
    // Treats speed as constant within the entry. With t from 0.5 to 1, lengths from 10 to 14 and s
    // = 11, t is 0.5 + 0.5 · 1 / 4 = 0.625. The search picked the first entry to reach s, which
    // keeps the divisor above 0.
    double const t = entry->t0 + (entry->t1 - entry->t0) * (s - previous) / (entry->cumulative - previous);
    auto const& segment = m_segments[entry->segment_index];
    auto const tangent = segment.tangent_at(t);
    return {segment.point_at(t).narrowed(), tangent && tangent->length() > 0 ? tangent->normalized().narrowed() : PointF{}};
}

Contours::Contours(PathGeometry const& geometry)
    : m_segments(geometry.all_finite() ? SegmentIterator(geometry) : SegmentIterator())
{
}

// The iterator is a member, so each call resumes where the last one stopped. An empty result means
// that the path is used up.
std::optional<ContourMeasure> Contours::next()
{
    ContourMeasure contour;
    for (; m_segments != std::default_sentinel; ++m_segments) {
        auto const curve = CurveSegment::from(*m_segments);
        if (curve) {
            contour.add_segment(*curve);
            continue;
        }
        // The Move stays unread, to open the next contour.
        if (contour.has_length())
            return contour;
        // Drops segments without length that were gathered before this Move, so they do not leak
        // into the next contour.
        contour = {};
    }
    if (contour.has_length())
        return contour;
    return {};
}

namespace measure {

    namespace {

        // The same 1/32 that subdivision_count() aims for, here checked against the actual curve.
        constexpr double refinement_tolerance = 0.03125;

        PointD midpoint(PointF a, PointF b) { return (PointD::from(a) + PointD::from(b)) * 0.5; }

        // False, and nothing added, once the samples are at the bound.
        bool append_sample(ak::Vector<DistanceSample>& samples, DistanceSample sample)
        {
            if (samples.size() >= max_distance_samples)
                return false;
            samples.push_back(sample);
            return true;
        }

        // Samples one segment of a path that starts at the running distance.
        class SegmentSampler {
        public:
            // The budget is what the first cut into count pieces leaves of the 4096: a count of 8
            // allows 4088 halvings. The count must not exceed the maximum, or the unsigned
            // difference would wrap. The samples are held by reference and must outlive the
            // sampler.
            SegmentSampler(ak::Vector<DistanceSample>& samples, float start_distance, CurveSegment const& curve, unsigned count)
                : m_samples(samples)
                , m_start_distance(start_distance)
                , m_budget(max_subdivision_count - count)
            {
                m_contour.add_segment(curve, count);
            }

            double length() const { return m_contour.length(); }
            PositionAndTangent at(double distance) const { return m_contour.position_at(distance); }

            // Whether every sample added so far was taken.
            bool within_bound() const { return m_within_bound; }

            void add(PointF position, double distance, PointF tangent)
            {
                // Distances are local to the segment and in double; the path's running distance is
                // added just before the rounding.
                DistanceSample const sample{position.x, position.y, static_cast<float>(m_start_distance + distance), tangent.x, tangent.y};
                // One refused sample makes the flag false for good, so callers can check it once
                // per segment.
                m_within_bound = append_sample(m_samples, sample) && m_within_bound;
            }

            // Halves [a, b] while the curve's midpoint strays from the chord's,
            // in order, as long as the segment's budget lasts. Iterative, so
            // that the depth of the halving does not reach the stack.
            void refine(double a, double b, PointF position_a, PointF position_b)
            {
                // The right half of a split, waiting until the left half is done, together with
                // the middle sample that separates them.
                struct Pending {
                    double middle;
                    PositionAndTangent at_middle;
                    double end;
                    PointF position_end;
                };
                ak::Vector<Pending> pending;
                while (true) {
                    if (m_budget > 0) {
                        double const m = (a + b) / 2;
                        auto const at_middle = at(m);
                        if ((PointD::from(at_middle.position) - midpoint(position_a, position_b)).length() > refinement_tolerance) {
                            --m_budget;
                            // Going left first keeps the samples in order of distance. If [0, 8]
                            // splits at 4 and [0, 4] at 2, the output is 2, then 4.
                            pending.push_back({m, at_middle, b, position_b});
                            b = m;
                            position_b = at_middle.position;
                            continue;
                        }
                    }
                    // The end of the whole range is not added here; the caller does that.
                    if (pending.empty())
                        return;
                    auto const next = pending.back();
                    pending.pop_back();
                    add(next.at_middle.position, next.middle, next.at_middle.tangent);
                    a = next.middle;
                    position_a = next.at_middle.position;
                    b = next.end;
                    position_b = next.position_end;
                }
            }

        private:
            ak::Vector<DistanceSample>& m_samples;
            float m_start_distance;
            unsigned m_budget;
            ContourMeasure m_contour;
            bool m_within_bound{true};
        };

    }

    float total_length(PathGeometry const& geometry)
    {
        float total = 0;
        Contours contours(geometry);
        // Rounds each contour's length as position_at_distance() does, so both work with the same
        // lengths.
        while (auto const contour = contours.next())
            total += static_cast<float>(contour->length());
        return total;
    }

    std::optional<PositionAndTangent> position_at_distance(PathGeometry const& geometry, float distance)
    {
        if (!geometry.all_finite() || geometry.is_empty())
            return {};
        if (distance < 0)
            distance = 0;
        Contours contours(geometry);
        std::optional<ContourMeasure> last;
        while (auto contour = contours.next()) {
            auto const length = static_cast<float>(contour->length());
            // For contours of 10 and 5, a distance of 12 leaves 2 for the second one. A distance
            // of exactly 10 is the end of the first, not the start of the second.
            if (distance <= length)
                return contour->position_at(distance);
            distance -= length;
            last = std::move(contour);
        }
        if (last)
            return last->position_at(last->length());
        // Reached when no contour has a length; the emptiness check above makes front() valid.
        return PositionAndTangent{geometry.points().front(), {}};
    }

    ak::Vector<DistanceSample> sample_by_distance(PathGeometry const& geometry)
    {
        ak::Vector<DistanceSample> samples;
        if (!geometry.all_finite() || geometry.is_empty())
            return samples;
        float distance = 0;
        for (auto const& segment : geometry.segments()) {
            auto const curve = CurveSegment::from(segment);
            if (!curve) {
                // A Move has no direction yet. Its zero tangent marks the sample to be completed
                // by the next segment that has a length.
                if (!append_sample(samples, {segment.points[0].x, segment.points[0].y, distance, 0, 0}))
                    return {};
                continue;
            }
            auto const count = curve->subdivision_count();
            SegmentSampler sampler(samples, distance, *curve, count);
            double const length = sampler.length();
            // A length of 2^-150 or less rounds to 0 as a float. Skipping it also keeps at() from
            // being called on a contour without entries, which would panic.
            if (!(length > 0x1p-150))
                continue;

            auto const start = sampler.at(0);
            auto* last = samples.empty() ? nullptr : &samples.back();
            // Completes the sample left by a Move instead of adding a second one at the same
            // place.
            if (last && last->tangent_x == 0 && last->tangent_y == 0) {
                last->tangent_x = start.tangent.x;
                last->tangent_y = start.tangent.y;
            } else if (!last || PointF{last->tangent_x, last->tangent_y} != start.tangent) {
                // At a corner the point appears twice at the same distance, once with the old
                // direction and once with the new.
                sampler.add(segment.points[0], 0, start.tangent);
            }

            double previous_distance = 0;
            auto previous_position = start.position;
            for (unsigned k = 1; k <= count; ++k) {
                // Targets are even in distance, not in t: a length of 10 in 4 pieces gives 2.5, 5
                // and 7.5.
                double const target = k * length / count;
                auto const at_target = k < count ? sampler.at(target) : PositionAndTangent{segment.end_point(), {}};
                // Refinement comes before the target's own sample, because the points it adds lie
                // in front of it.
                sampler.refine(previous_distance, target, previous_position, at_target.position);
                if (k < count)
                    sampler.add(at_target.position, target, at_target.tangent);
                previous_distance = target;
                previous_position = at_target.position;
            }
            sampler.add(segment.end_point(), length, sampler.at(length).tangent);
            if (!sampler.within_bound())
                return {};
            // The same sum and rounding as in the end sample just added, so the next segment
            // starts at exactly that distance.
            distance = static_cast<float>(distance + length);
        }
        // Without a Move or any segment of some length, the first point stands for the whole path.
        if (samples.empty())
            samples.push_back({geometry.points().front().x, geometry.points().front().y, 0, 0, 0});
        return samples;
    }

}

}
