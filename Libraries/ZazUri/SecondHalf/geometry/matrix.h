#pragma once

// 4×4 matrices for 3D transforms and the few operations on 2D affine
// transforms that their users need. Everything is a pure function of values.

#include <ZazUri/SecondHalf/geometry/geometry.h>
#include <array>
#include <optional>

namespace gfx {

struct Point4 {
    float x{0};
    float y{0};
    float z{0};
    float w{0};

    bool operator==(Point4 const&) const = default;
};

// Row-major: element (row, column) is entry 4 · row + column. Matrices act on
// column vectors, so component r of an image is row r · the point.
struct Matrix4x4 {
    std::array<float, 16> entries{};

    static Matrix4x4 identity();
    // Radians about the axis as given; the axis is not normalised. A sine or
    // cosine below single-precision epsilon becomes exactly 0, so quarter
    // turns map axes onto axes exactly.
    static Matrix4x4 rotation(float angle, float x, float y, float z);

    float at(int row, int column) const { return entries[4 * row + column]; }

    // The 3×3 matrix (row-major) left after removing the row and the column.
    std::array<float, 9> minor_matrix(int row, int column) const;
    float minor(int row, int column) const;
    float determinant() const;
    // A NaN determinant counts as invertible: only an exact 0 is singular.
    bool is_invertible() const;
    Matrix4x4 adjugate() const;
    std::optional<Matrix4x4> inverse() const;
    // Whether entry (2, 2) of the inverse is negative, that is whether the
    // transformed plane faces away from the viewer.
    bool is_back_face_visible() const;

    Matrix4x4 multiply(Matrix4x4 const& other) const;
    // Inline: callers map many points in their own loops.
    Point4 map_point(Point4 p) const
    {
        auto row = [&](int r) { return at(r, 0) * p.x + at(r, 1) * p.y + at(r, 2) * p.z + at(r, 3) * p.w; };
        return {row(0), row(1), row(2), row(3)};
    }

    // Whether the matrix only moves, scales, rotates or skews within the
    // plane z = 0, with no perspective.
    bool is_2d_affine() const;
    // The bounding rectangle of the rectangle's corners divided by their w.
    // When some corner is in front of the viewer (w > 0 or NaN), every w is
    // raised to at least min_w; when all are behind, every w is lowered to at
    // most −min_w; so no corner is divided by a w near 0.
    RectF map_rect_projected(RectF rect, float min_w) const;

    bool operator==(Matrix4x4 const&) const = default;
};

bool affine_is_identity(AffineTransform const&);
float affine_x_scale(AffineTransform const&);
float affine_y_scale(AffineTransform const&);
// The translation applied after the transform. The full product is
// evaluated, so a NaN or an infinity spreads between partner entries (a and b,
// c and d, e and f) as it does in every other product.
AffineTransform affine_translated(AffineTransform const&, float tx, float ty);
RectF affine_map_rect(AffineTransform const&, RectF rect);

}
