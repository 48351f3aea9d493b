/*
 * Pins how H.264 and H.265 stream parameters are reduced to a profile class, or to an empty result
 * when no class fits. Both tests walk a table and compare the mapping function's answer with the
 * expected one. Rows that satisfy two rules at once matter most, because they fix which rule is
 * applied first.
 */
#include <LibMediaCodecs/CodecParameters.h>
#include <LibMediaCodecs/Codecs/H264ProfileClass.h>
#include <LibMediaCodecs/Codecs/H265ProfileClass.h>
#include <gtest/gtest.h>

using namespace Media;

TEST(H264ProfileClass, FollowsProfileAndConstraintFlags)
{
    using enum H264ProfileClass;
    struct Case {
        u8 profile_idc;
        u8 constraint_set_flags;
        Optional<H264ProfileClass> expected;
    };
    // Flag 0x80 is constraint set 0 and leads to Baseline; 0x40 is set 1 and leads to Main. So
    // 0xC0 on profile 244 gives Baseline, while 0x3F carries neither and leaves 88 as Extended.
    // Profile 66 stays Baseline even with 0x40.
    Case const cases[] = {
        {66, 0x00, Baseline},
        {66, 0x40, Baseline},
        {77, 0x00, Main},
        {77, 0x80, Baseline},
        {77, 0x40, Main},
        {44, 0x00, CAVLC444Intra},
        {83, 0x00, ScalableBaseline},
        {86, 0x00, ScalableHigh},
        {88, 0x00, Extended},
        {100, 0x00, High},
        {110, 0x00, High10},
        {118, 0x00, MultiviewHigh},
        {122, 0x00, High422},
        {128, 0x00, StereoHigh},
        {244, 0x00, High444Predictive},
        // Constraint set 0 before 1, both before the profile.
        {100, 0x40, Main},
        {100, 0x80, Baseline},
        {244, 0xC0, Baseline},
        {88, 0x3F, Extended},
        {99, 0x00, {}},
        {99, 0x40, Main},
        {0, 0x80, Baseline},
    };
    for (auto const& test : cases) {
        // Without the int casts the u8 values would be printed as characters.
        SCOPED_TRACE(testing::Message() << "profile_idc " << int(test.profile_idc) << ", flags " << int(test.constraint_set_flags));
        EXPECT_EQ(h264_profile_class({.profile_idc = test.profile_idc, .constraint_set_flags = test.constraint_set_flags, .level_idc = 40}), test.expected);
    }
}

TEST(H265ProfileClass, FollowsCompatibilityFlagsProfileAndRangeExtensionConstraints)
{
    using enum H265ProfileClass;
    struct Case {
        u8 profile_space;
        u8 profile_idc;
        u32 compatibility;
        u8 constraint0;
        u8 constraint1;
        Optional<H265ProfileClass> expected;
    };
    // Bit n of the compatibility word stands for profile n, so 0x6 claims profiles 1 and 2. For
    // profile 4 without such bits, constraint0 holds the limits 0x08 for 12 bits, 0x04 for 10,
    // 0x02 for 8 and 0x01 for 4:2:2, and 0x80 in constraint1 is 4:2:0. Thus 0x0D with 0x00 means
    // at most 10 bits and 4:2:2, giving Main422_10. A non-zero profile space gives no class.
    Case const cases[] = {
        {0, 1, 0x6, 0, 0, Main},
        {0, 2, 0x4, 0, 0, Main10},
        // Main compatibility wins whatever the profile.
        {0, 2, 0x6, 0, 0, Main},
        {0, 4, 0x8, 0, 0, Main},
        {0, 4, 0x4, 0, 0, Main10},
        {0, 1, 0, 0, 0, Main},
        {0, 3, 0, 0, 0, Main},
        {0, 2, 0, 0, 0, Main10},
        {0, 5, 0, 0x0A, 0x80, {}},
        {0, 9, 0x1 << 9, 0, 0, {}},
        {1, 1, 0x2, 0, 0, {}},
        // Format range extensions by their constraint flags.
        {0, 4, 0, 0x0A, 0x80, Main},
        {0, 4, 0, 0x0C, 0x80, Main10},
        {0, 4, 0, 0x08, 0x80, Main12},
        {0, 4, 0, 0x0B, 0x00, Main422_10},
        {0, 4, 0, 0x0D, 0x00, Main422_10},
        {0, 4, 0, 0x09, 0x00, Main422_12},
        {0, 4, 0, 0x0A, 0x00, Main444},
        {0, 4, 0, 0x0C, 0x00, Main444_10},
        {0, 4, 0, 0x08, 0x00, Main444_12},
        {0, 4, 0, 0x08, 0x40, {}},
        {0, 4, 0, 0x06, 0x80, {}},
        // 4:2:0 is checked before 4:2:2.
        {0, 4, 0, 0x09, 0x80, Main12},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(testing::Message() << "space " << int(test.profile_space) << ", profile_idc " << int(test.profile_idc) << ", compatibility " << test.compatibility
                                        << ", constraints " << int(test.constraint0) << " " << int(test.constraint1));
        H265Parameters parameters;
        parameters.general_profile_space = test.profile_space;
        parameters.general_profile_idc = test.profile_idc;
        parameters.general_profile_compatibility_flags = test.compatibility;
        parameters.general_constraint_indicator_flags[0] = test.constraint0;
        parameters.general_constraint_indicator_flags[1] = test.constraint1;
        EXPECT_EQ(h265_profile_class(parameters), test.expected);
    }
}
