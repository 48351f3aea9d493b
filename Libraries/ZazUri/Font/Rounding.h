#pragma once

#include <cmath>

namespace Gfx {

// Half away from zero, in single precision: the half is the float just below
// 0.5, so that values just under a half do not round up once added to it.
inline float round_half_away_from_zero(float value)
{
    return std::trunc(value + std::copysign(0.49999997f, value));
}

}
