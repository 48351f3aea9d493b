/*
 * Computes the inverse hyperbolic functions by sorting the argument into ranges and reducing each
 * one to log or log1p. Ranges are mostly picked from the upper 32 bits of the double, which hold
 * sign, exponent and top mantissa bits and so order like the magnitude.
 */
#include <AK/LibcMath.h>
#include <AK/SecondHalf/InverseHyperbolic.h>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ak {

namespace {

    constexpr double ln2 = 0.6931471805599453;

    std::int32_t high_word(double x)
    {
        return static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(x) >> 32);
    }

}

double acosh(double x)
{
    // Compared as signed, so a negative x has a negative high word and gives NaN here with
    // everything below 1.
    std::int32_t const high = high_word(x);
    if (high < 0x3ff00000)
        return std::numeric_limits<double>::quiet_NaN();
    // From 2^28 up, x * x - 1 rounds to x * x, so log(2x) is enough; adding ln2 avoids overflow in
    // 2x.
    if (high >= 0x41b00000) {
        if (high >= 0x7ff00000)
            return x + x;
        return libc_math::log(x) + ln2;
    }
    if (x == 1.0)
        return 0.0;
    if (high > 0x40000000)
        return libc_math::log(2.0 * x - 1.0 / (x + std::sqrt(x * x - 1.0)));
    // Near 1, working from x - 1 avoids the cancellation in x * x - 1.
    double const t = x - 1.0;
    return libc_math::log1p(t + std::sqrt(2.0 * t + t * t));
}

double asinh(double x)
{
    std::int32_t const magnitude = high_word(x) & 0x7fffffff;
    if (magnitude >= 0x7ff00000)
        return x + x;
    if (magnitude < 0x3e300000)
        return x;
    double const a = std::fabs(x);
    double result;
    if (magnitude > 0x41b00000) {
        result = libc_math::log(a) + ln2;
    } else if (magnitude > 0x40000000) {
        result = libc_math::log(2.0 * a + 1.0 / (std::sqrt(x * x + 1.0) + a));
    } else {
        double const square = x * x;
        result = libc_math::log1p(a + square / (1.0 + std::sqrt(1.0 + square)));
    }
    // The work was done on the absolute value; this restores the sign.
    return std::copysign(result, x);
}

double atanh(double x)
{
    if (std::isnan(x))
        return x;
    double const a = std::fabs(x);
    if (a > 1.0)
        return std::numeric_limits<double>::quiet_NaN();
    if (a == 1.0)
        return x > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    if (a < 0x1p-28)
        return x;
    // Both forms equal 2a / (1 - a); at a = 0.25 each gives 2/3.
    double const t = a < 0.5 ? 2.0 * a + 2.0 * a * a / (1.0 - a) : 2.0 * a / (1.0 - a);
    double const result = 0.5 * libc_math::log1p(t);
    return x < 0 ? -result : result;
}

}
