#include <ZazUri/BandCrossings.h>
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <optional>

namespace Gfx {

namespace {

    // Bisection stops once the bracket is this narrow in the curve's
    // parameter: far below a 64th of a pixel for any glyph.
    constexpr double root_bracket_width = 1e-7;
    // A value this close to the edge counts as on it.
    constexpr double edge_tolerance = 1e-6;

    double quadratic_at(double p0, double p1, double p2, double u)
    {
        double const v = 1 - u;
        return v * v * p0 + 2 * v * u * p1 + u * u * p2;
    }

    double cubic_at(double p0, double p1, double p2, double p3, double u)
    {
        double const v = 1 - u;
        return v * v * v * p0 + 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u * p3;
    }

    bool is_unit_parameter(double u) { return u >= 0 && u <= 1; }

    // The roots in [0, 1] of a·u² + b·u + c (of b·u + c when a is 0), by the
    // form of the quadratic formula that does not cancel; the sign of b is
    // taken from its sign bit.
    struct UnitRoots {
        std::array<double, 2> values{};
        int count{0};

        void add_if_unit(double u)
        {
            if (is_unit_parameter(u))
                values[count++] = u;
        }
    };

    UnitRoots unit_roots(double a, double b, double c)
    {
        UnitRoots roots;
        if (a != 0) {
            double const discriminant = b * b - 4 * a * c;
            if (discriminant < 0)
                return roots;
            double const q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
            roots.add_if_unit(q / a);
            if (q != 0)
                roots.add_if_unit(c / q);
        } else if (b != 0) {
            roots.add_if_unit(-c / b);
        }
        return roots;
    }

    // The cubic's y minus the edge, in Horner form.
    struct CubicOffset {
        double a;
        double b;
        double c;
        double d;

        double operator()(double u) const { return ((a * u + b) * u + c) * u + d; }
    };

    // The root of f in [start, end], on which f is monotonic, if it has one.
    std::optional<double> monotonic_root(CubicOffset const& f, double start, double end)
    {
        double const at_start = f(start);
        if (std::fabs(at_start) <= edge_tolerance)
            return start;
        double const at_end = f(end);
        if (std::fabs(at_end) <= edge_tolerance)
            return end;
        if ((at_start < 0) == (at_end < 0))
            return {};
        double low = start;
        double high = end;
        bool const low_is_negative = at_start < 0;
        while (high - low > root_bracket_width) {
            double const middle = (low + high) / 2;
            double const value = f(middle);
            if (value == 0)
                return middle;
            if ((value < 0) == low_is_negative)
                low = middle;
            else
                high = middle;
        }
        return (low + high) / 2;
    }

}

BandCrossings::BandCrossings(double top, double bottom)
    : m_top(top)
    , m_bottom(bottom)
    , m_minimum(DBL_MAX)
    , m_maximum(-DBL_MAX)
{
}

void BandCrossings::include(double x)
{
    m_minimum = std::min(m_minimum, x);
    m_maximum = std::max(m_maximum, x);
}

void BandCrossings::include_if_inside(BandPoint point)
{
    if (is_inside(point.y))
        include(point.x);
}

void BandCrossings::line(BandPoint from, BandPoint to)
{
    if (misses_band(std::min(from.y, to.y), std::max(from.y, to.y)))
        return;
    for (double const edge : {m_top, m_bottom}) {
        // A horizontal line divides by 0 and finds no parameter in range.
        double const u = (edge - from.y) / (to.y - from.y);
        if (u >= 0 && u < 1)
            include(from.x + u * (to.x - from.x));
    }
    include_if_inside(from);
    include_if_inside(to);
}

void BandCrossings::quadratic(BandPoint from, BandPoint control, BandPoint to)
{
    if (misses_band(std::min({from.y, control.y, to.y}), std::max({from.y, control.y, to.y})))
        return;
    double const a = from.y - 2 * control.y + to.y;
    double const b = 2 * (control.y - from.y);
    for (double const edge : {m_top, m_bottom}) {
        auto const roots = unit_roots(a, b, from.y - edge);
        for (int index = 0; index < roots.count; ++index)
            include(quadratic_at(from.x, control.x, to.x, roots.values[index]));
    }
    include_if_inside(from);
    include_if_inside(control);
    include_if_inside(to);
}

void BandCrossings::cubic(BandPoint from, BandPoint control1, BandPoint control2, BandPoint to)
{
    if (misses_band(std::min({from.y, control1.y, control2.y, to.y}), std::max({from.y, control1.y, control2.y, to.y})))
        return;
    double const a = -from.y + 3 * control1.y - 3 * control2.y + to.y;
    double const b = 3 * from.y - 6 * control1.y + 3 * control2.y;
    double const c = 3 * (control1.y - from.y);
    // Between these, y runs one way only, so each piece crosses an edge at
    // most once.
    auto turning = unit_roots(3 * a, 2 * b, c);
    if (turning.count == 2 && turning.values[1] < turning.values[0])
        std::swap(turning.values[0], turning.values[1]);
    std::array<double, 4> splits{0};
    size_t split_count = 1;
    for (int index = 0; index < turning.count; ++index) {
        double const u = turning.values[index];
        bool const is_interior = u > 0 && u < 1;
        bool const repeats = split_count > 1 && splits[split_count - 1] == u;
        if (is_interior && !repeats)
            splits[split_count++] = u;
    }
    splits[split_count++] = 1;

    for (double const edge : {m_top, m_bottom}) {
        CubicOffset const f{a, b, c, from.y - edge};
        for (size_t piece = 0; piece + 1 < split_count; ++piece) {
            if (auto const root = monotonic_root(f, splits[piece], splits[piece + 1]))
                include(cubic_at(from.x, control1.x, control2.x, to.x, *root));
        }
    }
    include_if_inside(from);
    include_if_inside(control1);
    include_if_inside(control2);
    include_if_inside(to);
}

}
