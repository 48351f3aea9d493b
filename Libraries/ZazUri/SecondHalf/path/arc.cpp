/*
 * Appends an elliptical arc, given by its end point, to a path as a run of conics. The end points
 * and radii are first turned into a centre, a start angle and a signed sweep angle, working in
 * double precision. The sweep is then cut into equal pieces, each emitted through conic_to.
 * Degenerate arcs, and those whose centre or angles are not finite, become a straight line to the
 * end point.
 */
#include <AK/LibcMath.h>
#include <ZazUri/SecondHalf/path/geometry.h>
#include <cmath>

namespace gfx::path {

namespace {

    constexpr double two_pi = 6.283185307179586;
    constexpr double two_thirds_pi = 2.0943951023931953;

    // Cosines and sines of the quarter angles come out a hair off 0 and ±1;
    // snapping them keeps axis-aligned arcs exactly on their axes.
    double snap_unit_factor(double factor)
    {
        for (double const exact : {0.0, 1.0, -1.0}) {
            if (std::fabs(factor - exact) <= 1e-12)
                return exact;
        }
        return factor;
    }

    // Maps a point given relative to the unit circle: scale by the radii, rotate, then move to the
    // centre. The centre is filled in late, so map() may be called only after that.
    struct Ellipse {
        PointF map(double fx, double fy) const
        {
            fx = snap_unit_factor(fx);
            fy = snap_unit_factor(fy);
            return {static_cast<float>(centre_x + cosine * radius_x * fx - sine * radius_y * fy),
                static_cast<float>(centre_y + sine * radius_x * fx + cosine * radius_y * fy)};
        }

        double centre_x;
        double centre_y;
        double radius_x;
        double radius_y;
        double sine;
        double cosine;
    };

}

void PathGeometry::arc_to(bool large_arc, bool sweep, float x, float y, float radius_x, float radius_y, float rotation)
{
    // Non-finite input leaves the path untouched, whereas the degenerate cases below still add a
    // line.
    if (!is_finite(x) || !is_finite(y) || !is_finite(radius_x) || !is_finite(radius_y) || !is_finite(rotation))
        return;
    PointF const start = m_points.empty() ? PointF{} : m_points.back();
    if (radius_x == 0 || radius_y == 0 || (start.x == x && start.y == y)) {
        line_to(x, y);
        return;
    }

    // From endpoint form to centre form, in the frame rotated with the
    // ellipse's axes.
    Ellipse ellipse{0, 0, std::fabs(double{radius_x}), std::fabs(double{radius_y}), 0, 1};
    libc_math::sincos(rotation, &ellipse.sine, &ellipse.cosine);
    double const dx = (double{start.x} - x) / 2;
    double const dy = (double{start.y} - y) / 2;
    // Half the chord, turned back by the rotation. With the chord's midpoint as origin, the start
    // is (x1, y1) and the end (-x1, -y1).
    double const x1 = ellipse.cosine * dx + ellipse.sine * dy;
    double const y1 = -ellipse.sine * dx + ellipse.cosine * dy;

    // Radii too small to reach the end point grow until they just do.
    double const lambda = x1 * x1 / (ellipse.radius_x * ellipse.radius_x) + y1 * y1 / (ellipse.radius_y * ellipse.radius_y);
    // With radii 1 and end points 4 apart, lambda is 4, so both radii double to 2 and the arc
    // becomes a half circle.
    if (lambda > 1) {
        ellipse.radius_x *= std::sqrt(lambda);
        ellipse.radius_y *= std::sqrt(lambda);
    }
    double const rx = ellipse.radius_x;
    double const ry = ellipse.radius_y;
    double const rx2 = rx * rx;
    double const ry2 = ry * ry;
    double const ratio = (rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1) / (rx2 * y1 * y1 + ry2 * x1 * x1);
    // After the radii have grown, ratio should be 0 but may round to slightly less, and its root
    // would be NaN.
    double k = std::sqrt(ratio > 0 ? ratio : 0);
    // Two centres fit the end points, and the flags pick one. From (1, 0) to (0, 1) with radius 1,
    // ratio is 1; a small arc with sweep keeps k = 1 and centre (0, 0), while equal flags give (1,
    // 1).
    if (large_arc == sweep)
        k = -k;
    double const cx1 = k * (rx * y1 / ry);
    double const cy1 = k * (-ry * x1 / rx);

    double const ux = (x1 - cx1) / rx;
    double const uy = (y1 - cy1) / ry;
    double const vx = (-x1 - cx1) / rx;
    double const vy = (-y1 - cy1) / ry;
    double const start_angle = libc_math::atan2(uy, ux);
    // Cross and dot product give the signed angle from start to end, between -π and π. The flags'
    // direction is applied further down by adding or removing a full turn.
    double sweep_angle = libc_math::atan2(ux * vy - uy * vx, ux * vx + uy * vy);

    ellipse.centre_x = ellipse.cosine * cx1 - ellipse.sine * cy1 + (double{start.x} + x) / 2;
    ellipse.centre_y = ellipse.sine * cx1 + ellipse.cosine * cy1 + (double{start.y} + y) / 2;
    if (!std::isfinite(start_angle) || !std::isfinite(ellipse.centre_x) || !std::isfinite(ellipse.centre_y)) {
        line_to(x, y);
        return;
    }
    if (sweep && sweep_angle < 0)
        sweep_angle += two_pi;
    else if (!sweep && sweep_angle > 0)
        sweep_angle -= two_pi;
    if (!std::isfinite(sweep_angle)) {
        line_to(x, y);
        return;
    }

    // Pieces of at most 120°; the epsilon keeps exactly 120° in one piece.
    auto const pieces = std::max(1.0, std::ceil(std::fabs(sweep_angle) / two_thirds_pi - 1e-9));
    // A 270° sweep divides to 2.25 and so makes 3 pieces of 90°, each with weight cos 45°, about
    // 0.707.
    auto const piece_count = static_cast<int>(pieces);
    double const step = sweep_angle / pieces;
    double const weight = libc_math::cos(step / 2);
    for (int i = 0; i < piece_count; ++i) {
        double const angle = start_angle + i * step;
        // The end tangents of a piece meet at its middle angle, at distance 1 / weight from the
        // unit circle's centre. A piece spans at most about 120°, so the weight stays near 0.5 or
        // above and the division is harmless.
        auto const control = ellipse.map(libc_math::cos(angle + step / 2) / weight, libc_math::sin(angle + step / 2) / weight);
        // The last piece ends on the requested point itself, so rounding in the angles leaves no
        // gap before the next segment.
        auto const end = i + 1 == piece_count ? PointF{x, y} : ellipse.map(libc_math::cos(angle + step), libc_math::sin(angle + step));
        conic_to(control.x, control.y, end.x, end.y, static_cast<float>(weight));
    }
}

}
