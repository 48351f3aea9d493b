/*
 * Builds, multiplies and inverts 4×4 matrices and maps rectangles through them or through 2D
 * affine transforms. Determinant, inverse and back-face test all derive from the adjugate, which
 * is assembled from shared 2×2 determinants, so each of them computes it once and expands the
 * determinant from its first column. Both rectangle mappings transform four corners and reduce
 * them with the same bounding helper, apart from a shortcut for pure translations.
 */
#include <AK/LibcMath.h>
#include <ZazUri/SecondHalf/geometry/matrix.h>
#include <cmath>

namespace gfx {

namespace {

    constexpr float snap_below = 1.1920929e-7f;

    // The cosine of a single-precision quarter turn is about -4.4e-8 rather than 0, which falls
    // under the threshold. A NaN fails the comparison and passes through.
    float snapped(float value) { return std::fabs(value) < snap_below ? 0.0f : value; }

    float determinant3(std::array<float, 9> const& m)
    {
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    }

    using Corner = std::array<float, 2>;

    // The smallest rectangle holding the corners; where a comparison meets a
    // NaN the earlier bound is kept.
    RectF bounding_rect(std::array<Corner, 4> const& corners)
    {
        // The bounds start at corner 0, so a NaN there stays in the result, while a NaN in a later
        // corner is skipped.
        float min_x = corners[0][0];
        float max_x = min_x;
        float min_y = corners[0][1];
        float max_y = min_y;
        for (auto const& [x, y] : corners) {
            if (x < min_x)
                min_x = x;
            if (x > max_x)
                max_x = x;
            if (y < min_y)
                min_y = y;
            if (y > max_y)
                max_y = y;
        }
        return {min_x, min_y, max_x - min_x, max_y - min_y};
    }

}

Matrix4x4 Matrix4x4::identity()
{
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

Matrix4x4 Matrix4x4::rotation(float angle, float x, float y, float z)
{
    // The entries follow the axis-angle formula, which gives a pure rotation only for an axis of
    // length 1. A quarter turn about (0, 0, 1) has s = 1, c = 0 and t = 1, so the top rows start
    // 0, -1 and 1, 0, and the point (1, 0) goes to (0, 1).
    float const s = snapped(libc_math::sinf(angle));
    float const c = snapped(libc_math::cosf(angle));
    float const t = 1 - c;
    return {{
        x * x * t + c, x * y * t - z * s, x * z * t + y * s, 0, //
        x * y * t + z * s, y * y * t + c, y * z * t - x * s, 0, //
        x * z * t - y * s, y * z * t + x * s, z * z * t + c, 0, //
        0, 0, 0, 1,                                             //
    }};
}

std::array<float, 9> Matrix4x4::minor_matrix(int row, int column) const
{
    // Row and column must lie in 0 to 3: then three rows of three entries remain and fill the nine
    // slots exactly. An index outside that range would skip nothing and write past the array.
    std::array<float, 9> minor{};
    int index = 0;
    for (int r = 0; r < 4; ++r) {
        if (r == row)
            continue;
        for (int c = 0; c < 4; ++c) {
            if (c != column)
                minor[index++] = at(r, c);
        }
    }
    return minor;
}

float Matrix4x4::minor(int row, int column) const
{
    return determinant3(minor_matrix(row, column));
}

namespace {

    // The 2×2 determinants of the top two rows and of the bottom two, for
    // each pair of columns (0 1, 0 2, 0 3, 1 2, 1 3, 2 3): every 3×3 minor is
    // a sum of three of them times an entry, so the sixteen minors share
    // twelve products instead of each taking its own.
    struct PairDeterminants {
        explicit PairDeterminants(Matrix4x4 const& m)
        {
            // Row takes the values 0 and 2, pairing rows 0 and 1, then 2 and 3. Second always
            // exceeds first, so index runs from 0 to 5 in the column order that adjugate()
            // unpacks.
            for (int row = 0; row < 4; row += 2) {
                auto& pairs = row == 0 ? top : bottom;
                int index = 0;
                for (int first = 0; first < 4; ++first) {
                    for (int second = first + 1; second < 4; ++second)
                        pairs[index++] = m.at(row, first) * m.at(row + 1, second) - m.at(row, second) * m.at(row + 1, first);
                }
            }
        }

        std::array<float, 6> top;
        std::array<float, 6> bottom;
    };

    // Expansion along row 0, the adjugate's first column holding its
    // cofactors.
    float determinant_from(Matrix4x4 const& m, Matrix4x4 const& adjugated)
    {
        // The adjugate is passed in so that callers needing it anyway do not compute it twice. Its
        // entries already carry the cofactor signs, hence the plain sum.
        return m.at(0, 0) * adjugated.at(0, 0) + m.at(0, 1) * adjugated.at(1, 0) + m.at(0, 2) * adjugated.at(2, 0) + m.at(0, 3) * adjugated.at(3, 0);
    }

}

float Matrix4x4::determinant() const
{
    return determinant_from(*this, adjugate());
}

bool Matrix4x4::is_invertible() const
{
    return determinant() != 0;
}

// Entry (r, c) is the signed minor (c, r), the transposed cofactor. Columns 0 and 1 use the
// determinants of the bottom rows and columns 2 and 3 those of the top rows, because a minor that
// drops a top row keeps both bottom ones. Nothing is divided, so singular matrices have an
// adjugate too.
Matrix4x4 Matrix4x4::adjugate() const
{
    PairDeterminants const pairs(*this);
    auto const& [s0, s1, s2, s3, s4, s5] = pairs.top;
    auto const& [c0, c1, c2, c3, c4, c5] = pairs.bottom;
    auto const m = [this](int row, int column) { return at(row, column); };
    return {{
        m(1, 1) * c5 - m(1, 2) * c4 + m(1, 3) * c3,
        -m(0, 1) * c5 + m(0, 2) * c4 - m(0, 3) * c3,
        m(3, 1) * s5 - m(3, 2) * s4 + m(3, 3) * s3,
        -m(2, 1) * s5 + m(2, 2) * s4 - m(2, 3) * s3,
        -m(1, 0) * c5 + m(1, 2) * c2 - m(1, 3) * c1,
        m(0, 0) * c5 - m(0, 2) * c2 + m(0, 3) * c1,
        -m(3, 0) * s5 + m(3, 2) * s2 - m(3, 3) * s1,
        m(2, 0) * s5 - m(2, 2) * s2 + m(2, 3) * s1,
        m(1, 0) * c4 - m(1, 1) * c2 + m(1, 3) * c0,
        -m(0, 0) * c4 + m(0, 1) * c2 - m(0, 3) * c0,
        m(3, 0) * s4 - m(3, 1) * s2 + m(3, 3) * s0,
        -m(2, 0) * s4 + m(2, 1) * s2 - m(2, 3) * s0,
        -m(1, 0) * c3 + m(1, 1) * c1 - m(1, 2) * c0,
        m(0, 0) * c3 - m(0, 1) * c1 + m(0, 2) * c0,
        -m(3, 0) * s3 + m(3, 1) * s1 - m(3, 2) * s0,
        m(2, 0) * s3 - m(2, 1) * s1 + m(2, 2) * s0,
    }};
}

std::optional<Matrix4x4> Matrix4x4::inverse() const
{
    Matrix4x4 result = adjugate();
    float const det = determinant_from(*this, result);
    // Only an exact 0 gives no inverse. A NaN determinant passes this test and spreads into every
    // entry of the result.
    if (det == 0)
        return std::nullopt;
    for (auto& entry : result.entries)
        entry /= det;
    return result;
}

bool Matrix4x4::is_back_face_visible() const
{
    auto const adjugated = adjugate();
    float const det = determinant_from(*this, adjugated);
    // A singular matrix has no inverse entry to test and counts as not showing its back. For a
    // half turn about y, with diagonal -1, 1, -1, 1, minor (2, 2) is -1 and the determinant 1, so
    // the answer is true.
    if (det == 0)
        return false;
    // Entry (2, 2) of the adjugate is minor (2, 2).
    return adjugated.at(2, 2) / det < 0;
}

// The product is this · other, so on column vectors other acts first and this second. Swapping the
// operands generally changes the transform.
Matrix4x4 Matrix4x4::multiply(Matrix4x4 const& other) const
{
    Matrix4x4 result;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += at(r, k) * other.at(k, c);
            result.entries[4 * r + c] = sum;
        }
    }
    return result;
}

bool Matrix4x4::is_2d_affine() const
{
    // The six entries not tested here are the 2D linear part and the x and y translation. The
    // comparisons are exact: a tiny rounding error or a NaN makes the answer false.
    return at(0, 2) == 0 && at(1, 2) == 0 && at(2, 0) == 0 && at(2, 1) == 0 && at(2, 3) == 0 && at(3, 0) == 0
        && at(3, 1) == 0 && at(3, 2) == 0 && at(2, 2) == 1 && at(3, 3) == 1;
}

RectF Matrix4x4::map_rect_projected(RectF rect, float min_w) const
{
    float const right = rect.x + rect.width;
    float const bottom = rect.y + rect.height;
    std::array<Point4, 4> const corners{{
        {rect.x, rect.y, 0, 1},
        {right, rect.y, 0, 1},
        {rect.x, bottom, 0, 1},
        {right, bottom, 0, 1},
    }};
    std::array<Point4, 4> mapped;
    bool any_in_front = false;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        mapped[i] = map_point(corners[i]);
        // Written as a negated comparison so that a NaN w counts as in front. One such corner
        // decides the side for all four, so this loop must finish before any division.
        any_in_front = any_in_front || !(mapped[i].w <= 0);
    }
    std::array<Corner, 4> projected;
    for (std::size_t i = 0; i < mapped.size(); ++i) {
        // The limit min_w has to be positive. With min_w = 0.1, w values 2 and -1 become 2 and
        // 0.1, while -0.01 and -3 become -0.1 and -3. The fmax and fmin calls return the other
        // operand for a NaN, so a NaN w turns into the limit.
        float const w = any_in_front ? std::fmax(mapped[i].w, min_w) : std::fmin(mapped[i].w, -min_w);
        projected[i] = {mapped[i].x / w, mapped[i].y / w};
    }
    return bounding_rect(projected);
}

bool affine_is_identity(AffineTransform const& t)
{
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.e == 0 && t.f == 0;
}

float affine_x_scale(AffineTransform const& t)
{
    // The length of the image of the unit x vector, which drops the sign: a mirrored axis still
    // gives a positive scale.
    return libc_math::hypotf(t.a, t.b);
}

float affine_y_scale(AffineTransform const& t)
{
    return libc_math::hypotf(t.c, t.d);
}

AffineTransform affine_translated(AffineTransform const& t, float tx, float ty)
{
    return {
        1 * t.a + 0 * t.b,
        0 * t.a + 1 * t.b,
        1 * t.c + 0 * t.d,
        0 * t.c + 1 * t.d,
        1 * t.e + 0 * t.f + tx,
        0 * t.e + 1 * t.f + ty,
    };
}

RectF affine_map_rect(AffineTransform const& t, RectF rect)
{
    // For a pure translation the size is passed through untouched. Taking it as far edge minus
    // near edge, as below, could change it by rounding and would turn a negative width positive.
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1) {
        if (t.e == 0 && t.f == 0)
            return rect;
        return {rect.x + t.e, rect.y + t.f, rect.width, rect.height};
    }
    // Rotation and skew can make any corner the extreme one, so all four are mapped. With a = 0, b
    // = 1, c = -1, d = 0 and no offset, the rectangle (0, 0, 4, 2) becomes (-2, 0, 2, 4).
    auto map = [&](float x, float y) { return Corner{t.a * x + t.c * y + t.e, t.b * x + t.d * y + t.f}; };
    float const right = rect.x + rect.width;
    float const bottom = rect.y + rect.height;
    return bounding_rect({map(rect.x, rect.y), map(right, rect.y), map(rect.x, bottom), map(right, bottom)});
}

}
