/*
 * Answers whether a point lies inside a filled path or a rounded rectangle. For a path, contains()
 * hands lines and curves to one RayCast, closes open subpaths itself, and asks decide() for the
 * verdict once the last segment is in. The ray gathers a signed crossing count and, for passes
 * through the point itself, a count and a sum of directions. Curves are first cut by turns_of()
 * into monotonic pieces, so that plain bisection finds the crossing. Rounded rectangles take a
 * separate route through one template, shared by the integer and the float entry point.
 */
#include <ZazUri/SecondHalf/path/hit_test.h>
#include <ZazUri/SecondHalf/path/measure.h>
#include <algorithm>
#include <array>
#include <cmath>

namespace gfx::path::hit_test {

namespace {

    // Halving a parameter range of length 1 this often leaves about 5e-20, finer than the spacing
    // of doubles near 1, so a fixed count replaces a convergence test.
    constexpr int bisection_steps = 64;

    // Up to two roots of a·t² + b·t + c, by the cancellation-free form.
    struct Roots {
        std::array<double, 2> values{};
        // Only the first count values mean anything, and they may be in either order.
        std::size_t count{0};
    };

    // For a = 1, b = -3, c = 2 the discriminant is 1 and q is -0.5 · (-3 - 1) = 2, giving the
    // roots q / a = 2 and c / q = 1. A double root is reported twice.
    Roots quadratic_roots(double a, double b, double c)
    {
        Roots roots;
        if (a != 0) {
            double const discriminant = b * b - 4 * a * c;
            if (discriminant < 0)
                return roots;
            // The root takes the sign of b, so two numbers of like sign are added and no digits
            // cancel.
            double const q = -0.5 * (b + (b >= 0 ? 1 : -1) * std::sqrt(discriminant));
            // With b and the discriminant both 0, q is 0 and c / q would divide by zero; the
            // double root is then 0 itself.
            if (q != 0)
                roots = {{q / a, c / q}, 2};
            else
                roots = {{0, 0}, 1};
        } else if (b != 0) {
            roots = {{-c / b, 0}, 1};
        }
        return roots;
    }

    // The parameters where one coordinate of the curve turns, as a sorted
    // list 0, turns strictly inside (0, 1) …, 1.
    struct Turns {
        // Room for 0, at most two turns, and 1.
        std::array<double, 4> values{};
        std::size_t count{0};

        // The span points into this object, so the Turns must be kept in a variable while the list
        // is in use.
        std::span<double const> list() const { return {values.data(), count}; }
    };

    // Solves for a zero of the chosen coordinate's derivative, with constant factors dropped. The
    // member pointer picks x or y.
    Turns turns_of(CurveSegment const& curve, double PointD::*axis)
    {
        auto const v = [&](std::size_t i) { return curve.points[i].*axis; };
        Roots roots;
        switch (curve.kind) {
        case CurveSegment::Kind::Line:
            break;
        case CurveSegment::Kind::Quad:
            // Values 0, 1, 0 turn at (0 - 1) / (0 - 2 + 0) = 0.5. A denominator of 0 means the
            // derivative is constant, so there is no single turn.
            if (double const denominator = v(0) - 2 * v(1) + v(2); denominator != 0)
                roots = {{(v(0) - v(1)) / denominator, 0}, 1};
            break;
        case CurveSegment::Kind::Conic: {
            double const w = curve.weight;
            // The numerator of the quotient rule, whose cubic terms cancel. At weight 1 the
            // leading factor is 0 and the linear branch gives the same turn as for a Quad.
            roots = quadratic_roots((w - 1) * (v(2) - v(0)), (v(2) - v(0)) - 2 * w * (v(1) - v(0)), w * (v(1) - v(0)));
            break;
        }
        case CurveSegment::Kind::Cubic:
            roots = quadratic_roots(v(3) - 3 * v(2) + 3 * v(1) - v(0), 2 * (v(0) - 2 * v(1) + v(2)), v(1) - v(0));
            break;
        }
        Turns turns;
        turns.values[turns.count++] = 0;
        if (roots.count == 2 && roots.values[1] < roots.values[0])
            std::swap(roots.values[0], roots.values[1]);
        for (std::size_t i = 0; i < roots.count; ++i) {
            double const root = roots.values[i];
            // Turns at 0 or 1 and repeated roots would only make pieces of no extent. A NaN root
            // fails both comparisons and is dropped too.
            if (root > 0 && root < 1 && (i == 0 || root != roots.values[i - 1]))
                turns.values[turns.count++] = root;
        }
        turns.values[turns.count++] = 1;
        return turns;
    }

    // One query: the ray from the point towards +x counts the outline's
    // crossings; where the outline passes through the point, its directions
    // there are summed instead.
    class RayCast {
    public:
        // The tolerance grows with the coordinates: 1e-6 near the origin, but 0.002 for the point
        // (2000, 10).
        RayCast(double x, double y)
            : m_point{x, y}
            , m_tolerance(std::max(1.0, std::max(std::fabs(x), std::fabs(y))) * 1e-6)
        {
        }

        // Exact: no tolerance, and the end point belongs to the next segment.
        void line(PointD from, PointD to)
        {
            auto const [px, py] = m_point;
            // Both end heights stay in, because the boundary test below needs them.
            if (py < std::min(from.y, to.y) || py > std::max(from.y, to.y))
                return;
            double const side = (to.x - from.x) * (py - from.y) - (to.y - from.y) * (px - from.x);
            if (px >= std::min(from.x, to.x) && px <= std::max(from.x, to.x) && side == 0) {
                // A segment of no length can only be hit at its end point, so this check also
                // keeps a zero vector away from normalized().
                if (m_point != to)
                    add_boundary((to - from).normalized());
                return;
            }
            // Half-open in y, so that a vertex on the ray counts once.
            if (from.y == to.y || py == std::max(from.y, to.y))
                return;
            // The sign of side tells whether the edge is to the right. For the point (0, 1) and
            // the rising edge (4, 0) to (4, 2), side is 0 · 1 - 2 · (0 - 4) = 8, so the winding
            // goes up by one.
            if (from.y < to.y && side > 0)
                ++m_winding;
            else if (from.y > to.y && side < 0)
                --m_winding;
        }

        // Curves are cut where y turns; each y-monotonic piece meets the ray
        // at most once, found by bisection.
        void curve(CurveSegment const& curve)
        {
            auto const used = curve.used_points();
            if (std::all_of(used.begin() + 1, used.end(), [&](PointD point) { return point == used[0]; }))
                return;
            double const py = m_point.y;
            // Strict comparisons: a curve that merely touches the ray's height must go on to the
            // piece tests.
            if (std::all_of(used.begin(), used.end(), [&](PointD point) { return py > point.y; })
                || std::all_of(used.begin(), used.end(), [&](PointD point) { return py < point.y; }))
                return;
            auto const turns = turns_of(curve, &PointD::y);
            auto const list = turns.list();
            for (std::size_t i = 0; i + 1 < list.size(); ++i)
                monotonic_piece(curve, list[i], list[i + 1]);
        }

        // The boundary evidence outranks the winding number. Two passes along (1, 0) and (-1, 0)
        // sum to nothing, and the fill rule decides.
        bool decide(FillRule rule) const
        {
            if (m_boundary_count % 2 == 1)
                return true;
            // Where the outline passes through the point and back, it is
            // inside only when the passes do not cancel.
            if (m_boundary_count > 0 && m_boundary_sum.length() > 1e-6)
                return true;
            // The low bit is also right for negative windings: -1 & 1 is 1.
            if (rule == FillRule::EvenOdd)
                return (m_winding & 1) != 0;
            return m_winding != 0;
        }

    private:
        static PointD at(CurveSegment const& curve, double t)
        {
            if (t == 0)
                return curve.start_point();
            if (t == 1)
                return curve.end_point();
            return curve.point_at(t);
        }

        // The parameter in [lo, hi] where the coordinate, monotonic there,
        // reaches the target.
        static double bisect(CurveSegment const& curve, double PointD::*axis, double lo, double hi, double target, bool increasing)
        {
            // Each step keeps the target between the values at lo and hi, which holds only while
            // the coordinate is monotonic between them.
            for (int step = 0; step < bisection_steps; ++step) {
                double const middle = (lo + hi) * 0.5;
                double const value = curve.point_at(middle).*axis;
                if (increasing ? value < target : value > target)
                    lo = middle;
                else
                    hi = middle;
            }
            return (lo + hi) * 0.5;
        }

        void monotonic_piece(CurveSegment const& curve, double ta, double tb)
        {
            auto const [px, py] = m_point;
            double const ya = at(curve, ta).y;
            double const yb = at(curve, tb).y;
            if (py < std::min(ya, yb) || py > std::max(ya, yb))
                return;
            // Equal end heights on a monotonic piece mean that y is constant along it, so there is
            // no single crossing to look for.
            if (ya == yb) {
                piece_on_the_ray(curve, ta, tb);
                return;
            }
            // An end that lies exactly at the ray's height keeps its exact parameter, on which the
            // comparison with tb below depends.
            double const t = ya == py ? ta : yb == py ? tb
                                                      : bisect(curve, &PointD::y, ta, tb, py, ya < yb);
            double const x = curve.point_at(t).x;
            if (std::fabs(x - px) <= m_tolerance) {
                // A hit at tb is left to the next piece or segment, as in line(). It still
                // returns, so that the point does not count as a crossing.
                if (t < tb)
                    add_boundary_at(curve, t);
                return;
            }
            // The upper end is excluded and rising pieces count +1, matching line(), so that mixed
            // outlines add up.
            if (py != std::max(ya, yb) && x >= px)
                m_winding += ya < yb ? 1 : -1;
        }

        // A piece that runs along the ray's line holds the point when the
        // point lies within its x-range.
        void piece_on_the_ray(CurveSegment const& curve, double ta, double tb)
        {
            double const px = m_point.x;
            auto const turns = turns_of(curve, &PointD::x);
            double sa = ta;
            for (auto const turn : turns.list()) {
                if (turn <= ta)
                    continue;
                // If x turns at 0.5, the ranges are [0, 0.5] and [0.5, 1]. A point covered by both
                // is recorded twice, with opposite directions.
                double const sb = std::min(turn, tb);
                double const xa = at(curve, sa).x;
                double const xb = at(curve, sb).x;
                if (px >= std::min(xa, xb) && px <= std::max(xa, xb) && px != xb)
                    add_boundary_at(curve, px == xa ? sa : bisect(curve, &PointD::x, sa, sb, px, xa < xb));
                if (sb == tb)
                    return;
                sa = sb;
            }
        }

        void add_boundary_at(CurveSegment const& curve, double t)
        {
            auto const tangent = curve.tangent_at(t);
            if (tangent)
                add_boundary(tangent->normalized());
        }

        void add_boundary(PointD direction)
        {
            // Directions arrive as unit vectors, so each pass weighs the same in the sum whatever
            // the segment's length.
            ++m_boundary_count;
            m_boundary_sum = m_boundary_sum + direction;
        }

        PointD m_point;
        // Used for curves only, whose crossings are approximate.
        double m_tolerance;
        // Wider than any count of crossings a path can hold.
        std::int64_t m_winding{0};
        std::size_t m_boundary_count{0};
        PointD m_boundary_sum;
    };

    // The integer variant computes in 64 bits, so that x + width cannot
    // overflow; the ellipse test is in single precision for both.
    template<typename Coordinate>
    bool rounded_contains(CornerRadii const& radii, Coordinate x, Coordinate y, Coordinate width, Coordinate height, Coordinate px, Coordinate py)
    {
        // Written as a negated conjunction so that a NaN coordinate, which fails every comparison,
        // is rejected.
        if (!(px >= x && px < x + width && py >= y && py < y + height))
            return false;
        auto const rounded = [](CornerRadius radius) { return radius.x > 0 && radius.y > 0; };
        if (!rounded(radii.top_left) && !rounded(radii.top_right) && !rounded(radii.bottom_right) && !rounded(radii.bottom_left))
            return true;
        // With radii of 10, a point 8 inward of neither axis but beyond the centre by 8 on both
        // gives 0.64 + 0.64 = 1.28 and is cut away; 7 on both gives 0.98 and stays. The ellipse
        // itself is inside.
        auto const outside_ellipse = [&](CornerRadius radius, Coordinate cx, Coordinate cy) {
            float const dx = static_cast<float>(px - cx) / static_cast<float>(radius.x);
            float const dy = static_cast<float>(py - cy) / static_cast<float>(radius.y);
            return dx * dx + dy * dy > 1.0f;
        };
        auto const r = [](std::int32_t value) { return static_cast<Coordinate>(value); };
        // The ellipse's centre lies one radius in from each edge, and only points beyond it
        // towards the corner are tested.
        if (auto const corner = radii.top_left; rounded(corner)) {
            auto const cx = x + r(corner.x);
            auto const cy = y + r(corner.y);
            if (px < cx && py < cy && outside_ellipse(corner, cx, cy))
                return false;
        }
        if (auto const corner = radii.top_right; rounded(corner)) {
            // For x = 0, a width of 100 and a radius of 10, the centre is at 90.
            auto const cx = x + width - r(corner.x);
            auto const cy = y + r(corner.y);
            if (px > cx && py < cy && outside_ellipse(corner, cx, cy))
                return false;
        }
        if (auto const corner = radii.bottom_right; rounded(corner)) {
            auto const cx = x + width - r(corner.x);
            auto const cy = y + height - r(corner.y);
            if (px > cx && py > cy && outside_ellipse(corner, cx, cy))
                return false;
        }
        if (auto const corner = radii.bottom_left; rounded(corner)) {
            auto const cx = x + r(corner.x);
            auto const cy = y + height - r(corner.y);
            if (px < cx && py > cy && outside_ellipse(corner, cx, cy))
                return false;
        }
        return true;
    }

}

bool contains(PathGeometry const& geometry, FillRule rule, float x, float y)
{
    // NaN has to stop here: it would slip past the range tests in RayCast, whose comparisons would
    // all be false.
    if (!geometry.all_finite() || !is_finite(x) || !is_finite(y) || geometry.is_empty())
        return false;
    RayCast ray(x, y);
    bool open = false;
    PointF start;
    PointF current;
    // Adds the missing closing edge, or nothing when the subpath already ended at its start.
    auto const close_implicitly = [&] {
        if (open && current != start)
            ray.line(PointD::from(current), PointD::from(start));
    };
    for (auto const& segment : geometry.segments()) {
        switch (segment.verb) {
        case PathVerb::Move:
            close_implicitly();
            open = true;
            // Must follow close_implicitly(), which still needs the previous subpath's start and
            // current point.
            start = current = segment.points[0];
            continue;
        case PathVerb::Line:
        case PathVerb::Close:
            ray.line(PointD::from(segment.points[0]), PointD::from(segment.points[1]));
            break;
        case PathVerb::Quad:
        case PathVerb::Conic:
        case PathVerb::Cubic:
            // Only a Move yields no curve, and Moves have their own case, so the optional holds a
            // value.
            ray.curve(*CurveSegment::from(segment));
            break;
        }
        current = segment.end_point();
    }
    // No Move follows the last subpath, so it is closed here, before the verdict.
    close_implicitly();
    return ray.decide(rule);
}

bool rounded_rect_contains(CornerRadii const& radii, geometry::RectI const& rect, std::int32_t px, std::int32_t py)
{
    return rounded_contains<std::int64_t>(radii, rect.x, rect.y, rect.width, rect.height, px, py);
}

bool rounded_rect_contains_f32(CornerRadii const& radii, RectF const& rect, float px, float py)
{
    return rounded_contains<float>(radii, rect.x, rect.y, rect.width, rect.height, px, py);
}

}
