/*
 * Mixes packed 32-bit colours and derives luminance, contrast and HSV from them. Mixing unpacks
 * both colours into float channels on the 0 to 255 scale, interpolates, and packs the rounded
 * bytes again. Contrast builds on relative luminance, which linearises each colour byte first;
 * luminance, contrast and HSV ignore alpha.
 */
#include <AK/LibcMath.h>
#include <ZazUri/FFI/Color.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

struct Channels {
    float alpha;
    float red;
    float green;
    float blue;
};

// Alpha is the top byte, then red, green and blue: 0x80FF0000 gives 128, 255, 0, 0.
Channels channels_of(std::uint32_t color)
{
    return {
        static_cast<float>(color >> 24),
        static_cast<float>((color >> 16) & 0xFF),
        static_cast<float>((color >> 8) & 0xFF),
        static_cast<float>(color & 0xFF),
    };
}

// Rounds half to even, saturates to 32 bits (NaN to 0) and keeps the low
// byte.
std::uint32_t channel_byte(float value)
{
    float const rounded = std::nearbyint(value);
    std::int32_t integer = 0;
    // NaN and out-of-range values are sorted out before the cast, because converting them to an
    // integer directly is undefined.
    if (std::isnan(rounded))
        integer = 0;
    else if (rounded >= 2147483648.0f)
        integer = std::numeric_limits<std::int32_t>::max();
    else if (rounded < -2147483648.0f)
        integer = std::numeric_limits<std::int32_t>::min();
    else
        integer = static_cast<std::int32_t>(rounded);
    // Keeping the low byte wraps rather than clamps: 300 becomes 44 and -1 becomes 255. Mixing
    // with t between 0 and 1 stays within 0 to 255.
    return static_cast<std::uint32_t>(integer) & 0xFF;
}

std::uint32_t pack(float alpha, float red, float green, float blue)
{
    return channel_byte(alpha) << 24 | channel_byte(red) << 16 | channel_byte(green) << 8 | channel_byte(blue);
}

float interpolate(float from, float to, float t)
{
    return (to - from) * t + from;
}

double linear_channel(std::uint32_t byte)
{
    double const v = static_cast<double>(byte) / 255.0;
    // The sRGB decoding curve: linear near black, a power curve above.
    if (v <= 0.04045)
        return v / 12.92;
    return libc_math::pow((v + 0.055) / 1.055, 2.4);
}

}

extern "C" {

uint32_t gfx_color_mix(uint32_t a, uint32_t b, float t)
{
    auto const from = channels_of(a);
    auto const to = channels_of(b);
    // With equal alphas the weighting cancels out, and with equal colours it cannot change the
    // colour, so plain interpolation suffices. This also keeps two fully transparent colours away
    // from a division by 0.
    if (from.alpha == to.alpha || (a & 0xFFFFFF) == (b & 0xFFFFFF)) {
        return pack(interpolate(from.alpha, to.alpha, t), interpolate(from.red, to.red, t), interpolate(from.green, to.green, t),
            interpolate(from.blue, to.blue, t));
    }
    // Premultiplied, so that each end weighs in by its alpha.
    float const alpha = interpolate(from.alpha, to.alpha, t);
    auto const premultiplied = [&](float from_channel, float to_channel) {
        // Mixing 0x00000000 with 0xFFFF0000 at t = 0.5 gives alpha 127.5 and red 255 · 255 · 0.5 /
        // 127.5 = 255, packed as 0x80FF0000: the transparent end does not darken the red. If the
        // mixed alpha is 0, 0 / 0 gives NaN, which packs as 0.
        return interpolate(from_channel * from.alpha, to_channel * to.alpha, t) / alpha;
    };
    return pack(alpha, premultiplied(from.red, to.red), premultiplied(from.green, to.green), premultiplied(from.blue, to.blue));
}

double gfx_color_relative_luminance(uint32_t color)
{
    double const red = linear_channel((color >> 16) & 0xFF);
    double const green = linear_channel((color >> 8) & 0xFF);
    double const blue = linear_channel(color & 0xFF);
    return 0.0722 * blue + (0.7152 * green + 0.2126 * red);
}

double gfx_color_contrast_ratio(uint32_t a, uint32_t b)
{
    double const first = gfx_color_relative_luminance(a);
    double const second = gfx_color_relative_luminance(b);
    // Taking the larger luminance on top makes the argument order irrelevant. The 0.05 keeps the
    // divisor above 0; black against white gives 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

GfxHsv gfx_color_to_hsv(uint32_t color)
{
    auto const c = channels_of(color);
    float const red = c.red / 255.0f;
    float const green = c.green / 255.0f;
    float const blue = c.blue / 255.0f;
    float const max = std::max({red, green, blue});
    float const min = std::min({red, green, blue});
    float const delta = max - min;
    float hue = 0.0f;
    // Greys have no hue and keep 0, which also avoids dividing by a delta of 0.
    if (delta != 0.0f) {
        if (max == red)
            hue = (green - blue) / delta * 60.0f + 360.0f;
        else if (max == green)
            hue = (blue - red) / delta * 60.0f + 120.0f;
        else
            hue = (red - green) / delta * 60.0f + 240.0f;
        // The red case adds 360 to stay positive when blue exceeds green: magenta gives -60 + 360
        // = 300. Pure red lands on 360 and wraps to 0 here.
        if (hue >= 360.0f)
            hue -= 360.0f;
    }
    float const saturation = max == 0.0f ? 0.0f : delta / max;
    return {hue, saturation, max};
}
}
