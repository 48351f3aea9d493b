/*
 * Compares three inverse hyperbolic functions with the standard library's over small, medium and
 * huge arguments, then checks limits, domain errors and signed zero.
 */
#include <AK/SecondHalf/InverseHyperbolic.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(InverseHyperbolic, MatchesTheDefinitionsAcrossTheirBranches)
{
    // The tolerance is relative, a little under two double epsilons (about 2.2e-16 each).
    for (double x : {1.0 + 1e-12, 1.5, 2.0, 3.0, 1e5, 1e9, 1e300})
        EXPECT_NEAR(ak::acosh(x), std::acosh(x), 4e-16 * std::fabs(std::acosh(x)) + 1e-300) << x;
    // Squaring 1e300 overflows a double, so the large arguments need a formula that avoids it.
    for (double x : {1e-10, -0.3, 1.0, -2.5, 7.0, 1e9, -1e300})
        EXPECT_NEAR(ak::asinh(x), std::asinh(x), 4e-16 * std::fabs(std::asinh(x))) << x;
    for (double x : {1e-10, 0.25, -0.4, 0.5, 0.75, -0.999999})
        EXPECT_NEAR(ak::atanh(x), std::atanh(x), 4e-16 * std::fabs(std::atanh(x))) << x;
}

TEST(InverseHyperbolic, EdgeValues)
{
    double const infinity = std::numeric_limits<double>::infinity();
    double const nan = std::numeric_limits<double>::quiet_NaN();

    EXPECT_EQ(ak::atanh(1.0), infinity);
    EXPECT_EQ(ak::atanh(-1.0), -infinity);
    EXPECT_TRUE(std::isnan(ak::atanh(1.5)));
    EXPECT_TRUE(std::isnan(ak::atanh(nan)));

    EXPECT_TRUE(std::isnan(ak::acosh(0.5)));
    EXPECT_TRUE(std::isnan(ak::acosh(-2.0)));
    EXPECT_EQ(ak::acosh(1.0), 0.0);
    EXPECT_EQ(ak::acosh(infinity), infinity);
    EXPECT_TRUE(std::isnan(ak::acosh(nan)));

    EXPECT_EQ(ak::asinh(-0.0), 0.0);
    // -0.0 == 0.0 holds, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(ak::asinh(-0.0)));
    EXPECT_EQ(ak::asinh(-infinity), -infinity);
    EXPECT_EQ(ak::asinh(1e-30), 1e-30);
}
