#pragma once

// The rectangle records of the 2D library: x, y, width, height. A rectangle
// covers x up to x + width and y up to y + height, and is empty when its width
// or its height is not greater than 0 (a NaN side makes it empty).

#include <cstdint>

namespace gfx {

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

}
