/*
 * Checks how a stream's codec parameters become a Vulkan video profile, how that profile is laid
 * out as chained query records, and whether decoded images can reach the client. A ParsedCodec
 * goes into vulkan_video_profile_for, the resulting description feeds VulkanVideoProfileQuery, and
 * the decode capability flags that a device reports are one input of
 * decoded_images_can_reach_the_client. All three are tested on values alone, without a device.
 */
#include <LibMediaCodecs/Vulkan/VulkanDecodeOutput.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoProfile.h>
#include <gtest/gtest.h>

using namespace Media;

namespace {

constexpr auto bits8 = VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR;
constexpr auto bits10 = VK_VIDEO_COMPONENT_BIT_DEPTH_10_BIT_KHR;

VulkanVideoProfileDescription vp9(u32 profile, VkVideoComponentBitDepthFlagBitsKHR depth) { return {VK_VIDEO_CODEC_OPERATION_DECODE_VP9_BIT_KHR, profile, depth}; }
VulkanVideoProfileDescription av1(VkVideoComponentBitDepthFlagBitsKHR depth) { return {VK_VIDEO_CODEC_OPERATION_DECODE_AV1_BIT_KHR, STD_VIDEO_AV1_PROFILE_MAIN, depth}; }
// The depth is fixed at 8 bits because no H.264 row expects a 10-bit profile.
VulkanVideoProfileDescription h264(u32 profile_idc) { return {VK_VIDEO_CODEC_OPERATION_DECODE_H264_BIT_KHR, profile_idc, bits8}; }
VulkanVideoProfileDescription h265(u32 profile_idc, VkVideoComponentBitDepthFlagBitsKHR depth) { return {VK_VIDEO_CODEC_OPERATION_DECODE_H265_BIT_KHR, profile_idc, depth}; }

// A depth of 0 means unknown and is expected to be treated as 8 bits. Profile 2 is accepted at 10
// bits but refused at 9 and 12.
ParsedCodec vp9_stream(u8 profile, u8 bit_depth)
{
    VP9Parameters parameters;
    parameters.profile = profile;
    parameters.bit_depth = bit_depth;
    return {CodecID::VP9, parameters};
}

ParsedCodec av1_stream(u8 seq_profile, u8 bit_depth)
{
    AV1Parameters parameters;
    parameters.seq_profile = seq_profile;
    parameters.bit_depth = bit_depth;
    return {CodecID::AV1, parameters};
}

// The third parameter is the same for all streams, so the rows differ only in profile and
// constraint flags.
ParsedCodec h264_stream(u8 profile_idc, u8 constraint_set_flags)
{
    return {CodecID::H264, H264Parameters{profile_idc, constraint_set_flags, 40}};
}

// By default no constraint is set and the profile space is 0, so a row names only what it is
// about.
ParsedCodec h265_stream(u8 profile_idc, u32 compatibility, Array<u8, 6> constraints = {}, u8 profile_space = 0)
{
    H265Parameters parameters;
    parameters.general_profile_idc = profile_idc;
    parameters.general_profile_compatibility_flags = compatibility;
    parameters.general_constraint_indicator_flags = constraints;
    parameters.general_profile_space = profile_space;
    return {CodecID::H265, parameters};
}

}

TEST(VulkanVideoProfile, ProfilesAskedOfTheDevice)
{
    struct Case {
        char const* name;
        ParsedCodec codec;
        // Empty when there is no profile to ask the device about, so the stream is refused without
        // a query.
        Optional<VulkanVideoProfileDescription> expected;
    };
    // Range-extension constraint bytes: max 12, 10 and 8 bit in the first,
    // max 4:2:0 in the second.
    Array<u8, 6> const rext_main{0x0E, 0x80, 0, 0, 0, 0};
    // Bit 0x08 stands for max 12 bit, 0x04 for max 10 and 0x02 for max 8. 0x0C lacks the last one,
    // so the stream may use 10 bits and needs Main 10.
    Array<u8, 6> const rext_main10{0x0C, 0x80, 0, 0, 0, 0};
    // Only the 12-bit limit is set, which is more than either Main or Main 10 can hold.
    Array<u8, 6> const rext_main12{0x08, 0x80, 0, 0, 0, 0};
    // 0x0D keeps the 10-bit limit but adds 0x01, max 4:2:2, and the second byte no longer promises
    // 4:2:0. The depth would fit Main 10; the chroma format rules it out.
    Array<u8, 6> const rext_422_10{0x0D, 0x00, 0, 0, 0, 0};
    // In H.264, flag 0x80 claims Baseline compatibility and 0x40 claims Main. Profile 77 with 0x80
    // therefore becomes Baseline and 110 with 0x40 becomes Main, while 66 with 0x40 stays
    // Baseline. In H.265, compatibility bit n stands for profile n, so an otherwise refused
    // profile 9 maps to Main with 0x2 and to Main 10 with 0x4. A nonzero profile space gives those
    // numbers another meaning, so that row is refused even though both its profile and its
    // compatibility flag say Main.
    Case const cases[] = {
        {"VP9 without parameters", ParsedCodec{CodecID::VP9}, vp9(0, bits8)},
        {"VP9 profile 0, depth unknown", vp9_stream(0, 0), vp9(0, bits8)},
        {"VP9 profile 2 at 10 bits", vp9_stream(2, 10), vp9(2, bits10)},
        {"VP9 profile 1", vp9_stream(1, 8), {}},
        {"VP9 profile 3", vp9_stream(3, 10), {}},
        {"VP9 at 12 bits", vp9_stream(2, 12), {}},
        {"VP9 at 9 bits", vp9_stream(2, 9), {}},
        {"AV1 without parameters", ParsedCodec{CodecID::AV1}, av1(bits8)},
        {"AV1 Main at 10 bits", av1_stream(0, 10), av1(bits10)},
        {"AV1 High", av1_stream(1, 8), {}},
        {"H.264 without parameters", ParsedCodec{CodecID::H264}, h264(STD_VIDEO_H264_PROFILE_IDC_HIGH)},
        {"H.264 Baseline", h264_stream(66, 0), h264(STD_VIDEO_H264_PROFILE_IDC_BASELINE)},
        {"H.264 Baseline claiming Main too", h264_stream(66, 0x40), h264(STD_VIDEO_H264_PROFILE_IDC_BASELINE)},
        {"H.264 constrained Baseline as Main", h264_stream(77, 0x80), h264(STD_VIDEO_H264_PROFILE_IDC_BASELINE)},
        {"H.264 Main", h264_stream(77, 0), h264(STD_VIDEO_H264_PROFILE_IDC_MAIN)},
        {"H.264 High", h264_stream(100, 0), h264(STD_VIDEO_H264_PROFILE_IDC_HIGH)},
        {"H.264 High 10", h264_stream(110, 0), {}},
        {"H.264 High 10 that Main can decode", h264_stream(110, 0x40), h264(STD_VIDEO_H264_PROFILE_IDC_MAIN)},
        {"H.264 Extended", h264_stream(88, 0), {}},
        {"H.264 unknown profile", h264_stream(200, 0), {}},
        {"H.265 without parameters", ParsedCodec{CodecID::H265}, h265(STD_VIDEO_H265_PROFILE_IDC_MAIN, bits8)},
        {"H.265 Main", h265_stream(1, 0), h265(STD_VIDEO_H265_PROFILE_IDC_MAIN, bits8)},
        {"H.265 Main 10", h265_stream(2, 0), h265(STD_VIDEO_H265_PROFILE_IDC_MAIN_10, bits10)},
        {"H.265 Main still picture", h265_stream(3, 0), h265(STD_VIDEO_H265_PROFILE_IDC_MAIN, bits8)},
        {"H.265 compatible with Main", h265_stream(9, 0x2), h265(STD_VIDEO_H265_PROFILE_IDC_MAIN, bits8)},
        {"H.265 compatible with Main 10", h265_stream(9, 0x4), h265(STD_VIDEO_H265_PROFILE_IDC_MAIN_10, bits10)},
        {"H.265 range extensions within Main", h265_stream(4, 0, rext_main), h265(STD_VIDEO_H265_PROFILE_IDC_MAIN, bits8)},
        {"H.265 range extensions within Main 10", h265_stream(4, 0, rext_main10), h265(STD_VIDEO_H265_PROFILE_IDC_MAIN_10, bits10)},
        {"H.265 Main 12", h265_stream(4, 0, rext_main12), {}},
        {"H.265 4:2:2 10-bit", h265_stream(4, 0, rext_422_10), {}},
        {"H.265 in another profile space", h265_stream(1, 0x2, {}, 1), {}},
        {"H.265 screen content", h265_stream(9, 0), {}},
        {"VP8", ParsedCodec{CodecID::VP8}, {}},
        {"Theora", ParsedCodec{CodecID::Theora}, {}},
        {"AAC", ParsedCodec{CodecID::AAC}, {}},
        {"an unknown codec", ParsedCodec{static_cast<CodecID>(19)}, {}},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(vulkan_video_profile_for(test_case.codec), test_case.expected) << test_case.name;
}

TEST(VulkanVideoProfile, QueryChainsTheCodecRecords)
{
    // Stays in scope for the whole test, as the pointers taken below come from it.
    VulkanVideoProfileQuery query(vp9(2, bits10));
    auto const* profile = query.profile();
    EXPECT_EQ(profile->sType, VK_STRUCTURE_TYPE_VIDEO_PROFILE_INFO_KHR);
    EXPECT_EQ(profile->videoCodecOperation, VK_VIDEO_CODEC_OPERATION_DECODE_VP9_BIT_KHR);
    EXPECT_EQ(profile->chromaSubsampling, static_cast<VkVideoChromaSubsamplingFlagsKHR>(VK_VIDEO_CHROMA_SUBSAMPLING_420_BIT_KHR));
    EXPECT_EQ(profile->lumaBitDepth, static_cast<VkVideoComponentBitDepthFlagsKHR>(bits10));
    EXPECT_EQ(profile->chromaBitDepth, static_cast<VkVideoComponentBitDepthFlagsKHR>(bits10));
    // The cast from pNext is unchecked, so the sType comparison that follows is what shows the
    // record is the VP9 one.
    auto const* vp9_profile = static_cast<VkVideoDecodeVP9ProfileInfoKHR const*>(profile->pNext);
    EXPECT_EQ(vp9_profile->sType, VK_STRUCTURE_TYPE_VIDEO_DECODE_VP9_PROFILE_INFO_KHR);
    EXPECT_EQ(vp9_profile->stdProfile, STD_VIDEO_VP9_PROFILE_2);

    auto* capabilities = query.capabilities();
    EXPECT_EQ(capabilities->sType, VK_STRUCTURE_TYPE_VIDEO_CAPABILITIES_KHR);
    // The chain leads to the very record that decode_capabilities returns, so what a driver writes
    // through capabilities() can be read back there. The codec's own capabilities record hangs
    // behind it, as the third link.
    EXPECT_EQ(capabilities->pNext, &query.decode_capabilities());
    EXPECT_EQ(query.decode_capabilities().sType, VK_STRUCTURE_TYPE_VIDEO_DECODE_CAPABILITIES_KHR);
    EXPECT_EQ(static_cast<VkVideoDecodeVP9CapabilitiesKHR const*>(query.decode_capabilities().pNext)->sType, VK_STRUCTURE_TYPE_VIDEO_DECODE_VP9_CAPABILITIES_KHR);

    struct Case {
        VulkanVideoProfileDescription description;
        VkStructureType profile_type;
        VkStructureType capabilities_type;
    };
    // The remaining codecs need only their record types checked, since the common fields were
    // covered with VP9 above.
    Case const cases[] = {
        {h264(STD_VIDEO_H264_PROFILE_IDC_MAIN), VK_STRUCTURE_TYPE_VIDEO_DECODE_H264_PROFILE_INFO_KHR, VK_STRUCTURE_TYPE_VIDEO_DECODE_H264_CAPABILITIES_KHR},
        {h265(STD_VIDEO_H265_PROFILE_IDC_MAIN_10, bits10), VK_STRUCTURE_TYPE_VIDEO_DECODE_H265_PROFILE_INFO_KHR, VK_STRUCTURE_TYPE_VIDEO_DECODE_H265_CAPABILITIES_KHR},
        {av1(bits8), VK_STRUCTURE_TYPE_VIDEO_DECODE_AV1_PROFILE_INFO_KHR, VK_STRUCTURE_TYPE_VIDEO_DECODE_AV1_CAPABILITIES_KHR},
    };
    for (auto const& test_case : cases) {
        VulkanVideoProfileQuery codec_query(test_case.description);
        // Vulkan's chainable structures all begin with sType and pNext, so the type can be read
        // through the base structure before the real one is known.
        EXPECT_EQ(static_cast<VkBaseInStructure const*>(codec_query.profile()->pNext)->sType, test_case.profile_type);
        EXPECT_EQ(static_cast<VkBaseInStructure const*>(codec_query.decode_capabilities().pNext)->sType, test_case.capabilities_type);
    }
    // H.264 is looked at again because its profile record also carries a picture layout, which has
    // to be progressive.
    VulkanVideoProfileQuery h264_query(h264(STD_VIDEO_H264_PROFILE_IDC_MAIN));
    auto const* h264_profile = static_cast<VkVideoDecodeH264ProfileInfoKHR const*>(h264_query.profile()->pNext);
    EXPECT_EQ(h264_profile->stdProfileIdc, STD_VIDEO_H264_PROFILE_IDC_MAIN);
    EXPECT_EQ(h264_profile->pictureLayout, VK_VIDEO_DECODE_H264_PICTURE_LAYOUT_PROGRESSIVE_KHR);
}

// Goes with the refusal in usage_of_exportable_decode_images: an image that also serves as a
// reference cannot be copied for export, so the copying path needs separate output images.
TEST(VulkanDecodeOutput, CopyingNeedsOutputImagesApartFromReferences)
{
    // A device that reports neither flag; the outcome for it depends on the libavcodec version.
    constexpr VkVideoDecodeCapabilityFlagsKHR none = 0;
    constexpr VkVideoDecodeCapabilityFlagsKHR coincide = VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_COINCIDE_BIT_KHR;
    constexpr VkVideoDecodeCapabilityFlagsKHR distinct = VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_DISTINCT_BIT_KHR;
    // libavcodec packs its version as major << 16 | minor << 8 | micro, so 63 is 0x3F, 8 is 0x08
    // and 100 is 0x64. The two constants are neighbours, which pins the change of rule to a single
    // micro version.
    constexpr u32 before = 0x3F0864; // 63.8.100
    constexpr u32 from = 0x3F0865;   // 63.8.101
    struct Case {
        bool direct_export;
        VkVideoDecodeCapabilityFlagsKHR flags;
        u32 avcodec_version;
        bool expected;
    };
    // Direct export passes whatever the flags. For copying, the older version is refused as soon
    // as coincide is reported, even beside distinct, and passes otherwise. From the newer version
    // on, distinct alone decides. Two flag sets thus change sides: coincide | distinct goes from
    // false to true, and none goes from true to false.
    Case const cases[] = {
        {true, coincide, before, true},
        {true, none, from, true},
        {false, coincide, before, false},
        {false, coincide | distinct, before, false},
        {false, distinct, before, true},
        {false, none, before, true},
        {false, coincide, from, false},
        {false, coincide | distinct, from, true},
        {false, distinct, from, true},
        {false, none, from, false},
    };
    for (auto const& test_case : cases) {
        // The version is printed in hex so that it can be matched with the constants above.
        EXPECT_EQ(decoded_images_can_reach_the_client(test_case.direct_export, test_case.flags, test_case.avcodec_version), test_case.expected)
            << "direct " << test_case.direct_export << " flags " << test_case.flags << " version " << std::hex << test_case.avcodec_version;
    }
}
