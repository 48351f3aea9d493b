/*
 * Checks the ordering of flat polygons for painting from back to front, along with the helpers
 * that project and clip them. order_polygons gets polygons with ids, a homogeneous eye position
 * and a transform, and returns pieces from farthest to nearest, cutting polygons that cross. Small
 * hand-made scenes pin down exact orders, dropped input and the treatment of w. The last test
 * builds random scenes and judges the result by casting rays, using its own double precision
 * geometry rather than the code under test.
 */
#include <Eigen/Dense>
#include <ZazUri/SecondHalf/geometry/bsp_tree.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <optional>
#include <random>

using gfx::Matrix4x4;
using gfx::Point3;
using gfx::Point4;
using gfx::bsp_tree::BspPolygon;
using gfx::bsp_tree::order_polygons;

namespace {

ak::Vector<Point3> points_of(std::initializer_list<Point3> points) { return ak::Vector<Point3>(points); }

// A unit square at height z whose normal is (0, 0, 1), or (0, 0, −1) when
// wound the other way.
BspPolygon square_at(float z, std::uint64_t id, bool clockwise = false)
{
    auto points = points_of({{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}});
    if (clockwise)
        std::reverse(points.begin(), points.end());
    // The last field is the split flag: it goes in as false, and the tests expect it to be true
    // only on pieces of a polygon that was cut.
    return {std::move(points), id, false};
}

std::vector<std::uint64_t> ids_of(ak::Vector<BspPolygon> const& polygons)
{
    std::vector<std::uint64_t> ids;
    for (auto const& polygon : polygons)
        ids.push_back(polygon.id);
    return ids;
}

// Lets a test write its scene as a braced list and still hand over the vector type that
// order_polygons takes.
ak::Vector<BspPolygon> polygons_of(std::vector<BspPolygon> polygons)
{
    ak::Vector<BspPolygon> list;
    for (auto& polygon : polygons)
        list.push_back(std::move(polygon));
    return list;
}

Matrix4x4 scaling(float x, float y, float z)
{
    // The entries are stored row by row, so 0, 5 and 10 are the diagonal factors for x, y and z.
    auto matrix = Matrix4x4::identity();
    matrix.entries[0] = x;
    matrix.entries[5] = y;
    matrix.entries[10] = z;
    return matrix;
}

}

TEST(BspTree, OnePolygonComesBackUnchanged)
{
    // A sloping triangle with uneven coordinates: the exact comparison below holds only if the
    // points are passed through and not recomputed.
    auto const points = points_of({{1, 2, 3}, {4, 5, 7}, {0, 9, 1}});
    ak::Vector<BspPolygon> input;
    input.push_back({points, 42, false});
    auto const output = order_polygons(std::move(input), {0, 0, 100, 1}, Matrix4x4::identity());
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0].points, points);
    EXPECT_EQ(output[0].id, 42u);
    EXPECT_FALSE(output[0].split);
}

TEST(BspTree, ParallelPolygonsFarthestFirst)
{
    // The heights are z values of unit squares, and expected lists their indexes in painting
    // order, farthest first.
    struct Case {
        char const* name;
        std::vector<float> heights;
        Point4 eye;
        Matrix4x4 transform;
        std::vector<std::uint64_t> expected;
    };
    auto const identity = Matrix4x4::identity();
    // An eye with w = 0 is a direction instead of a place. Squares 0.01 apart count as lying in
    // one plane and keep the order they were given in: with heights 0.01 and 0 and the eye above,
    // sorting by distance would give 1, 0, but 0, 1 is expected. Scaling z by 0.1 brings squares
    // 0.3 apart to 0.03, which is again treated as one plane; under the identity the same squares
    // are sorted.
    Case const cases[] = {
        {"eye above", {0, 10}, {0, 0, 100, 1}, identity, {0, 1}},
        {"eye below", {0, 10}, {0, 0, -100, 1}, identity, {1, 0}},
        {"eye above, given top first", {10, 0}, {0, 0, 100, 1}, identity, {1, 0}},
        {"eye at infinity above", {0, 10}, {0, 0, 1, 0}, identity, {0, 1}},
        {"eye between the upper planes", {0, 10, 20}, {0, 0, 15, 1}, identity, {0, 1, 2}},
        // Looking up it sees 10 in front of 20.
        {"eye between the lower planes", {0, 10, 20}, {0, 0, 5, 1}, identity, {2, 1, 0}},
        {"closer than the tolerance, eye above", {0.01f, 0}, {0, 0, 100, 1}, identity, {0, 1}},
        {"closer than the tolerance, eye below", {0, 0.01f}, {0, 0, -100, 1}, identity, {0, 1}},
        {"a flattening transform thickens the planes", {0.3f, 0}, {0, 0, 100, 1}, scaling(1, 1, 0.1f), {0, 1}},
        {"without it the planes are apart", {0.3f, 0}, {0, 0, 100, 1}, identity, {1, 0}},
    };
    for (auto const& test_case : cases) {
        ak::Vector<BspPolygon> input;
        // The index in heights becomes the polygon's id, which is what makes the expected lists
        // readable as positions.
        for (std::size_t i = 0; i < test_case.heights.size(); ++i)
            input.push_back(square_at(test_case.heights[i], i));
        EXPECT_EQ(ids_of(order_polygons(std::move(input), test_case.eye, test_case.transform)), test_case.expected) << test_case.name;
    }

    // A polygon facing the other way sorts by where it lies, not by its
    // normal.
    auto const mixed = order_polygons(polygons_of({square_at(10, 0), square_at(5, 1, true), square_at(0, 2)}), {0, 0, 100, 1}, identity);
    // Heights 10, 5 and 0 have the ids 0, 1 and 2, so from an eye at 100 the lowest comes first
    // although the middle one is wound backwards.
    EXPECT_EQ(ids_of(mixed), (std::vector<std::uint64_t>{2, 1, 0}));
}

TEST(BspTree, CrossingPolygonsAreSplitAroundEachOther)
{
    // The floor at z = 0 crosses the wall in the plane x = 0, whose normal
    // is (1, 0, 0); the wall is the splitter of the two.
    auto floor = [] { return BspPolygon{points_of({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}), 1, false}; };
    auto wall = [] { return BspPolygon{points_of({{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}}), 2, false}; };
    // The eye looks from each side of the wall in turn. The polygons come from functions because
    // each call to order_polygons is given a newly built list.
    for (float eye_x : {5.0f, -5.0f}) {
        auto const output = order_polygons(polygons_of({floor(), wall()}), {eye_x, 0, 3, 1}, Matrix4x4::identity());
        // The far half of the floor comes first, then the whole wall, then the near half. Both
        // halves keep the floor's id, so an id may occur more than once in the output.
        ASSERT_EQ(ids_of(output), (std::vector<std::uint64_t>{1, 2, 1})) << eye_x;
        EXPECT_TRUE(output[0].split);
        EXPECT_FALSE(output[1].split);
        EXPECT_TRUE(output[2].split);
        // The far piece lies on the side away from the eye.
        for (auto const& point : output[0].points)
            EXPECT_LE(point.x * eye_x, 0) << eye_x;
        // Multiplying by eye_x lets one comparison serve both eyes. Points on the cut have x = 0
        // and belong to both pieces, so equality must be allowed.
        for (auto const& point : output[2].points)
            EXPECT_GE(point.x * eye_x, 0) << eye_x;
        // The cut at x = 0 turns the square into two rectangles: two old corners and two new ones
        // each.
        EXPECT_EQ(output[0].points.size(), 4u);
        EXPECT_EQ(output[2].points.size(), 4u);
    }
}

TEST(BspTree, PolygonsWithoutAreaAreDropped)
{
    // Two points, three points on one line and no points at all span no area, so only the square
    // with id 4 is left.
    auto const output = order_polygons(polygons_of({
                                           {points_of({{0, 0, 0}, {1, 1, 1}}), 1, false},
                                           {points_of({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}), 2, false},
                                           {points_of({}), 3, false},
                                           square_at(0, 4),
                                       }),
        {0, 0, 10, 1}, Matrix4x4::identity());
    EXPECT_EQ(ids_of(output), (std::vector<std::uint64_t>{4}));
    // When nothing with an area remains, the result is an empty list.
    EXPECT_TRUE(order_polygons(polygons_of({{points_of({{0, 0, 0}, {1, 1, 1}}), 1, false}}), {0, 0, 10, 1}, Matrix4x4::identity()).empty());
}

TEST(BspTree, ClippingToPositiveW)
{
    using gfx::bsp_tree::clip_to_positive_w;
    // The first point has w of exactly the limit 1e-5 and still counts as behind, so the
    // comparison with the limit is strict.
    std::vector<Point4> const behind{{0, 0, 0, 1e-5f}, {1, 0, 0, 0}, {1, 1, 0, -1}, {0, 1, 0, -5}};
    EXPECT_TRUE(clip_to_positive_w(behind).empty());
    EXPECT_TRUE(clip_to_positive_w(std::vector<Point4>{}).empty());

    std::vector<Point4> const in_front{{0, 0, 1, 1}, {2, 0, 1, 1}, {2, 3, 1, 1}, {0, 3, 1, 1}};
    EXPECT_EQ(clip_to_positive_w(in_front), points_of({{0, 0, 1}, {2, 0, 1}, {2, 3, 1}, {0, 3, 1}}));

    // Each point is divided by its own w: (2, 4, 6) with w = 2 becomes (1, 2, 3).
    std::vector<Point4> const divided{{2, 4, 6, 2}, {3, 3, 3, 3}, {-4, 4, 8, 4}};
    EXPECT_EQ(clip_to_positive_w(divided), points_of({{1, 2, 3}, {1, 1, 1}, {-1, 1, 2}}));

    // Half of the quad lies behind: each crossing edge ends at w = 1e-5.
    std::vector<Point4> const crossing{{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, -1}, {0, 1, 0, -1}};
    // On the edge from (1, 0) to (1, 1), w falls from 1 to -1 and reaches 1e-5 at (1 - 1e-5) / 2 =
    // 0.499995 of the way. There x is 1 and y is 0.499995, and dividing by 1e-5 gives about 100000
    // and 49999.5.
    auto const clipped = clip_to_positive_w(crossing);
    // Two corners in front are kept, and the two crossing edges each add one.
    ASSERT_EQ(clipped.size(), 4u);
    EXPECT_EQ(clipped[0], (Point3{0, 0, 0}));
    EXPECT_EQ(clipped[1], (Point3{1, 0, 0}));
    // The division by a w of 1e-5 leaves single precision about 1% of its
    // accuracy; the crossing's place along the edge keeps it.
    double const crossing_y = (1 - 1e-5) / 2;
    EXPECT_NEAR(clipped[2].x, 1e5, 1e3);
    // Both coordinates were divided by the same inexact w, so its error cancels in the quotient
    // and a far tighter tolerance holds.
    EXPECT_NEAR(clipped[2].y / clipped[2].x, crossing_y, 1e-6);
    // Both ends of this edge have x = 0, so no rounding can move the crossing off it.
    EXPECT_EQ(clipped[3].x, 0);
    EXPECT_NEAR(clipped[3].y, crossing_y * 1e5, 1e3);
}

TEST(BspTree, TransformedRectanglesAndPoints)
{
    using namespace gfx::bsp_tree;
    auto translated = Matrix4x4::identity();
    // Entries 3 and 11 are the last column of the x and z rows, which makes them offsets: x grows
    // by 10 and z falls by 1.
    translated.entries[3] = 10;
    translated.entries[11] = -1;
    // The rectangle's corners start at z = 0 and come out in the order they go round it, beginning
    // at its origin.
    EXPECT_EQ(transform_rect_to_polygon(translated, {0, 0, 2, 3}), points_of({{10, 0, -1}, {12, 0, -1}, {12, 3, -1}, {10, 3, -1}}));
    auto const triangle = points_of({{1, 1, 1}, {2, 1, 1}, {1, 2, 1}});
    EXPECT_EQ(transform_points_to_polygon(translated, triangle), points_of({{11, 1, 0}, {12, 1, 0}, {11, 2, 0}}));

    auto flipped = Matrix4x4::identity();
    // Negating the last diagonal entry gives each corner w = -1, so the whole rectangle is behind
    // and no polygon is left.
    flipped.entries[15] = -1;
    EXPECT_TRUE(transform_rect_to_polygon(flipped, {0, 0, 2, 3}).empty());

    // w = 1 − x: a point at x 1 or beyond is behind.
    auto tilted = Matrix4x4::identity();
    // Entry 12 is the factor of x in the w row: x = 0.5 gives w = 0.5, x = 1 gives 0 and x = 5
    // gives -4.
    tilted.entries[12] = -1;
    struct Case {
        char const* name;
        ak::Vector<Point3> points;
        bool expected;
    };
    float const not_a_number = std::numeric_limits<float>::quiet_NaN();
    // A crossing needs points on both sides, so an empty list has none. A NaN coordinate makes w
    // NaN, which is not counted as in front; together with a point that is in front it makes a
    // crossing.
    Case const cases[] = {
        {"no points", {}, false},
        {"all in front", points_of({{0, 0, 0}, {0.5f, 3, 9}}), false},
        {"all behind", points_of({{1, 0, 0}, {5, 3, 9}}), false},
        {"both sides", points_of({{0, 0, 0}, {5, 3, 9}}), true},
        {"in front and NaN", points_of({{0, 0, 0}, {not_a_number, 0, 0}}), true},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(crosses_w_plane(tilted, test_case.points), test_case.expected) << test_case.name;
}

namespace {

using Vector3 = Eigen::Vector3d;

Vector3 vector_of(Point3 point) { return {point.x, point.y, point.z}; }

// Unit normal by the sum of the fan's cross products, in double precision.
Vector3 normal_of(ak::Vector<Point3> const& points)
{
    // The cross products are added before normalising, so each triangle of the fan counts by its
    // area and a nearly straight first corner does no harm. Fewer than three points leave the sum
    // at zero, which gives no usable normal.
    Vector3 sum = Vector3::Zero();
    for (std::size_t j = 2; j < points.size(); ++j)
        sum += (vector_of(points[j - 1]) - vector_of(points[0])).cross(vector_of(points[j]) - vector_of(points[0]));
    return sum.normalized();
}

// How far inside the convex polygon the point of its plane lies: the
// smallest distance to an edge, negative outside.
double inside_margin(ak::Vector<Point3> const& points, Vector3 const& point)
{
    // The normal follows the winding, so the sign comes out the same for either direction round
    // the polygon. For the unit square, the point (0.25, 0.5) is 0.25 from the left edge and at
    // least 0.5 from the others, so the margin is 0.25; at x = -0.1 it is -0.1.
    Vector3 const normal = normal_of(points);
    double margin = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        Vector3 const a = vector_of(points[i]);
        Vector3 const edge = vector_of(points[(i + 1) % points.size()]) - a;
        // Nearly coincident corners give an edge without a reliable direction, and dividing by its
        // length would blow up the error.
        if (edge.norm() < 1e-9)
            continue;
        margin = std::min(margin, edge.cross(point - a).dot(normal) / edge.norm());
    }
    return margin;
}

// Where the ray from the eye along the direction meets the polygon's plane,
// as the multiple of the direction; nothing when it runs along the plane.
std::optional<double> ray_parameter(ak::Vector<Point3> const& points, Vector3 const& eye, Vector3 const& direction)
{
    Vector3 const normal = normal_of(points);
    // Solves normal · (eye + t · direction - first point) = 0 for t. The direction is not
    // normalised, so values of t can be compared only along the same ray, where a larger t means
    // farther from the eye.
    double const along = normal.dot(direction);
    if (std::fabs(along) < 1e-9)
        return std::nullopt;
    return normal.dot(vector_of(points[0]) - eye) / along;
}

// Draws scenes, eyes and targets from one generator, so a result depends on the seed and on the
// calls made before it. Adding or moving a single draw changes everything that follows.
class RandomScenes {
public:
    explicit RandomScenes(unsigned seed)
        : m_random(seed)
    {
    }

    ak::Vector<BspPolygon> scene()
    {
        ak::Vector<BspPolygon> polygons;
        int const count = std::uniform_int_distribution<int>(2, 6)(m_random);
        // Some scenes are all parallel, which takes the sorting path.
        std::optional<Vector3> shared_normal;
        if (std::bernoulli_distribution(0.2)(m_random))
            shared_normal = unit();
        // The id is the index in the scene, which the ray test relies on to find the original of a
        // piece. The argument of value_or is evaluated in either case, so parallel scenes consume
        // the draws of unit as well.
        for (int i = 0; i < count; ++i)
            polygons.push_back(polygon(shared_normal.value_or(unit()), static_cast<std::uint64_t>(i)));
        return polygons;
    }

    // Centres lie within 5 · √3, about 8.7, of the origin and radii are at most 4, so an eye at
    // distance 30 is outside the scene and the polygons lie ahead of it, at positive t.
    Vector3 eye() { return unit() * 30; }

    // A point inside one of the polygons, so that every ray meets something.
    Vector3 target(ak::Vector<BspPolygon> const& polygons)
    {
        // A weighted mean of the corners with non-negative weights lies within a convex polygon.
        // Dividing by the total weight makes the weights add up to 1.
        auto const& points = polygons[std::uniform_int_distribution<std::size_t>(0, polygons.size() - 1)(m_random)].points;
        Vector3 sum = Vector3::Zero();
        double total = 0;
        for (auto const& point : points) {
            double const weight = std::uniform_real_distribution<double>(0, 1)(m_random);
            sum += weight * vector_of(point);
            total += weight;
        }
        return sum / total;
    }

private:
    double coordinate(double extent) { return std::uniform_real_distribution<double>(-extent, extent)(m_random); }

    Vector3 unit()
    {
        // Three independent normal values, normalised, give a direction spread evenly over the
        // sphere; uniform coordinates would favour the corners of a cube.
        std::normal_distribution<double> normal;
        return Vector3(normal(m_random), normal(m_random), normal(m_random)).normalized();
    }

    // A convex polygon: points on a circle in angular order.
    BspPolygon polygon(Vector3 const& normal, std::uint64_t id)
    {
        Vector3 const center(coordinate(5), coordinate(5), coordinate(5));
        Vector3 const u = normal.unitOrthogonal();
        Vector3 const v = normal.cross(u);
        double const radius = std::uniform_real_distribution<double>(1, 4)(m_random);
        int const corners = std::uniform_int_distribution<int>(3, 6)(m_random);
        std::vector<double> angles;
        for (int i = 0; i < corners; ++i)
            angles.push_back(std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(m_random));
        // Sorting the angles keeps the outline from crossing itself, and reversing them half of
        // the time yields both windings.
        std::sort(angles.begin(), angles.end());
        if (std::bernoulli_distribution()(m_random))
            std::reverse(angles.begin(), angles.end());
        BspPolygon polygon{{}, id, false};
        for (double angle : angles) {
            Vector3 const point = center + radius * (std::cos(angle) * u + std::sin(angle) * v);
            polygon.points.push_back({static_cast<float>(point.x()), static_cast<float>(point.y()), static_cast<float>(point.z())});
        }
        return polygon;
    }

    std::mt19937 m_random;
};

}

// Casts rays from the eye through each random scene. Where a ray meets a
// polygon well inside its edges and well away from every other polygon's
// plane, exactly one piece of that polygon covers the point, and the pieces
// met come in order of decreasing distance from the eye.
TEST(BspTree, PiecesAlongEveryRayComeFarthestFirst)
{
    // Rays closer than these margins to an edge or a foreign plane are left out, since rounding or
    // the ordering's own tolerance could decide them either way.
    constexpr double edge_margin = 0.02;
    constexpr double plane_margin = 0.1;
    RandomScenes scenes(132);
    std::size_t ordered_pairs = 0;
    for (int scene_index = 0; scene_index < 1000; ++scene_index) {
        auto const originals = scenes.scene();
        Vector3 const eye = scenes.eye();
        auto const pieces = order_polygons(originals, {static_cast<float>(eye.x()), static_cast<float>(eye.y()), static_cast<float>(eye.z()), 1}, Matrix4x4::identity());
        // The ray checks below need a normal for each piece, and that takes at least three
        // corners.
        for (auto const& piece : pieces)
            ASSERT_GE(piece.points.size(), 3u) << scene_index;

        for (int ray = 0; ray < 50; ++ray) {
            Vector3 const direction = scenes.target(originals) - eye;
            // Which originals the ray meets clearly inside, and how far out.
            std::vector<std::optional<double>> met(originals.size());
            bool clear = true;
            for (std::size_t i = 0; i < originals.size() && clear; ++i) {
                auto const t = ray_parameter(originals[i].points, eye, direction);
                if (!t) {
                    clear = false;
                    break;
                }
                Vector3 const point = eye + *t * direction;
                double const margin = inside_margin(originals[i].points, point);
                if (std::fabs(margin) < edge_margin)
                    clear = false;
                // This comes after the edge check, so a narrow miss still rules out the ray, while
                // a clear miss only leaves the polygon unmet.
                if (margin < 0)
                    continue;
                // Cuts through a polygon run along the planes of others, so a point well away from
                // those planes lies inside a single piece. The whole plane counts here, even where
                // its polygon does not reach.
                for (std::size_t j = 0; j < originals.size(); ++j) {
                    if (j != i && std::fabs(normal_of(originals[j].points).dot(point - vector_of(originals[j].points[0]))) < plane_margin)
                        clear = false;
                }
                met[i] = *t;
            }
            if (!clear)
                continue;

            std::vector<std::size_t> covering(originals.size(), 0);
            std::optional<double> previous;
            for (auto const& piece : pieces) {
                auto const t = ray_parameter(piece.points, eye, direction);
                if (!t || inside_margin(piece.points, eye + *t * direction) <= 0)
                    continue;
                // Guards the count and the order below: a piece must not reach beyond the polygon
                // whose id it carries.
                ASSERT_TRUE(met[piece.id].has_value()) << "scene " << scene_index << ": a piece covers a point its polygon does not";
                ++covering[piece.id];
                if (previous) {
                    // The pieces are visited in output order, so t has to fall strictly from one
                    // covering piece to the next.
                    EXPECT_GT(*previous, *t) << "scene " << scene_index << ", ray " << ray;
                    ++ordered_pairs;
                }
                previous = t;
            }
            // A count of 0 for a polygon that was met means a lost piece, and 2 means that its
            // pieces overlap.
            for (std::size_t i = 0; i < originals.size(); ++i)
                EXPECT_EQ(covering[i], met[i] ? 1u : 0u) << "scene " << scene_index << ", polygon " << i;
        }
    }
    // The margins must leave enough rays that meet several polygons.
    EXPECT_GT(ordered_pairs, 1000u);
}
