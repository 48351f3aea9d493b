#include <AK/SecondHalf/Panic.h>
#include <ZazUri/SecondHalf/path/measure.h>
#include <ZazUri/SecondHalf/path/stroke.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>

namespace gfx::path {

namespace {

    // A vertex of a flattened path with the curve's direction on either side
    // of it; a zero direction is not known yet.
    struct StrokeVertex {
        PointD position;
        PointD incoming;
        PointD outgoing;
    };

    using Vertices = ak::Vector<StrokeVertex>;

    struct Polyline {
        Vertices vertices;
        bool closed{false};
    };

    PointD perpendicular(PointD direction) { return {-direction.y, direction.x}; }

    // Zero, subnormal, infinite and NaN areas and turns mark pieces too thin
    // or too broken to draw.
    bool is_degenerate(double value)
    {
        auto const exponent = (std::bit_cast<std::uint64_t>(value) >> 52) & 0x7ff;
        return exponent == 0 || exponent == 0x7ff;
    }

    // The doubled signed area of a piece as stored, in single precision.
    // Pieces keep their rounded corners as floats: GCC 12 at -O2 turns a
    // loop that rounds doubles through float and back into a plain copy.
    double doubled_signed_area(std::span<PointF const> points)
    {
        double doubled_area = 0;
        for (std::size_t i = 0; i < points.size(); ++i)
            doubled_area += PointD::from(points[i]).cross(PointD::from(points[(i + 1) % points.size()]));
        return doubled_area;
    }

    PointD unit_tangent(CurveSegment const& curve, double t)
    {
        auto const tangent = curve.tangent_at(t);
        if (!tangent)
            ak::panic("a segment that goes somewhere has directions");
        return tangent->normalized();
    }

    // Curves become vertices at their subdivision points, each with the
    // curve's direction there.
    void append_segment(Polyline& polyline, Segment const& segment)
    {
        if (segment.is_degenerate())
            return;
        auto& vertices = polyline.vertices;
        if (vertices.empty())
            ak::panic("a polyline has a start");
        auto const curve = *CurveSegment::from(segment);
        auto const start_direction = unit_tangent(curve, 0);
        vertices.back().outgoing = start_direction;
        if (vertices.back().incoming.is_zero())
            vertices.back().incoming = start_direction;
        auto const count = curve.subdivision_count();
        for (unsigned i = 1; i <= count; ++i) {
            double const t = static_cast<double>(i) / count;
            auto const point = i == count ? curve.end_point() : curve.point_at(t);
            auto const direction = unit_tangent(curve, t);
            if (point == vertices.back().position)
                vertices.back().outgoing = direction;
            else
                vertices.push_back({point, direction, direction});
        }
    }

    // Whether flattening stays within max_flattened_vertices, from the
    // subdivision counts alone: each Move makes a vertex, and each piece of a
    // segment that goes somewhere at most one.
    bool flattens_within_bound(PathGeometry const& geometry)
    {
        std::size_t vertices = 0;
        for (auto const& segment : geometry.segments()) {
            if (segment.verb == PathVerb::Move)
                ++vertices;
            else if (!segment.is_degenerate())
                vertices += CurveSegment::from(segment)->subdivision_count();
            if (vertices > max_flattened_vertices)
                return false;
        }
        return true;
    }

    // A subpath is kept when anything but its Move reached it, even a segment
    // that goes nowhere: a dot still gets its caps.
    ak::Vector<Polyline> flatten(PathGeometry const& geometry)
    {
        ak::Vector<Polyline> polylines;
        std::optional<Polyline> current;
        bool reached = false;
        auto const finish = [&] {
            if (current && reached)
                polylines.push_back(std::move(*current));
            current.reset();
        };
        for (auto const& segment : geometry.segments()) {
            if (segment.verb == PathVerb::Move) {
                finish();
                current = Polyline{};
                current->vertices.push_back({PointD::from(segment.points[0]), {}, {}});
                reached = false;
                continue;
            }
            if (!current)
                ak::panic("a segment follows a move");
            reached = true;
            if (segment.verb != PathVerb::Close || segment.points[0] != segment.points[1])
                append_segment(*current, segment);
            if (segment.verb == PathVerb::Close)
                current->closed = true;
        }
        finish();
        return polylines;
    }

    void merge_repeated_positions(Vertices& vertices)
    {
        std::size_t kept = 0;
        for (std::size_t i = 1; i < vertices.size(); ++i) {
            if (vertices[i].position == vertices[kept].position)
                vertices[kept].outgoing = vertices[i].outgoing;
            else
                vertices[++kept] = vertices[i];
        }
        if (!vertices.empty())
            vertices.resize(kept + 1);
    }

    // Emits the pieces of the stroke into one path.
    class Outline {
    public:
        Outline(double half_width, StrokeStyle const& style)
            : m_half_width(half_width)
            , m_style(style)
        {
        }

        PathGeometry take() { return std::move(m_geometry); }
        // Once a piece would pass max_stroke_verbs, what was drawn is gone
        // and nothing more is.
        bool gave_up() const { return m_gave_up; }

        void stroke_polyline(Vertices& vertices, bool closed)
        {
            if (m_gave_up)
                return;
            merge_repeated_positions(vertices);
            if (vertices.empty())
                ak::panic("a polyline has a start");
            if (vertices.size() == 1) {
                dot(vertices.front().position);
                return;
            }
            for (std::size_t i = 0; i + 1 < vertices.size(); ++i)
                edge(vertices[i], vertices[i + 1]);
            for (std::size_t i = 1; i + 1 < vertices.size(); ++i)
                join(vertices[i].position, vertices[i].incoming, vertices[i].outgoing);
            auto const& first = vertices.front();
            auto const& last = vertices.back();
            if (closed) {
                join(first.position, last.incoming, first.outgoing);
            } else {
                cap(first.position, -first.outgoing);
                cap(last.position, last.incoming);
            }
        }

    private:
        void move_to(PointF point) { m_geometry.move_to(point.x, point.y); }
        void line_to(PointF point) { m_geometry.line_to(point.x, point.y); }
        void conic_to(PointD control, PointD end, double weight)
        {
            m_geometry.conic_to(static_cast<float>(control.x), static_cast<float>(control.y), static_cast<float>(end.x), static_cast<float>(end.y), static_cast<float>(weight));
        }

        // Whether a piece of this many verbs still fits under the bound.
        bool has_room_for(std::size_t verbs)
        {
            if (!m_gave_up && m_geometry.verbs().size() + verbs > max_stroke_verbs) {
                m_gave_up = true;
                m_geometry = {};
            }
            return !m_gave_up;
        }

        // Reversed where needed so that every piece turns the same way and
        // the non-zero rule paints their union. The area is that of the
        // points as stored: a piece that rounding flattens is dropped, and
        // one that it turns over is still stored positive.
        void polygon(std::span<PointD const> unrounded)
        {
            std::array<PointF, 4> stored;
            auto const points = std::span(stored).first(unrounded.size());
            for (std::size_t i = 0; i < points.size(); ++i)
                points[i] = unrounded[i].narrowed();
            double const doubled_area = doubled_signed_area(points);
            if (is_degenerate(doubled_area) || !has_room_for(points.size() + 1))
                return;
            if (doubled_area < 0)
                std::reverse(points.begin(), points.end());
            move_to(points[0]);
            for (std::size_t i = 1; i < points.size(); ++i)
                line_to(points[i]);
            m_geometry.close();
        }
        void polygon(std::initializer_list<PointD> points) { polygon(std::span<PointD const>(points.begin(), points.size())); }

        void circle(PointD centre)
        {
            constexpr float quarter_weight = 0.70710677f;
            double const w = m_half_width;
            auto const [x, y] = centre;
            // A circle too small for its coordinates' precision has no area.
            std::array const corners{PointD{x + w, y + w}.narrowed(), PointD{x - w, y + w}.narrowed(), PointD{x - w, y - w}.narrowed(), PointD{x + w, y - w}.narrowed()};
            if (is_degenerate(doubled_signed_area(corners)) || !has_room_for(6))
                return;
            move_to(PointD{x + w, y}.narrowed());
            conic_to({x + w, y + w}, {x, y + w}, quarter_weight);
            conic_to({x - w, y + w}, {x - w, y}, quarter_weight);
            conic_to({x - w, y - w}, {x, y - w}, quarter_weight);
            conic_to({x + w, y - w}, {x + w, y}, quarter_weight);
            m_geometry.close();
        }

        // A polyline that stayed at one point.
        void dot(PointD point)
        {
            double const w = m_half_width;
            switch (m_style.cap) {
            case LineCap::Round:
                circle(point);
                return;
            case LineCap::Square:
                polygon({{point.x - w, point.y - w}, {point.x + w, point.y - w}, {point.x + w, point.y + w}, {point.x - w, point.y + w}});
                return;
            case LineCap::Butt:
                return;
            }
        }

        // The quadrilateral between the offsets at both ends; where its
        // sides cross (the directions at the ends turn far) it is drawn as
        // four triangles around the first end instead.
        void edge(StrokeVertex const& a, StrokeVertex const& b)
        {
            auto const offset_a = m_half_width * perpendicular(a.outgoing);
            auto const offset_b = m_half_width * perpendicular(b.incoming);
            std::array<PointD, 4> const quad{a.position + offset_a, b.position + offset_b, b.position - offset_b, a.position - offset_a};
            bool turns_left = false;
            bool turns_right = false;
            for (std::size_t i = 0; i < 4; ++i) {
                double const turn = (quad[i] - quad[(i + 3) % 4]).cross(quad[(i + 1) % 4] - quad[i]);
                turns_left = turns_left || turn > 0;
                turns_right = turns_right || turn < 0;
            }
            if (!(turns_left && turns_right)) {
                polygon(quad);
                return;
            }
            polygon({a.position, quad[0], quad[1]});
            polygon({a.position, quad[1], b.position});
            polygon({a.position, b.position, quad[2]});
            polygon({a.position, quad[2], quad[3]});
        }

        void join(PointD point, PointD incoming, PointD outgoing)
        {
            double const cross = incoming.cross(outgoing);
            double const dot = incoming.dot(outgoing);
            if (cross == 0 && dot > 0)
                return;
            double const w = m_half_width;
            // The cosine of half the turn.
            double const c = std::sqrt(std::max((dot + 1) * 0.5, 0.0));
            double const side = cross > 0 ? -w : w;
            auto const outer_in = point + side * perpendicular(incoming);
            auto const outer_out = point + side * perpendicular(outgoing);
            auto const bisector = (outer_in - point) + (outer_out - point);
            switch (m_style.join) {
            case LineJoin::Miter:
                if (c > 0 && m_style.miter_limit >= 1 / c) {
                    polygon({point, outer_in, point + (w / c) * bisector.normalized(), outer_out});
                    return;
                }
                break;
            case LineJoin::Round: {
                // Near a reversal the wedge's conic would be too wide to
                // hold; a full circle covers it.
                if (c < 0.1) {
                    circle(point);
                    return;
                }
                std::array const triangle{point.narrowed(), outer_in.narrowed(), outer_out.narrowed()};
                double const turn = doubled_signed_area(triangle);
                if (is_degenerate(turn) || !has_room_for(4))
                    return;
                auto const first = turn > 0 ? outer_in : outer_out;
                auto const second = turn > 0 ? outer_out : outer_in;
                move_to(triangle[0]);
                line_to(first.narrowed());
                conic_to(point + (w / c) * bisector.normalized(), second, c);
                m_geometry.close();
                return;
            }
            case LineJoin::Bevel:
                break;
            }
            polygon({point, outer_in, outer_out});
        }

        void cap(PointD point, PointD direction)
        {
            double const w = m_half_width;
            auto const normal = perpendicular(direction);
            switch (m_style.cap) {
            case LineCap::Round:
                circle(point);
                return;
            case LineCap::Square:
                polygon({point + w * normal, point + w * normal + w * direction, point - w * normal + w * direction, point - w * normal});
                return;
            case LineCap::Butt:
                return;
            }
        }

        PathGeometry m_geometry;
        double m_half_width;
        StrokeStyle const& m_style;
        bool m_gave_up{false};
    };

    // Where the pattern stands at the start of every polyline: the entry,
    // what is left of it, and whether it is on.
    struct DashPhase {
        std::size_t index{0};
        double remaining{0};
        bool on{true};
    };

    DashPhase starting_phase(std::span<float const> pattern, double sum, double offset)
    {
        double phase = std::fmod(offset, sum);
        if (phase < 0)
            phase = sum + phase;
        std::size_t index = 0;
        while (phase > pattern[index] || (phase == pattern[index] && pattern[index] > 0)) {
            phase -= pattern[index];
            index = (index + 1) % pattern.size();
        }
        return {index, pattern[index] - phase, index % 2 == 0};
    }

    // Cuts polylines into dashes and strokes each as an open polyline, in
    // order along the polyline.
    class Dasher {
    public:
        Dasher(std::span<float const> pattern, DashPhase start, Outline& outline)
            : m_pattern(pattern)
            , m_start(start)
            , m_outline(outline)
        {
        }

        void dash(Polyline const& polyline)
        {
            auto const& vertices = polyline.vertices;
            if (vertices.size() < 2)
                return;
            // A closed polyline that starts on and ends within a dash, after
            // another dash has ended, runs that last dash on through the
            // start into the first one: the first dash is held back for it.
            // Otherwise the first dash stays first.
            bool holds_first = false;
            if (polyline.closed && m_start.on) {
                bool a_dash_ended = false;
                auto const end = walk(
                    vertices, [&](StrokeVertex const&, bool ends_dash) { a_dash_ended = a_dash_ended || ends_dash; }, [](StrokeVertex const&) {});
                holds_first = end.on && a_dash_ended;
            }

            std::optional<Vertices> first_dash;
            Vertices current;
            if (m_start.on)
                current.push_back(vertices.front());
            auto const end = walk(
                vertices,
                [&](StrokeVertex const& boundary, bool ends_dash) {
                    // Off, the boundary starts a dash; on, it ends one.
                    current.push_back(boundary);
                    if (!ends_dash)
                        return;
                    if (holds_first && !first_dash)
                        first_dash = std::move(current);
                    else
                        stroke_dash(current);
                    current.clear();
                },
                [&](StrokeVertex const& vertex) { current.push_back(vertex); });

            if (first_dash) {
                current.back().outgoing = first_dash->front().outgoing;
                current.insert(current.end(), first_dash->begin() + 1, first_dash->end());
            }
            if (end.on)
                stroke_dash(current);
        }

    private:
        // Walks the pattern along the vertices from the start phase: calls
        // boundary with the vertex where the pattern passes to its next entry
        // and whether a dash ends there, and vertex with each vertex reached
        // within a dash. Gives the phase at the end.
        template<typename Boundary, typename Vertex>
        DashPhase walk(Vertices const& vertices, Boundary const& boundary, Vertex const& vertex) const
        {
            auto phase = m_start;
            for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
                auto const& a = vertices[i];
                auto const& b = vertices[i + 1];
                auto const chord = b.position - a.position;
                double const length = chord.length();
                double covered = 0;
                while (phase.remaining < length - covered) {
                    covered += phase.remaining;
                    double const t = covered / length;
                    auto direction = a.outgoing + t * (b.incoming - a.outgoing);
                    // Directions that cancel (a cusp within the edge) leave
                    // the edge's own.
                    direction = direction.length() > 0 ? direction.normalized() : chord.normalized();
                    boundary(StrokeVertex{a.position + t * chord, direction, direction}, phase.on);
                    phase.on = !phase.on;
                    phase.index = (phase.index + 1) % m_pattern.size();
                    phase.remaining = m_pattern[phase.index];
                }
                if (phase.on)
                    vertex(b);
                phase.remaining -= length - covered;
            }
            return phase;
        }

        void stroke_dash(Vertices& dash)
        {
            if (dash.empty())
                ak::panic("a dash has points");
            m_outline.stroke_polyline(dash, false);
        }

        std::span<float const> m_pattern;
        DashPhase m_start;
        Outline& m_outline;
    };

    // The pattern's sum when the pattern is usable; nothing strokes solid.
    std::optional<double> usable_dash_sum(StrokeStyle const& style)
    {
        auto const& pattern = style.dash_pattern;
        if (pattern.size() % 2 != 0 || !is_finite(style.dash_offset))
            return {};
        double sum = 0;
        for (auto const entry : pattern) {
            if (!is_finite(entry) || entry < 0)
                return {};
            sum += entry;
        }
        if (!(sum > 0))
            return {};
        return sum;
    }

    // How many times the polylines cross from one pattern entry to the next,
    // at most: once per entry for every pattern's length along them, and
    // once more per entry for every polyline, which starts the pattern
    // afresh. Every crossing may start or end a dash.
    double dash_boundary_bound(ak::Vector<Polyline> const& polylines, std::size_t pattern_size, double sum)
    {
        double length = 0;
        double dashed_polylines = 0;
        for (auto const& polyline : polylines) {
            auto const& vertices = polyline.vertices;
            dashed_polylines += vertices.size() >= 2;
            for (std::size_t i = 0; i + 1 < vertices.size(); ++i)
                length += (vertices[i + 1].position - vertices[i].position).length();
        }
        return (length / sum + dashed_polylines) * static_cast<double>(pattern_size);
    }

}

PathGeometry stroke(PathGeometry const& geometry, StrokeStyle const& style)
{
    double const half_width = double{style.width} * 0.5;
    if (!geometry.all_finite() || geometry.is_empty() || !(half_width > 0) || !std::isfinite(half_width))
        return {};
    if (!flattens_within_bound(geometry))
        return {};
    auto polylines = flatten(geometry);
    Outline outline(half_width, style);

    auto dash_sum = usable_dash_sum(style);
    if (dash_sum && !(dash_boundary_bound(polylines, style.dash_pattern.size(), *dash_sum) <= max_dash_count))
        dash_sum.reset();
    if (!dash_sum) {
        for (auto& polyline : polylines)
            outline.stroke_polyline(polyline.vertices, polyline.closed);
        return outline.take();
    }
    Dasher dasher(style.dash_pattern, starting_phase(style.dash_pattern, *dash_sum, style.dash_offset), outline);
    for (auto const& polyline : polylines) {
        if (outline.gave_up())
            break;
        dasher.dash(polyline);
    }
    return outline.take();
}

}
