/*
 * Checks integer rectangle intersection and union and the distance between two points. The
 * rectangle tests run tables of two inputs and an expected result, and the stream operator prints
 * the rectangles when a row fails. Some rows sit at the ends of the 32-bit range, where adding a
 * position and a size would overflow.
 */
#include <ZazUri/SecondHalf/geometry/geometry.h>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

using gfx::geometry::PointF;
using gfx::geometry::RectI;

namespace gfx::geometry {

// In RectI's own namespace, so that lookup by argument type finds it from inside gtest.
static std::ostream& operator<<(std::ostream& stream, RectI const& rect)
{
    return stream << '(' << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << ')';
}

}

namespace {

constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();

struct RectCase {
    RectI a;
    RectI b;
    RectI expected;
};

}

TEST(Geometry, IntersectRects)
{
    // Rectangles that merely touch or have a negative size give all zeros. In the row with max - 5
    // the first ends at max + 5, cut to max, so 5 columns are left.
    RectCase const cases[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {0, 10, 10, 10}, {0, 0, 0, 0}},
        {{-5, -5, 10, 10}, {-20, -20, 16, 16}, {-5, -5, 1, 1}},
        {{0, 0, -4, 10}, {-10, 0, 20, 10}, {0, 0, 0, 0}},
        // Ends past the 32-bit range are clamped to it.
        {{max - 5, 0, 10, 10}, {max - 8, 0, 10, 10}, {max - 5, 0, 5, 10}},
        {{0, max - 1, max, max}, {1, 0, max, max}, {1, max - 1, max - 1, 1}},
        {{min, min, max, max}, {min, min, max, max}, {min, min, max, max}},
        {{min, 0, max, 10}, {-100, 0, max, 10}, {-100, 0, 99, 10}},
    };
    for (auto const& test_case : cases) {
        EXPECT_EQ(gfx::geometry::intersect_rects(test_case.a, test_case.b), test_case.expected) << test_case.a << " ∩ " << test_case.b;
        EXPECT_EQ(gfx::geometry::intersect_rects(test_case.b, test_case.a), test_case.expected) << test_case.b << " ∩ " << test_case.a;
    }
}

TEST(Geometry, UniteRects)
{
    // A side without area adds nothing, and two of them give all zeros. From min to max is wider
    // than an int32 can hold, so that row expects the width max.
    RectCase const cases[] = {
        {{0, 0, 0, 7}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {{2, 3, 4, 5}, {0, 0, 7, 0}, {2, 3, 4, 5}},
        {{0, 0, 2, 2}, {4, 4, 1, 1}, {0, 0, 5, 5}},
        {{-3, 1, 2, 2}, {0, -4, 1, 1}, {-3, -4, 4, 7}},
        {{0, 0, -1, 5}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // Ends and sizes past the 32-bit range are clamped to it.
        {{min, 0, 10, 10}, {max - 5, 0, 10, 10}, {min, 0, max, 10}},
        {{max - 5, max - 5, 10, 10}, {max - 1, max - 1, max, max}, {max - 5, max - 5, 5, 5}},
        {{min, min, max, max}, {0, 0, max, max}, {min, min, max, max}},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(gfx::geometry::unite_rects(test_case.a, test_case.b), test_case.expected) << test_case.a << " ∪ " << test_case.b;
}

TEST(Geometry, Distance)
{
    EXPECT_EQ(gfx::geometry::distance({1, 2}, {1, 2}), 0);
    EXPECT_EQ(gfx::geometry::distance({0, 0}, {3, 4}), 5);
    EXPECT_EQ(gfx::geometry::distance({-1, -1}, {2, 3}), 5);
    // NaN equals nothing, itself included, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(gfx::geometry::distance({std::nanf(""), 0}, {std::nanf(""), 0})));
    EXPECT_EQ(gfx::geometry::distance({0, 0}, {3e38f, 1}), 3e38f) << "the square would overflow";
}
