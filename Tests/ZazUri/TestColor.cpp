/*
 * Checks colour functions that take colours packed as 0xAARRGGBB integers: mixing two colours,
 * luminance and contrast, and conversion to hue, saturation and value. Mixing is tested on exact
 * packed results, including a factor outside 0 to 1, and the others mostly within small
 * tolerances.
 */
#include <ZazUri/FFI/Color.h>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

TEST(Color, Mix)
{
    struct Case {
        char const* name;
        std::uint32_t a;
        std::uint32_t b;
        float t;
        std::uint32_t expected;
    };
    float const not_a_number = std::numeric_limits<float>::quiet_NaN();
    // In the second case alpha goes halfway from 0 to 255, 127.5, and rounds to 128; blue is
    // weighted by alpha and divided by it again, so it stays at 255 and the transparent red
    // vanishes. With equal colours, alpha 0x20 to 0xE0 at 0.25 is 32 + 48 = 80, or 0x50. Halves go
    // to the even neighbour: 0.5 becomes 0 and 1.5 becomes 2.
    Case const cases[] = {
        {"black and white halfway, 127.5 rounding to 128", 0xFF000000, 0xFFFFFFFF, 0.5f, 0xFF808080},
        {"transparent red adds no colour to opaque blue", 0x00FF0000, 0xFF0000FF, 0.5f, 0x800000FF},
        {"alpha alone differs: all four channels directly", 0x20112233, 0xE0112233, 0.25f, 0x50112233},
        {"premultiplied, at t = 1 the second colour", 0x80FF0000, 0x400000FF, 1.0f, 0x400000FF},
        {"premultiplied, at t = 0 the first colour", 0x80FF0000, 0x400000FF, 0.0f, 0x80FF0000},
        {"premultiplied with alpha 0 at the end: transparent black", 0x00FF0000, 0xFF0000FF, 0.0f, 0x00000000},
        {"halves round to even", 0xFF000000, 0xFF010300, 0.5f, 0xFF000200},
        {"t past 1 keeps the low byte of 510", 0xFF000000, 0xFFFFFFFF, 2.0f, 0xFFFEFEFE},
        {"t before 0 keeps the low byte of -255", 0xFF000000, 0xFFFFFFFF, -1.0f, 0xFF010101},
        {"a NaN t gives 0 in every channel", 0xFF000000, 0xFFFFFFFF, not_a_number, 0x00000000},
    };
    for (auto const& c : cases)
        EXPECT_EQ(gfx_color_mix(c.a, c.b, c.t), c.expected) << c.name << ": " << std::hex << gfx_color_mix(c.a, c.b, c.t);
}

TEST(Color, LuminanceAndContrast)
{
    EXPECT_DOUBLE_EQ(gfx_color_relative_luminance(0xFF000000), 0.0);
    EXPECT_NEAR(gfx_color_relative_luminance(0xFFFFFFFF), 1.0, 1e-12);
    // Mid grey, and alpha makes no difference.
    EXPECT_NEAR(gfx_color_relative_luminance(0xFF808080), 0.2158605, 1e-6);
    EXPECT_EQ(gfx_color_relative_luminance(0x00808080), gfx_color_relative_luminance(0xFF808080));
    // The ratio is (1 + 0.05) / (0 + 0.05) = 21. The swapped call gives the same, since the
    // lighter colour goes on top whichever comes first.
    EXPECT_NEAR(gfx_color_contrast_ratio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(gfx_color_contrast_ratio(0xFFFFFFFF, 0xFF000000), 21.0, 1e-9);
    EXPECT_DOUBLE_EQ(gfx_color_contrast_ratio(0xFF336699, 0xFF336699), 1.0);
}

TEST(Color, Hsv)
{
    struct Case {
        std::uint32_t color;
        double hue;
        double saturation;
        double value;
    };
    // Hue is in degrees. Greys have no hue and black has no saturation either; both are reported
    // as 0 instead of the result of a division by zero.
    Case const cases[] = {
        {0xFFFF0000, 0, 1, 1},
        {0xFF00FF00, 120, 1, 1},
        {0xFF0000FF, 240, 1, 1},
        {0xFFFF00FF, 300, 1, 1},
        {0xFF808080, 0, 0, 128.0 / 255.0},
        {0xFF000000, 0, 0, 0},
    };
    for (auto const& c : cases) {
        auto const hsv = gfx_color_to_hsv(c.color);
        EXPECT_NEAR(hsv.hue, c.hue, 1e-4) << std::hex << c.color;
        EXPECT_NEAR(hsv.saturation, c.saturation, 1e-6) << std::hex << c.color;
        EXPECT_NEAR(hsv.value, c.value, 1e-6) << std::hex << c.color;
    }
}
