#pragma once

// The six-number 2D transform: (x, y) maps to (a·x + c·y + e, b·x + d·y + f),
// computed in single precision.

namespace gfx {

struct AffineTransform {
    float a{1};
    float b{0};
    float c{0};
    float d{1};
    float e{0};
    float f{0};

    bool operator==(AffineTransform const&) const = default;
};

}
