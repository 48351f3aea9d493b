#pragma once

// Point containment for paths and for rounded rectangles.

#include <ZazUri/SecondHalf/geometry/geometry.h>
#include <ZazUri/SecondHalf/path/geometry.h>
#include <cstdint>

namespace gfx::path::hit_test {

// Whether (x, y) lies in the path filled with the given rule (not the path's
// own). Every subpath counts as closed; a point on the outline is inside. A
// path that is not all finite, or a point that is not, holds nothing.
bool contains(PathGeometry const&, FillRule, float x, float y);

// A corner is rounded only when both of its radii are above 0.
struct CornerRadius {
    std::int32_t x{0};
    std::int32_t y{0};
};

struct CornerRadii {
    CornerRadius top_left;
    CornerRadius top_right;
    CornerRadius bottom_right;
    CornerRadius bottom_left;
};

// The rectangle holds x ≤ px < x + width and y ≤ py < y + height; a rounded
// corner cuts away what lies outside its ellipse, tested in single precision.
bool rounded_rect_contains(CornerRadii const&, geometry::RectI const&, std::int32_t px, std::int32_t py);
bool rounded_rect_contains_f32(CornerRadii const&, RectF const&, float px, float py);

}
