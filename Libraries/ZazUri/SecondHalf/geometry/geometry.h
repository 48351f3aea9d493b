#pragma once

// The plain geometry records of the 2D library and the few operations on them
// that its users call directly.

#include <cstdint>

namespace gfx::geometry {

struct PointF {
    float x{0};
    float y{0};

    // Coordinate by coordinate, so a NaN is never equal and 0 equals -0.
    bool operator==(PointF const&) const = default;
};

// Covers x up to x + width and y up to y + height; empty when its width or
// its height is not greater than 0 (a NaN side makes it empty).
struct RectF {
    float x{0};
    float y{0};
    float width{0};
    float height{0};

    bool is_empty() const { return !(width > 0) || !(height > 0); }
    bool operator==(RectF const&) const = default;
};

struct RectI {
    std::int32_t x{0};
    std::int32_t y{0};
    std::int32_t width{0};
    std::int32_t height{0};

    bool operator==(RectI const&) const = default;
};

// Maps (x, y) to (a·x + c·y + e, b·x + d·y + f), in single precision.
struct AffineTransform {
    float a{1};
    float b{0};
    float c{0};
    float d{1};
    float e{0};
    float f{0};

    PointF map(PointF point) const { return {a * point.x + c * point.y + e, b * point.x + d * point.y + f}; }
    bool operator==(AffineTransform const&) const = default;
};

float distance(PointF a, PointF b);

// Rectangles that only touch do not intersect: the result is then (0, 0, 0, 0).
// Ends past the 32-bit range are clamped to it.
RectI intersect_rects(RectI a, RectI b);

// A rectangle narrower or lower than 1 does not take part.
RectI unite_rects(RectI a, RectI b);

}

// The records are the whole 2D library's vocabulary.
namespace gfx {
using geometry::AffineTransform;
using geometry::PointF;
using geometry::RectF;
using geometry::RectI;
}
