#include <LibMediaCodecs/FFmpeg/FFmpegVulkanVideoDecoder.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoDevice.h>
#include <gtest/gtest.h>

using namespace Media;
using Media::FFmpeg::FFmpegVulkanVideoDecoder;

namespace {

std::string text_of(DecoderError const& error)
{
    auto message = error.message();
    return {message.characters_without_null_termination(), message.length()};
}

}

// No GPU identity was accepted in this process, as when the browser names
// no GPU or names one without video decoding.
TEST(VulkanVideoDecoder, WithoutADeviceNothingIsSupportedAndCreationFallsThrough)
{
    ASSERT_EQ(VulkanVideoDevice::process_device(), nullptr);

    ParsedCodec const codecs[] = {
        ParsedCodec{CodecID::VP9},
        ParsedCodec{CodecID::VP9, VP9Parameters{}},
        ParsedCodec{CodecID::H264},
        ParsedCodec{CodecID::H264, H264Parameters{100, 0, 40}},
        ParsedCodec{CodecID::H265},
        ParsedCodec{CodecID::AV1, AV1Parameters{}},
        ParsedCodec{CodecID::VP8},
        ParsedCodec{CodecID::Theora},
        ParsedCodec{CodecID::Opus},
        ParsedCodec{CodecID::Unknown},
    };
    for (auto const& codec : codecs) {
        EXPECT_FALSE(FFmpegVulkanVideoDecoder::is_supported(codec).has_value()) << codec_name(codec.codec()).characters_without_null_termination();

        auto decoder = FFmpegVulkanVideoDecoder::try_create(codec.codec(), {});
        ASSERT_TRUE(decoder.is_error());
        EXPECT_EQ(decoder.error().category(), DecoderErrorCategory::NotSupported);
        EXPECT_EQ(text_of(decoder.error()), "No Vulkan device can decode video in this process");
    }

    // The service then asks the next registration; with none left it has no
    // decoder for the codec.
    VideoDecoderRegistration const registrations[] = {{FFmpegVulkanVideoDecoder::is_supported, FFmpegVulkanVideoDecoder::try_create}};
    EXPECT_FALSE(query_decoder_support(registrations, ParsedCodec{CodecID::H264}).has_value());
    auto decoder = create_video_decoder(registrations, CodecID::H264, {});
    ASSERT_TRUE(decoder.is_error());
    EXPECT_EQ(text_of(decoder.error()), "The Orvendel has no decoder for codec H.264");
}
