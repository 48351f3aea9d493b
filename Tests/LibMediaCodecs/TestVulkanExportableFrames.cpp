/*
 * Checks which image usage the decoder may ask for when its output has to leave Vulkan. Each table
 * row goes through usage_of_exportable_decode_images, and the loop compares either the returned
 * flags or the exact refusal text. No device is needed, since the call takes only a format, flags
 * and a bool.
 */
#include <LibMediaCodecs/Vulkan/VulkanExportableFrames.h>
#include <gtest/gtest.h>
#include <string>

using namespace Media;

TEST(VulkanExportableFrames, DecodeImagesLoseStorageUseAndCopiedOnesMustNotBeReferences)
{
    constexpr VkImageUsageFlags decode_output = VK_IMAGE_USAGE_VIDEO_DECODE_DST_BIT_KHR | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    constexpr VkImageUsageFlags storage = VK_IMAGE_USAGE_STORAGE_BIT;
    constexpr VkImageUsageFlags reference = VK_IMAGE_USAGE_VIDEO_DECODE_DPB_BIT_KHR;
    struct Case {
        AVPixelFormat format;
        VkImageUsageFlags proposed;
        bool direct_export;
        std::string expected;
        VkImageUsageFlags usage;
    };
    // Rows three and four show the rule: with direct export the reference flag survives and only
    // storage is dropped, while the copied variant with the same reference flag is refused
    // outright.
    Case const cases[] = {
        {AV_PIX_FMT_NV12, decode_output | storage, false, "ok", decode_output},
        {AV_PIX_FMT_P010LE, decode_output | storage, true, "ok", decode_output},
        {AV_PIX_FMT_NV12, decode_output | reference | storage, true, "ok", decode_output | reference},
        {AV_PIX_FMT_NV12, decode_output | reference, false, "Decoded images used as references cannot be copied for export", 0},
        {AV_PIX_FMT_YUV420P, decode_output, true, "The stream decodes to a format that cannot be exported", 0},
        // The format is refused before the usage is looked at.
        {AV_PIX_FMT_YUV420P10LE, decode_output | reference, false, "The stream decodes to a format that cannot be exported", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", usage " << c.proposed << (c.direct_export ? ", direct export" : ", copied"));
        auto usage = usage_of_exportable_decode_images(c.format, c.proposed, c.direct_export);
        // A refusal where the row expects "ok" fails on the text comparison, because no message
        // equals "ok".
        if (usage.is_error()) {
            EXPECT_EQ(usage.error().category(), DecoderErrorCategory::NotSupported);
            auto text = usage.error().message();
            EXPECT_EQ(std::string(text.characters_without_null_termination(), text.length()), c.expected);
            continue;
        }
        // Catches the opposite mismatch: a success where the row holds a refusal text.
        EXPECT_EQ(c.expected, "ok");
        EXPECT_EQ(usage.value(), c.usage);
    }
}
