/*
 * Measures the distance between points and combines integer rectangles by intersection and union.
 * Both rectangle operations compute far edges in 64 bits, choose the inner or outer edges, and
 * pass the origin and ends to one helper that turns them back into a 32-bit size. Nothing is kept
 * between calls.
 */
#include <AK/LibcMath.h>
#include <ZazUri/SecondHalf/geometry/geometry.h>
#include <algorithm>
#include <limits>

namespace gfx::geometry {

namespace {

    // Ends and sizes are worked out in 64 bits, where two 32-bit values
    // cannot overflow, and brought back into the 32-bit range.
    std::int32_t clamp_to_int32(std::int64_t value)
    {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }

    std::int64_t end_x(RectI rect) { return std::int64_t{rect.x} + rect.width; }
    std::int64_t end_y(RectI rect) { return std::int64_t{rect.y} + rect.height; }

    RectI from_origin_and_end(std::int32_t x, std::int32_t y, std::int64_t end_x, std::int64_t end_y)
    {
        // The end is clamped before the subtraction and the size after it, since a clamped end can
        // still lie too far away: x = -2147483648 with end 2147483647 spans 4294967295, which
        // becomes width 2147483647.
        return {x, y, clamp_to_int32(clamp_to_int32(end_x) - std::int64_t{x}), clamp_to_int32(clamp_to_int32(end_y) - std::int64_t{y})};
    }

    bool is_empty_for_union(RectI rect) { return rect.width < 1 || rect.height < 1; }

}

float distance(PointF a, PointF b)
{
    // Equal infinite coordinates would subtract to NaN, so equal points return 0 before any
    // subtraction.
    if (a.x == b.x && a.y == b.y)
        return 0;
    return libc_math::hypotf(a.x - b.x, a.y - b.y);
}

RectI intersect_rects(RectI a, RectI b)
{
    auto const x = std::max(a.x, b.x);
    auto const y = std::max(a.y, b.y);
    auto const right = std::min(end_x(a), end_x(b));
    auto const bottom = std::min(end_y(a), end_y(b));
    // A negative width or height puts the end before the origin, so such a rectangle also gives
    // the empty result.
    if (right <= x || bottom <= y)
        return {};
    return from_origin_and_end(x, y, right, bottom);
}

RectI unite_rects(RectI a, RectI b)
{
    // When neither rectangle takes part, b comes back unchanged, origin included.
    if (is_empty_for_union(a))
        return b;
    if (is_empty_for_union(b))
        return a;
    return from_origin_and_end(std::min(a.x, b.x), std::min(a.y, b.y), std::max(end_x(a), end_x(b)), std::max(end_y(a), end_y(b)));
}

}
