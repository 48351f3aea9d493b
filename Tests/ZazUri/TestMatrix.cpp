/*
 * Holds the single precision matrix code against Eigen, which computes the same results in double
 * precision, and against small cases worked by hand. RandomMatrices supplies the inputs;
 * reference_of() carries a matrix over to Eigen and relative_error() judges the difference. The
 * hand-worked cases cover what random input rarely meets: singular matrices, NaN and infinity, and
 * w at or below the allowed minimum. The affine transforms are checked by hand-worked cases alone.
 */
#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <ZazUri/SecondHalf/geometry/matrix.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>

using gfx::AffineTransform;
using gfx::Matrix4x4;
using gfx::Point4;
using gfx::RectF;

namespace {

using Reference = Eigen::Matrix4d;

// Widening float to double is exact, so Eigen works on the very entries under test and the
// rounding done in next() does not count as an error.
Reference reference_of(Matrix4x4 const& matrix)
{
    Reference reference;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            reference(r, c) = matrix.at(r, c);
    }
    return reference;
}

// Random rotations and scales between 0.5 and 2 with a translation: well
// conditioned, and with determinants of both signs.
class RandomMatrices {
public:
    // The seed fixes the generator, so a failing index can be reproduced with the same build.
    // Another compiler may draw the arguments in next() in a different order and get other
    // matrices.
    explicit RandomMatrices(unsigned seed)
        : m_random(seed)
    {
    }

    // Multiplying the rotation by the scale on its right scales the columns, so the determinant of
    // the upper 3x3 block is the product of the three factors, between 0.125 and 8 in size. The
    // perspective entries stay within 0.25.
    Matrix4x4 next()
    {
        Eigen::Matrix4d reference = Eigen::Matrix4d::Identity();
        // Four normal numbers scaled to length 1 give a uniformly distributed unit quaternion, so
        // no axis or angle is favoured.
        Eigen::Quaterniond const rotation(Eigen::Vector4d(normal(), normal(), normal(), normal()).normalized());
        Eigen::Matrix3d const scale = Eigen::Vector3d(scale_factor(), scale_factor(), scale_factor()).asDiagonal();
        reference.topLeftCorner<3, 3>() = rotation.toRotationMatrix() * scale;
        reference.topRightCorner<3, 1>() = Eigen::Vector3d(uniform(), uniform(), uniform());
        // A little perspective keeps the last row in play.
        reference.bottomLeftCorner<1, 3>() = Eigen::RowVector3d(uniform(), uniform(), uniform()) * 0.05;
        // Entries are stored row by row: row 1, column 3 is entries[7].
        Matrix4x4 matrix;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                matrix.entries[4 * r + c] = static_cast<float>(reference(r, c));
        }
        return matrix;
    }

    // Public because the tests also draw point coordinates from the same generator.
    double uniform() { return std::uniform_real_distribution<double>(-5, 5)(m_random); }

private:
    double normal() { return std::normal_distribution<double>()(m_random); }
    // The sign is a fair coin toss; an odd number of negative factors mirrors the block and makes
    // its determinant negative.
    double scale_factor()
    {
        double const magnitude = std::uniform_real_distribution<double>(0.5, 2)(m_random);
        return std::bernoulli_distribution()(m_random) ? magnitude : -magnitude;
    }

    std::mt19937 m_random;
};

// Divides the largest difference by the largest expected entry, so small entries are judged on the
// scale of the whole matrix. With a largest entry of 200, a difference of 0.01 counts as 5e-5. The
// expected matrix must not be all zero.
double relative_error(Reference const& got, Reference const& expected)
{
    return (got - expected).cwiseAbs().maxCoeff() / expected.cwiseAbs().maxCoeff();
}

// Points are column vectors, so the offsets go in the last column, at indices 3, 7 and 11.
Matrix4x4 translation(float x, float y, float z)
{
    auto matrix = Matrix4x4::identity();
    matrix.entries[3] = x;
    matrix.entries[7] = y;
    matrix.entries[11] = z;
    return matrix;
}

}

TEST(Matrix4x4, AgreesWithEigenOnRandomMatrices)
{
    RandomMatrices matrices(4);
    for (int i = 0; i < 10000; ++i) {
        auto const matrix = matrices.next();
        auto const reference = reference_of(matrix);
        double const determinant = reference.determinant();
        // The tolerance grows with the determinant, which keeps the check equally strict for small
        // and large ones.
        EXPECT_NEAR(matrix.determinant(), determinant, 1e-4 * std::fabs(determinant)) << i;
        auto const inverse = matrix.inverse();
        // Stops the test here on failure, since the inverse is dereferenced below.
        ASSERT_TRUE(inverse.has_value()) << i;
        Reference const reference_inverse = reference.inverse();
        EXPECT_LT(relative_error(reference_of(*inverse), reference_inverse), 1e-4) << i;
        // The adjugate is the inverse times the determinant, which gives a reference without
        // computing cofactors.
        EXPECT_LT(relative_error(reference_of(matrix.adjugate()), reference_inverse * determinant), 1e-4) << i;
        // Signs of entries too close to 0 for single precision are left out.
        if (std::fabs(reference_inverse(2, 2)) > 1e-3 * reference_inverse.cwiseAbs().maxCoeff()) {
            // Normals map by the transposed inverse, so the z of the mapped normal (0, 0, 1) is
            // entry (2, 2) of the inverse; negative means that it points away.
            EXPECT_EQ(matrix.is_back_face_visible(), reference_inverse(2, 2) < 0) << i;
        }

        auto const other = matrices.next();
        // The receiver stands on the left of the product, so other acts on a point first.
        EXPECT_LT(relative_error(reference_of(matrix.multiply(other)), reference * reference_of(other)), 1e-5) << i;
        Point4 const point{static_cast<float>(matrices.uniform()), static_cast<float>(matrices.uniform()), static_cast<float>(matrices.uniform()), 1};
        auto const mapped = matrix.map_point(point);
        Eigen::Vector4d const expected = reference * Eigen::Vector4d(point.x, point.y, point.z, point.w);
        // A component can be nearly 0 after cancellation, so errors are measured against the
        // largest one.
        double const scale = expected.cwiseAbs().maxCoeff();
        EXPECT_NEAR(mapped.x, expected.x(), 1e-5 * scale);
        EXPECT_NEAR(mapped.y, expected.y(), 1e-5 * scale);
        EXPECT_NEAR(mapped.z, expected.z(), 1e-5 * scale);
        EXPECT_NEAR(mapped.w, expected.w(), 1e-5 * scale);
    }
}

TEST(Matrix4x4, MinorsAgreeWithEigen)
{
    RandomMatrices matrices(44);
    auto const matrix = matrices.next();
    auto const reference = reference_of(matrix);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            Eigen::Matrix3d minor;
            // mr and mc are positions in the smaller matrix and advance only for kept rows and
            // columns. Without row 1, rows 0, 2 and 3 become 0, 1 and 2.
            for (int r = 0, mr = 0; r < 4; ++r) {
                if (r == row)
                    continue;
                for (int c = 0, mc = 0; c < 4; ++c) {
                    if (c != column)
                        minor(mr, mc++) = reference(r, c);
                }
                ++mr;
            }
            auto const minor_matrix = matrix.minor_matrix(row, column);
            // Equality can be exact: the entries began as floats and are only copied. Index 5 is
            // row 1, column 2.
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(minor_matrix[i], static_cast<float>(minor(i / 3, i % 3)));
            // A minor can be close to 0, so the tolerance follows the largest entry and not the
            // minor itself.
            EXPECT_NEAR(matrix.minor(row, column), minor.determinant(), 1e-4 * reference.cwiseAbs().maxCoeff());
        }
    }
}

TEST(Matrix4x4, RotationsAgreeWithEigen)
{
    std::mt19937 random(9);
    // The range passes a full turn, about 6.28, in both directions.
    std::uniform_real_distribution<float> angle(-7, 7);
    std::normal_distribution<double> normal;
    for (int i = 0; i < 1000; ++i) {
        Eigen::Vector3d const axis = Eigen::Vector3d(normal(random), normal(random), normal(random)).normalized();
        float const radians = angle(random);
        auto const rotation = Matrix4x4::rotation(radians, static_cast<float>(axis.x()), static_cast<float>(axis.y()), static_cast<float>(axis.z()));
        Reference expected = Reference::Identity();
        expected.topLeftCorner<3, 3>() = Eigen::AngleAxisd(radians, axis).toRotationMatrix();
        // Entries of a rotation never exceed 1 in size, so an absolute difference is enough.
        EXPECT_LT((reference_of(rotation) - expected).cwiseAbs().maxCoeff(), 1e-5) << i;
    }
}

TEST(Matrix4x4, ExactCases)
{
    auto const identity = Matrix4x4::identity();
    EXPECT_EQ(identity.determinant(), 1);
    EXPECT_TRUE(identity.is_invertible());
    EXPECT_EQ(identity.inverse(), identity);
    EXPECT_EQ(identity.adjugate(), identity);
    EXPECT_TRUE(identity.is_2d_affine());
    EXPECT_FALSE(identity.is_back_face_visible());

    auto zero_row = translation(1, 2, 3);
    // Clears row 1, which makes the determinant 0. The inverse must then be empty, and the back
    // face question must answer false.
    zero_row.entries[4] = zero_row.entries[5] = zero_row.entries[6] = zero_row.entries[7] = 0;
    EXPECT_FALSE(zero_row.is_invertible());
    EXPECT_FALSE(zero_row.inverse().has_value());
    EXPECT_FALSE(zero_row.is_back_face_visible());

    // Half a turn about y sends z to -z, so the plane shows its back.
    auto const half_turn = Matrix4x4::rotation(std::numbers::pi_v<float>, 0, 1, 0);
    EXPECT_TRUE(half_turn.is_back_face_visible());
    EXPECT_EQ(half_turn.inverse()->at(2, 2), -1);

    auto const quarter_turn = Matrix4x4::rotation(std::numbers::pi_v<float> / 2, 0, 0, 1);
    // A positive angle about z carries the x axis onto the y axis.
    EXPECT_EQ(quarter_turn.map_point({1, 0, 0, 1}), (Point4{0, 1, 0, 1}));

    EXPECT_TRUE(translation(5, -3, 0).is_2d_affine());
    EXPECT_FALSE(translation(0, 0, 1).is_2d_affine());
    auto not_a_number = identity;
    // NaN compares unequal to 1, so the matrix is no longer 2D affine; a NaN determinant is
    // likewise unequal to 0, so it still counts as invertible.
    not_a_number.entries[10] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(not_a_number.is_2d_affine());
    EXPECT_TRUE(not_a_number.is_invertible());
    auto perspective = identity;
    // Row 3, column 2: z would now contribute to w.
    perspective.entries[14] = 0.5f;
    EXPECT_FALSE(perspective.is_2d_affine());
}

TEST(Matrix4x4, ProjectedRectangles)
{
    struct Case {
        char const* name;
        Matrix4x4 matrix;
        RectF rect;
        float min_w;
        RectF expected;
    };
    auto const identity = Matrix4x4::identity();
    auto halving = identity;
    // All corners get w = 2: the corners from 2 to 6 land on 1 to 3, a box at 1 of size 2.
    halving.entries[15] = 2;
    auto behind = identity;
    // With every w negative the limit keeps that sign: -1 becomes -2 for a min_w of 2, and the
    // corners 1 and 3 map to -0.5 and -1.5.
    behind.entries[15] = -1;
    // w = 1 − x: the right edge of (0, 0, 2, 2) lies behind the viewer.
    auto tilted = identity;
    // At x = 0, w is 1 and the corners stay. At x = 2, w is -1 and is raised to 0.5, so that
    // corner's 2 becomes 4 and the box grows to 4 by 4.
    tilted.entries[12] = -1;
    Case const cases[] = {
        {"identity", identity, {1, 2, 3, 4}, 0.001f, {1, 2, 3, 4}},
        {"w 2 halves", halving, {2, 2, 4, 4}, 0.001f, {1, 1, 2, 2}},
        {"all w -1 lowered to -2", behind, {1, 1, 2, 2}, 2, {-1.5f, -1.5f, 1, 1}},
        {"w below min_w raised", tilted, {0, 0, 2, 2}, 0.5f, {0, 0, 4, 4}},
        {"translation", translation(10, 20, 30), {0, 0, 1, 1}, 0.001f, {10, 20, 1, 1}},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(test_case.matrix.map_rect_projected(test_case.rect, test_case.min_w), test_case.expected) << test_case.name;

    // A NaN in the z column spreads even though z is 0.
    auto spreading = identity;
    // Zero times NaN is NaN, so code that left out the z term would return 0 here and fail.
    spreading.entries[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(spreading.map_rect_projected({0, 0, 1, 1}, 0.001f).x));
}

TEST(AffineTransform, Operations)
{
    float const infinity = std::numeric_limits<float>::infinity();
    AffineTransform const identity;
    AffineTransform const moved{1, 0, 0, 1, 10, 5};
    AffineTransform const quarter_turn{0, 1, -1, 0, 0, 0};
    // The six numbers a to f map x to a*x + c*y + e and y to b*x + d*y + f. The corners of (1, 1,
    // 1, 1) reach x from 3 to 6 and y from 6 to 12, hence the expected box (3, 6, 3, 6).
    AffineTransform const scaled{3, 4, 0, 2, 0, 0};

    EXPECT_TRUE(gfx::affine_is_identity(identity));
    EXPECT_FALSE(gfx::affine_is_identity(moved));
    EXPECT_FALSE(gfx::affine_is_identity(quarter_turn));
    // The scale is the length of the mapped axis: (3, 4) gives 5, and (0, 2) below gives 2.
    EXPECT_EQ(gfx::affine_x_scale(scaled), 5);
    EXPECT_EQ(gfx::affine_y_scale(scaled), 2);

    struct Case {
        char const* name;
        AffineTransform transform;
        RectF rect;
        RectF expected;
    };
    Case const cases[] = {
        {"identity", identity, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"translation", moved, {0, 0, 4, 4}, {10, 5, 4, 4}},
        {"quarter turn", quarter_turn, {0, 0, 4, 4}, {-4, 0, 4, 4}},
        {"scale and skew", scaled, {1, 1, 1, 1}, {3, 6, 3, 6}},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(gfx::affine_map_rect(test_case.transform, test_case.rect), test_case.expected) << test_case.name;

    // The offset is added after the transform. Applied before it, (1, -1) would have become (3,
    // 2).
    EXPECT_EQ(gfx::affine_translated(scaled, 1, -1), (AffineTransform{3, 4, 0, 2, 1, -1}));
    EXPECT_EQ(gfx::affine_translated(moved, 1, -1), (AffineTransform{1, 0, 0, 1, 11, 4}));
    // An infinite entry spreads NaN into its partner through the product.
    auto const spread = gfx::affine_translated({1, infinity, 0, 1, 0, 0}, 0, 0);
    // a becomes 1*1 + infinity*0, which is NaN, while b becomes 1*0 + infinity*1 and stays
    // infinite. The finite second pair is untouched.
    EXPECT_TRUE(std::isnan(spread.a));
    EXPECT_EQ(spread.b, infinity);
    EXPECT_EQ(spread.c, 0);
}
