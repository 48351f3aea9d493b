#include "CpuVideoDevice.h"
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanVideoDecoder.h>
#include <gtest/gtest.h>

using namespace Media;
using Media::FFmpeg::FFmpegFunctions;
using Media::FFmpeg::FFmpegVulkanVideoDecoder;

// FFmpeg checks the queue families we hand it against the driver's and
// keeps them, with our queue locks, for every submission it makes.
TEST(VulkanVideoDecoderOnCpuDevice, FFmpegTakesTheDeviceWithItsQueueFamilies)
{
    auto& device = cpu_video_device();
    auto* context = cpu_device_context();
    auto const& hardware_device = *reinterpret_cast<AVHWDeviceContext*>(context->data);
    ASSERT_EQ(hardware_device.type, AV_HWDEVICE_TYPE_VULKAN);
    auto const& vulkan = *static_cast<AVVulkanDeviceContext*>(hardware_device.hwctx);
    EXPECT_EQ(vulkan.act_dev, device.device());
    EXPECT_EQ(vulkan.phys_dev, device.physical_device());
    ASSERT_EQ(vulkan.nb_qf, static_cast<int>(device.queue_families().size()));
    for (size_t i = 0; i < device.queue_families().size(); ++i) {
        EXPECT_EQ(vulkan.qf[i].idx, static_cast<int>(device.queue_families()[i].index));
        EXPECT_EQ(vulkan.qf[i].num, 1);
        EXPECT_EQ(static_cast<VkQueueFlags>(vulkan.qf[i].flags), device.queue_families()[i].flags);
    }
    EXPECT_EQ(hardware_device.user_opaque, &device);

    // One context per FFmpeg library, however often it is asked for.
    EXPECT_EQ(cpu_device_context(), context);
}

struct KeyframeCase {
    CodecID codec;
    char const* fixture;
};

// FFmpeg opens the codec with the device context; the first keyframe then
// asks the format callback for Vulkan frames, which a device without video
// queues cannot describe. The refusal stays with the decoder.
TEST(VulkanVideoDecoderOnCpuDevice, DecodingOnADeviceWithoutVideoQueuesIsRefusedAtTheFirstKeyframe)
{
    KeyframeCase const cases[] = {
        {CodecID::H264, "h264-keyframe.h264"},
        {CodecID::H265, "h265-keyframe.hevc"},
        {CodecID::AV1, "av1-keyframe.obu"},
    };
    for (auto const& test_case : cases) {
        for (bool direct_export : {false, true}) {
            SCOPED_TRACE(test_case.fixture);
            auto decoder = FFmpegVulkanVideoDecoder::try_create_on(cpu_video_device(), FFmpegFunctions::linked(), test_case.codec, {}, direct_export);
            ASSERT_FALSE(decoder.is_error()) << text_of(decoder.error());

            auto const keyframe = read_ffmpeg_fixture(test_case.fixture);
            ASSERT_FALSE(keyframe.empty());
            CodedFrame frame;
            frame.codec_id = test_case.codec;
            frame.flags = FrameFlags::Keyframe;
            frame.timestamp = Duration::from_milliseconds(40);
            frame.duration = Duration::from_milliseconds(40);
            frame.data = {keyframe.data(), keyframe.size()};
            for (int attempt = 0; attempt < 2; ++attempt) {
                auto received = decoder.value()->receive_coded_data(frame, DecodeIntent::Output);
                ASSERT_TRUE(received.is_error());
                EXPECT_EQ(received.error().category(), DecoderErrorCategory::NotSupported);
                EXPECT_EQ(text_of(received.error()), "FFmpeg cannot describe Vulkan frames for this stream");
            }
            EXPECT_FALSE(decoder.value()->is_decode_in_progress());
        }
    }
}

TEST(VulkanVideoDecoderOnCpuDevice, ACodecWithoutAVulkanHardwareConfigurationIsRefused)
{
    auto decoder = FFmpegVulkanVideoDecoder::try_create_on(cpu_video_device(), FFmpegFunctions::linked(), CodecID::VP9, {}, false);
    ASSERT_TRUE(decoder.is_error());
    EXPECT_EQ(decoder.error().category(), DecoderErrorCategory::NotSupported);
    EXPECT_EQ(text_of(decoder.error()), "FFmpeg cannot decode codec VP9 through Vulkan");
}
