#include <ExpectFailure.h>
#include <LibMediaCodecs/CodecParameters.h>
#include <gtest/gtest.h>

using namespace Media;

TEST(ParsedCodec, ParametersMustBeThoseOfTheCodec)
{
    ParsedCodec vp9{CodecID::VP9, VP9Parameters{.profile = 2, .level = 0, .bit_depth = 10, .subsampling_x = true, .subsampling_y = true, .color = {}}};
    EXPECT_EQ(vp9.parameters()->vp9().bit_depth, 10);
    EXPECT_EQ(vp9.parameters()->codec(), CodecID::VP9);

    EXPECT_TRUE(TestSupport::stops_verifying([] { (void)ParsedCodec(CodecID::H264, VP9Parameters{}); },
        "m_parameters->codec() == m_codec", "Libraries/LibMediaCodecs/CodecParameters.cpp"));
    EXPECT_TRUE(TestSupport::stops_verifying([] { (void)CodecParameters(H265Parameters{}).av1(); },
        "has<T>()", "AK/Variant.h"));
}
