#include "CpuVideoDevice.h"
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanCallbacks.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanFrame.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanFrameExport.h>
#include <gtest/gtest.h>

using namespace Media;
using namespace Media::FFmpeg;

namespace {

// What FFmpeg's Vulkan hwaccel proposes for decoded frames, less the video
// usage that a device without video cannot create images with.
constexpr VkImageUsageFlags proposed_usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;

// A frames context of the CPU device's FFmpeg device context, as the format
// callback gets it: described, not yet initialised.
class FramesContext {
public:
    FramesContext(AVPixelFormat software_format, VkImageUsageFlags usage)
        : m_context(functions().av_hwframe_ctx_alloc(cpu_device_context()))
    {
        auto& frames = this->frames();
        frames.format = AV_PIX_FMT_VULKAN;
        frames.sw_format = software_format;
        frames.width = 96;
        frames.height = 64;
        vulkan_frames_of(frames).usage = static_cast<VkImageUsageFlagBits>(usage);
    }
    ~FramesContext() { functions().av_buffer_unref(&m_context); }

    AVBufferRef* reference() const { return m_context; }
    AVHWFramesContext& frames() const { return *reinterpret_cast<AVHWFramesContext*>(m_context->data); }
    AVVulkanFramesContext& vulkan() const { return vulkan_frames_of(frames()); }

    static FFmpegFunctions const& functions() { return FFmpegFunctions::linked(); }

private:
    AVBufferRef* m_context{nullptr};
};

FFmpegVulkanFrameExport make_frame_export()
{
    return FFmpegVulkanFrameExport{FFmpegFunctions::linked(), cpu_video_device(), cpu_device_context()};
}

}

// The format callback's preparation of FFmpeg's frames context decides
// whether decoded images can reach the client at all.
TEST(FFmpegVulkanFrameExport, PreparingDecodedFramesRefusesWhatCannotBeExported)
{
    struct {
        AVPixelFormat software_format;
        VkImageUsageFlags usage;
        bool direct_export;
        char const* refusal;
    } const cases[] = {
        {AV_PIX_FMT_YUV420P, proposed_usage, false, "The stream decodes to a format that cannot be exported"},
        {AV_PIX_FMT_NV12, proposed_usage | VK_IMAGE_USAGE_VIDEO_DECODE_DPB_BIT_KHR, false, "Decoded images used as references cannot be copied for export"},
        // A device without dma-buf export has no modifier to offer.
        {AV_PIX_FMT_NV12, proposed_usage, true, "No DRM format modifier can export the decoded images"},
        {AV_PIX_FMT_P010LE, proposed_usage | VK_IMAGE_USAGE_VIDEO_DECODE_DPB_BIT_KHR, true, "No DRM format modifier can export the decoded images"},
        {AV_PIX_FMT_NV12, proposed_usage, false, nullptr},
        {AV_PIX_FMT_P010LE, proposed_usage, false, nullptr},
    };
    auto frame_export = make_frame_export();
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.refusal ? test_case.refusal : "exportable by a copy");
        FramesContext context(test_case.software_format, test_case.usage);
        auto const tiling = context.vulkan().tiling;
        auto prepared = frame_export.prepare_decoded_frames(context.frames(), test_case.direct_export);
        if (test_case.refusal) {
            ASSERT_TRUE(prepared.is_error());
            EXPECT_EQ(prepared.error().category(), DecoderErrorCategory::NotSupported);
            EXPECT_EQ(text_of(prepared.error()), test_case.refusal);
            continue;
        }
        ASSERT_FALSE(prepared.is_error()) << text_of(prepared.error());
        // Copied frames keep FFmpeg's tiling; nothing writes them from a
        // shader.
        EXPECT_EQ(context.vulkan().tiling, tiling);
        EXPECT_EQ(static_cast<VkImageUsageFlags>(context.vulkan().usage), proposed_usage & ~VK_IMAGE_USAGE_STORAGE_BIT);
        EXPECT_EQ(FramesContext::functions().av_hwframe_ctx_init(context.reference()), 0);
    }
}

// The frames of real frames contexts go through the worker's step: the wait
// for the decode, then the copy, which this device refuses. Without two-plane
// formats FFmpeg keeps each plane of a frame in an image of its own; a frame
// of one image gets as far as asking for an exportable modifier.
TEST(FFmpegVulkanFrameExport, ReadyingAFrameIsRefusedByTheCopyOnADeviceWithoutExport)
{
    struct {
        AVPixelFormat software_format;
        char const* refusal;
    } const cases[] = {
        {AV_PIX_FMT_NV12, "Decoded frames that span several images cannot be copied"},
        {AV_PIX_FMT_P010LE, "Decoded frames that span several images cannot be copied"},
        {AV_PIX_FMT_GRAY8, "No DRM format modifier can export copies of the decoded images"},
    };
    auto& functions = FramesContext::functions();
    auto frame_export = make_frame_export();
    Mutex frame_pool_lock;
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.refusal);
        FramesContext context(test_case.software_format, proposed_usage & ~VK_IMAGE_USAGE_STORAGE_BIT);
        ASSERT_EQ(functions.av_hwframe_ctx_init(context.reference()), 0);

        auto* frame = functions.av_frame_alloc();
        ASSERT_EQ(functions.av_hwframe_get_buffer(context.reference(), frame, 0), 0);
        FFmpegVulkanDecodedPicture picture(functions, frame, timeline_point_of(*frame));
        auto exported = frame_export.ready_for_export(picture, frame_pool_lock);
        ASSERT_TRUE(exported.is_error());
        EXPECT_EQ(exported.error().category(), DecoderErrorCategory::NotSupported);
        EXPECT_EQ(text_of(exported.error()), test_case.refusal);
        // The refused frame stays with the work item, which frees it.
        EXPECT_EQ(picture.frame(), frame);
    }
}

// The callbacks reach the decoder through the codec context's opaque
// pointer, as FFmpeg calls them from inside its decoding calls.
class FFmpegVulkanCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto created = FFmpegVulkanVideoDecoder::try_create_on(cpu_video_device(), functions, CodecID::H264, {}, false);
        ASSERT_FALSE(created.is_error()) << text_of(created.error());
        decoder = created.release_value();
        codec_context = functions.avcodec_alloc_context3(functions.avcodec_find_decoder_by_name("h264"));
        codec_context->opaque = static_cast<FFmpegVulkanVideoDecoder*>(decoder.ptr());
        codec_context->hw_device_ctx = functions.av_buffer_ref(cpu_device_context());
    }
    void TearDown() override { functions.avcodec_free_context(&codec_context); }

    FFmpegFunctions const& functions{FFmpegFunctions::linked()};
    OwnPtr<VideoDecoder> decoder;
    AVCodecContext* codec_context{nullptr};
};

TEST_F(FFmpegVulkanCallbacksTest, BufferCallbackTakesFramesFromTheFramesContext)
{
    FramesContext context(AV_PIX_FMT_NV12, proposed_usage & ~VK_IMAGE_USAGE_STORAGE_BIT);
    ASSERT_EQ(functions.av_hwframe_ctx_init(context.reference()), 0);
    codec_context->hw_frames_ctx = functions.av_buffer_ref(context.reference());
    codec_context->pix_fmt = AV_PIX_FMT_VULKAN;
    codec_context->width = 96;
    codec_context->height = 64;

    auto* frame = functions.av_frame_alloc();
    frame->format = AV_PIX_FMT_VULKAN;
    frame->width = 96;
    frame->height = 64;
    ASSERT_EQ(FFmpegVulkanCallbacks::get_buffer(codec_context, frame, 0), 0);
    EXPECT_EQ(frame->hw_frames_ctx->data, context.reference()->data);
    EXPECT_NE(vulkan_frame_of(*frame).img[0], VK_NULL_HANDLE);
    functions.av_frame_free(&frame);
}

TEST_F(FFmpegVulkanCallbacksTest, FormatCallbackRecordsAStreamThatVulkanCannotDecode)
{
    AVPixelFormat const offered[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    EXPECT_EQ(FFmpegVulkanCallbacks::get_format(codec_context, offered), AV_PIX_FMT_NONE);

    // Every later coded frame gets the recorded refusal.
    u8 const byte = 0;
    CodedFrame frame;
    frame.codec_id = CodecID::H264;
    frame.flags = FrameFlags::Keyframe;
    frame.data = {&byte, 1};
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto received = decoder->receive_coded_data(frame, DecodeIntent::Output);
        ASSERT_TRUE(received.is_error());
        EXPECT_EQ(received.error().category(), DecoderErrorCategory::NotSupported);
        EXPECT_EQ(text_of(received.error()), "FFmpeg cannot decode this stream through Vulkan");
    }
}
