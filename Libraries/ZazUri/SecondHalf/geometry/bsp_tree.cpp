/*
 * Puts 3D polygons in back-to-front order for an eye position, and maps shapes through a matrix
 * into polygons clipped to what lies in front of the viewer. order_polygons() gives each polygon a
 * plane, then tries a plain sort if all planes are parallel. Where that does not apply, it builds
 * a binary space partitioning tree, cutting polygons that straddle a plane, and walks it from the
 * far side to the near side. Both routes share one Tolerance for how close to a plane counts as
 * lying in it.
 */
#include <ZazUri/SecondHalf/geometry/bsp_tree.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace gfx::bsp_tree {

namespace {

    // Points at or behind this w are behind the viewer.
    constexpr float min_w = 1e-5f;
    // Normals whose cross product is this small are parallel.
    constexpr float parallel_cross_squared = 1e-12f;
    // How far from a plane, in the transformed space, a point still lies in it.
    constexpr float plane_thickness = 0.05f;
    constexpr float min_transformed_length = 1e-6f;
    // Share of the largest coordinate that is the least tolerance, to absorb float rounding:
    // coordinates up to 100000 give 0.1.
    constexpr float relative_epsilon = 1e-6f;
    constexpr std::size_t no_child = std::numeric_limits<std::size_t>::max();

    Point3 operator-(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    Point3 operator+(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    Point3 operator*(Point3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    Point3 operator-(Point3 a) { return {-a.x, -a.y, -a.z}; }
    float dot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    Point3 cross(Point3 a, Point3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

    // The points p with dot(normal, p) == dist. plane_of() makes the normal unit length, so
    // dot(normal, p) - dist is a signed distance, positive on the side the normal points to.
    struct Plane {
        Point3 normal;
        float dist{0};
    };

    // The plane travels with the polygon, so pieces cut from it keep the plane of the whole
    // instead of one worked out from rounded points.
    struct PlanarPolygon {
        BspPolygon polygon;
        Plane plane;
    };

    using PolygonList = ak::Vector<PlanarPolygon>;

    // Nothing for fewer than 3 points or an exactly zero normal; a NaN normal
    // keeps the polygon.
    std::optional<Plane> plane_of(ak::Vector<Point3> const& points)
    {
        if (points.size() < 3)
            return std::nullopt;
        Point3 const origin = points[0];
        Point3 normal;
        // Sums the triangle fan around the first point, so points in one line with it add nothing,
        // where a normal taken from three points alone could come out zero.
        for (std::size_t j = 2; j < points.size(); ++j)
            normal = normal + cross(points[j - 1] - origin, points[j] - origin);
        float const squared_length = dot(normal, normal);
        if (squared_length == 0)
            return std::nullopt;
        normal = normal * (1 / std::sqrt(squared_length));
        return Plane{normal, dot(normal, origin)};
    }

    bool eye_in_front(Plane const& plane, Point4 eye)
    {
        // Both sides are multiplied by eye.w, so an eye with w = 0 works as a direction. For the
        // plane z = 2, the eye (0, 0, 10, 1) gives 10 > 2 and the direction (0, 0, 1, 0) gives 1 >
        // 0. An eye in the plane is not in front.
        return plane.normal.x * eye.x + plane.normal.y * eye.y + plane.normal.z * eye.z > plane.dist * eye.w;
    }

    // The plane's thickness is fixed in the transformed space, so a transform
    // that shrinks the normal's direction thickens it here. The translation
    // column meets the direction's w of 0.
    class Tolerance {
    public:
        // Keeps a reference, so the transform must outlive this object.
        Tolerance(Matrix4x4 const& transform, float epsilon)
            : m_transform(transform)
            , m_epsilon(epsilon)
        {
        }

        float of(Point3 normal) const
        {
            auto row = [&](int r) {
                return m_transform.at(r, 0) * normal.x + m_transform.at(r, 1) * normal.y + m_transform.at(r, 2) * normal.z + m_transform.at(r, 3) * 0.0f;
            };
            Point3 const mapped{row(0), row(1), row(2)};
            float const length = std::sqrt(dot(mapped, mapped));
            // A transform that keeps lengths gives 0.05, one that halves them 0.05 / 0.5 = 0.1.
            // The floor on the length stops a flattened normal from dividing by 0 and caps the
            // result at 50000.
            float const tolerance = plane_thickness / std::fmax(length, min_transformed_length);
            return std::fmax(tolerance, m_epsilon);
        }

    private:
        Matrix4x4 const& m_transform;
        float m_epsilon;
    };

    float largest_coordinate(PolygonList const& polygons)
    {
        float largest = 0;
        for (auto const& entry : polygons) {
            for (auto const& point : entry.polygon.points)
                largest = std::fmax(largest, std::fmax(std::fabs(point.x), std::fmax(std::fabs(point.y), std::fabs(point.z))));
        }
        return largest;
    }

    // The list must not be empty. For unit normals the squared cross product is the squared sine
    // of their angle, so opposite normals pass too. A NaN fails the comparison and sends the list
    // to the tree.
    bool all_parallel(PolygonList const& polygons)
    {
        Point3 const first = polygons[0].plane.normal;
        return std::all_of(polygons.begin(), polygons.end(), [&](PlanarPolygon const& entry) {
            Point3 const c = cross(first, entry.plane.normal);
            return dot(c, c) <= parallel_cross_squared;
        });
    }

    // Parallel planes need no splitting: sorting by the offset along the
    // normal that points at the eye puts the farthest first, as long as the
    // eye lies beyond every plane. Planes closer than the tolerance count as
    // one plane and keep their input order. Nothing when the eye lies
    // between the planes: looking one way it sees the planes in the other
    // order, which only the tree gets right.
    std::optional<ak::Vector<BspPolygon>> order_parallel(PolygonList& polygons, Point4 eye, Tolerance const& tolerance)
    {
        Plane const& first = polygons[0].plane;
        Point3 const towards_eye = eye_in_front(first, eye) ? first.normal : -first.normal;

        struct Keyed {
            float key;
            std::size_t position;
        };
        ak::Vector<Keyed> keyed;
        keyed.reserve(polygons.size());
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            auto const& plane = polygons[i].plane;
            // Normals may point either way, so the offset is restated along towards_eye: normal
            // (0, 0, -1) with dist -3 is the plane z = 3, and with towards_eye (0, 0, 1) its key
            // is 3.
            float const key = dot(towards_eye, plane.normal) > 0 ? plane.dist : -plane.dist;
            // No polygon has been moved yet, so the caller can still build the tree from the same
            // list.
            if (!eye_in_front({towards_eye, key}, eye))
                return std::nullopt;
            keyed.push_back({key, i});
        }
        // NaN keys go last, so that the order stays a strict weak one.
        std::stable_sort(keyed.begin(), keyed.end(), [](Keyed const& a, Keyed const& b) {
            if (std::isnan(a.key) || std::isnan(b.key))
                return !std::isnan(a.key) && std::isnan(b.key);
            return a.key < b.key;
        });

        float const thickness = tolerance.of(towards_eye);
        for (std::size_t start = 0; start < keyed.size();) {
            // Distance is measured from the group's first plane, so groups do not creep: with a
            // thickness of 0.05, keys 0, 0.04 and 0.08 give {0, 0.04} and {0.08}.
            std::size_t end = start + 1;
            while (end < keyed.size() && keyed[end].key - keyed[start].key <= thickness)
                ++end;
            std::sort(keyed.begin() + start, keyed.begin() + end, [](Keyed const& a, Keyed const& b) { return a.position < b.position; });
            start = end;
        }

        ak::Vector<BspPolygon> ordered;
        ordered.reserve(keyed.size());
        for (auto const& entry : keyed)
            ordered.push_back(std::move(polygons[entry.position].polygon));
        return ordered;
    }

    // Children are indexes into the node vector, since pointers would dangle when it grows. The
    // polygons are those that lie in the plane, the splitter among them.
    struct BspNode {
        ak::Vector<BspPolygon> polygons;
        std::size_t front{no_child};
        std::size_t back{no_child};
        Plane plane;
    };

    // A list that still needs a node, and where to link that node; a parent of no_child marks the
    // root.
    struct WorkItem {
        PolygonList polygons;
        std::size_t parent{no_child};
        bool front_side{false};
    };

    // The pieces of a polygon on each side of a plane; a vertex within the
    // tolerance goes to both, and each edge that crosses from one side to the
    // other adds its crossing point to both.
    void split_polygon(PlanarPolygon entry, ak::Vector<float> const& distances, float tolerance, PolygonList& front, PolygonList& back)
    {
        auto const& points = entry.polygon.points;
        // Both pieces keep the id of the whole, so an id can occur more than once in the result.
        auto piece = [&] { return PlanarPolygon{BspPolygon{{}, entry.polygon.id, true}, entry.plane}; };
        PlanarPolygon front_piece = piece();
        PlanarPolygon back_piece = piece();
        for (std::size_t i = 0; i < points.size(); ++i) {
            std::size_t const next = (i + 1) % points.size();
            float const d = distances[i];
            float const d_next = distances[next];
            if (d >= -tolerance)
                front_piece.polygon.points.push_back(points[i]);
            if (d <= tolerance)
                back_piece.polygon.points.push_back(points[i]);
            if ((d > tolerance && d_next < -tolerance) || (d < -tolerance && d_next > tolerance)) {
                // The distances have opposite signs here, so the divisor is not 0 and s lies
                // between 0 and 1: distances 3 and -1 give 3 / 4, three quarters of the way to the
                // next point.
                float const s = d / (d - d_next);
                Point3 const crossing = points[i] + (points[next] - points[i]) * s;
                front_piece.polygon.points.push_back(crossing);
                back_piece.polygon.points.push_back(crossing);
            }
        }
        if (front_piece.polygon.points.size() >= 3)
            front.push_back(std::move(front_piece));
        if (back_piece.polygon.points.size() >= 3)
            back.push_back(std::move(back_piece));
    }

    // Built with an explicit stack: a deep tree must not cost call depth.
    ak::Vector<BspNode> build_tree(PolygonList polygons, Tolerance const& tolerance)
    {
        ak::Vector<BspNode> nodes;
        ak::Vector<WorkItem> work;
        work.push_back({std::move(polygons), no_child, false});
        ak::Vector<float> distances;
        while (!work.empty()) {
            WorkItem item = std::move(work.back());
            work.pop_back();
            std::size_t const index = nodes.size();
            // The link is set before the node exists; it holds because the node is pushed later in
            // this round and nothing else grows the vector in between.
            if (item.parent != no_child)
                (item.front_side ? nodes[item.parent].front : nodes[item.parent].back) = index;

            // The list is never empty here. The splitter stays in this node and each other polygon
            // adds at most one entry to a side, so child lists are shorter and the loop ends. The
            // middle one halves a list sorted by depth: 8 parallel polygons, well apart, leave 4
            // and 3.
            std::size_t const splitter = item.polygons.size() / 2;
            BspNode node;
            node.plane = item.polygons[splitter].plane;
            float const thickness = tolerance.of(node.plane.normal);
            PolygonList front;
            PolygonList back;
            for (std::size_t i = 0; i < item.polygons.size(); ++i) {
                auto& entry = item.polygons[i];
                // The splitter is stored in its turn, so that polygons in the same plane keep
                // their input order.
                if (i == splitter) {
                    node.polygons.push_back(std::move(entry.polygon));
                    continue;
                }
                distances.clear();
                std::size_t front_count = 0;
                std::size_t back_count = 0;
                for (auto const& point : entry.polygon.points) {
                    float const d = dot(point, node.plane.normal) - node.plane.dist;
                    distances.push_back(d);
                    front_count += d > thickness ? 1 : 0;
                    back_count += d < -thickness ? 1 : 0;
                }
                // Also taken when every distance is NaN, as neither count rises.
                if (front_count == 0 && back_count == 0)
                    node.polygons.push_back(std::move(entry.polygon));
                else if (back_count == 0)
                    front.push_back(std::move(entry));
                else if (front_count == 0)
                    back.push_back(std::move(entry));
                else
                    split_polygon(std::move(entry), distances, thickness, front, back);
            }
            nodes.push_back(std::move(node));
            if (!front.empty())
                work.push_back({std::move(front), index, true});
            if (!back.empty())
                work.push_back({std::move(back), index, false});
        }
        return nodes;
    }

    // Far side, the node's own polygons, near side; walked with an explicit
    // stack for the same reason as the building.
    ak::Vector<BspPolygon> walk_tree(ak::Vector<BspNode> nodes, Point4 eye)
    {
        struct Visit {
            std::size_t node;
            bool visited;
        };
        ak::Vector<BspPolygon> ordered;
        ak::Vector<Visit> stack;
        stack.push_back({0, false});
        while (!stack.empty()) {
            Visit const visit = stack.back();
            auto& node = nodes[visit.node];
            bool const in_front = eye_in_front(node.plane, eye);
            std::size_t const far = in_front ? node.back : node.front;
            std::size_t const near = in_front ? node.front : node.back;
            // First visit: mark the node, then finish its whole far side before coming back to it.
            if (!visit.visited) {
                stack.back().visited = true;
                if (far != no_child)
                    stack.push_back({far, false});
                continue;
            }
            // Second visit: the far side is done. The node leaves the stack before its near side
            // goes on, so a chain of near sides does not deepen the stack.
            stack.pop_back();
            for (auto& polygon : node.polygons)
                ordered.push_back(std::move(polygon));
            if (near != no_child)
                stack.push_back({near, false});
        }
        return ordered;
    }

    float w_of(Matrix4x4 const& transform, Point3 point)
    {
        return transform.at(3, 0) * point.x + transform.at(3, 1) * point.y + transform.at(3, 2) * point.z + transform.at(3, 3);
    }

}

ak::Vector<BspPolygon> order_polygons(ak::Vector<BspPolygon> polygons, Point4 eye, Matrix4x4 const& transform)
{
    PolygonList kept;
    kept.reserve(polygons.size());
    for (auto& polygon : polygons) {
        // A polygon without a plane has no area to show and is left out of the result.
        if (auto plane = plane_of(polygon.points))
            kept.push_back({std::move(polygon), *plane});
    }
    polygons.clear();
    if (kept.empty())
        return {};

    Tolerance const tolerance(transform, relative_epsilon * largest_coordinate(kept));
    if (all_parallel(kept)) {
        if (auto ordered = order_parallel(kept, eye, tolerance))
            return std::move(*ordered);
    }
    return walk_tree(build_tree(std::move(kept), tolerance), eye);
}

// Walks the edges from p to c. A visible p is kept, divided by its w, and an edge with one visible
// end adds the point where w reaches min_w. A quad with one corner behind becomes 3 + 2 = 5
// points; one wholly behind gives an empty list.
ak::Vector<Point3> clip_to_positive_w(std::span<Point4 const> points)
{
    ak::Vector<Point3> clipped;
    clipped.reserve(8);
    std::size_t const count = points.size();
    for (std::size_t i = 1; i <= count; ++i) {
        Point4 const& p = points[i - 1];
        Point4 const& c = points[i % count];
        if (p.w > min_w) {
            clipped.push_back({p.x / p.w, p.y / p.w, p.z / p.w});
            if (c.w > min_w)
                continue;
        } else if (!(c.w > min_w)) {
            continue;
        }
        // For w going from 1 to -1, t is 0.99999 / 2, just under one half. The coordinates are
        // interpolated before the division, as they are linear along the edge only until then.
        float const t = (min_w - p.w) / (c.w - p.w);
        float const w = t * (c.w - p.w) + p.w;
        clipped.push_back({(p.x + t * (c.x - p.x)) / w, (p.y + t * (c.y - p.y)) / w, (p.z + t * (c.z - p.z)) / w});
    }
    return clipped;
}

ak::Vector<Point3> transform_rect_to_polygon(Matrix4x4 const& transform, RectF rect)
{
    float const right = rect.x + rect.width;
    float const bottom = rect.y + rect.height;
    // The corners go round the rect, because the clipping takes neighbours in the list as edges.
    std::array<Point4, 4> const corners{{
        transform.map_point({rect.x, rect.y, 0, 1}),
        transform.map_point({right, rect.y, 0, 1}),
        transform.map_point({right, bottom, 0, 1}),
        transform.map_point({rect.x, bottom, 0, 1}),
    }};
    return clip_to_positive_w(corners);
}

// The points must follow the polygon's outline, as the clipping joins each to the next and the
// last to the first.
ak::Vector<Point3> transform_points_to_polygon(Matrix4x4 const& transform, std::span<Point3 const> points)
{
    ak::Vector<Point4> mapped;
    mapped.reserve(points.size());
    for (auto const& point : points)
        mapped.push_back(transform.map_point({point.x, point.y, point.z, 1}));
    return clip_to_positive_w(mapped);
}

// Uses the same limit as clip_to_positive_w(), so a w of exactly min_w counts as behind in both.
// An empty list gives false.
bool crosses_w_plane(Matrix4x4 const& transform, std::span<Point3 const> points)
{
    bool any_in_front = false;
    bool any_behind = false;
    for (auto const& point : points) {
        bool const in_front = w_of(transform, point) > min_w;
        any_in_front = any_in_front || in_front;
        any_behind = any_behind || !in_front;
    }
    return any_in_front && any_behind;
}

}
