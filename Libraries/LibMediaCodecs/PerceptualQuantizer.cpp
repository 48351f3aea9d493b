/*
 * Applies the PQ curve to a code value scaled to 0 to 1, then scales the result to cd/m².
 */
#include <AK/LibcMath.h>
#include <AK/StdLibExtras.h>
#include <LibMediaCodecs/PerceptualQuantizer.h>

namespace Media {

float pq_to_luminance(u16 code_value)
{
    // The PQ transfer function's constants.
    constexpr double m1 = 0.1593017578125;
    constexpr double m2 = 78.84375;
    constexpr double c1 = 0.8359375;
    constexpr double c2 = 18.8515625;
    constexpr double c3 = 18.6875;
    constexpr double peak_luminance = 10000.0;

    double const signal = code_value / 4095.0;
    double const power = libc_math::pow(signal, 1.0 / m2);
    // Code 0 would go negative here and is held at 0; code 4095 gives 0.1640625 / 0.1640625, so
    // 10000.
    double const numerator = max(power - c1, 0.0);
    double const linear = libc_math::pow(numerator / (c2 - c3 * power), 1.0 / m1);
    return static_cast<float>(linear * peak_luminance);
}

}
