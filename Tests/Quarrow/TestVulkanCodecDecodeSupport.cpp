/*
 * Drives query_codec_decode_support with two fake Vulkan entry points and compares the answer,
 * flattened to text, with what each device setup should give. A case is copied into s_device, the
 * fakes answer from it, and whatever they find wrong in a request goes into s_problems, which must
 * stay empty. Both are globals, so a case has to set the one and clear the other before it
 * queries. The second test does without the fakes and reads the profile structures built for the
 * entries of probed_codecs().
 */
#include <Services/Quarrow/VulkanCodecDecodeSupport.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// No device here decodes video, so the two video queries are played by
// entry points of the test's own: each case takes one requirement away.

using namespace Quarrow;

namespace {

// The defaults describe a device that accepts both queries but reports no decode flags and no DPB
// formats, so a case names only what differs.
struct VideoDevice {
    VkResult capabilities_result{VK_SUCCESS};
    VkVideoDecodeCapabilityFlagsKHR decode_flags{0};
    // Returned by the call that asks for the count, while format_list_result belongs to the call
    // that fills the array; a case can refuse either one alone.
    VkResult format_count_result{VK_SUCCESS};
    VkResult format_list_result{VK_SUCCESS};
    std::vector<VkImageTiling> dpb_tilings;
};

// Vulkan entry points are plain function pointers and these two take no user data, so their
// answers have to come from a global.
VideoDevice s_device;
// What the queries were asked wrongly.
std::vector<std::string> s_problems;

// The chained codec record's type and profile number.
std::pair<VkStructureType, u32> codec_profile_of(VkVideoProfileInfoKHR const& profile)
{
    // Chainable Vulkan structures share the sType and pNext head, so the type can be read before
    // casting to the matching codec record. pNext must not be null here.
    auto const type = static_cast<VkBaseInStructure const*>(profile.pNext)->sType;
    if (type == VK_STRUCTURE_TYPE_VIDEO_DECODE_H264_PROFILE_INFO_KHR)
        return {type, static_cast<u32>(static_cast<VkVideoDecodeH264ProfileInfoKHR const*>(profile.pNext)->stdProfileIdc)};
    if (type == VK_STRUCTURE_TYPE_VIDEO_DECODE_H265_PROFILE_INFO_KHR)
        return {type, static_cast<u32>(static_cast<VkVideoDecodeH265ProfileInfoKHR const*>(profile.pNext)->stdProfileIdc)};
    if (type == VK_STRUCTURE_TYPE_VIDEO_DECODE_VP9_PROFILE_INFO_KHR)
        return {type, static_cast<u32>(static_cast<VkVideoDecodeVP9ProfileInfoKHR const*>(profile.pNext)->stdProfile)};
    if (type == VK_STRUCTURE_TYPE_VIDEO_DECODE_AV1_PROFILE_INFO_KHR)
        return {type, static_cast<u32>(static_cast<VkVideoDecodeAV1ProfileInfoKHR const*>(profile.pNext)->stdProfile)};
    // No expected row has this profile number, so an unknown record fails the comparison.
    return {type, ~0u};
}

// Notes a mismatch instead of failing at once; query says which entry point saw it, as both write
// to the same list.
void check_profile(VkVideoProfileInfoKHR const& profile, char const* query)
{
    if (profile.chromaSubsampling != VK_VIDEO_CHROMA_SUBSAMPLING_420_BIT_KHR || profile.lumaBitDepth != VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR
        || profile.chromaBitDepth != VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR)
        s_problems.push_back(std::string(query) + ": not 8-bit 4:2:0");
}

VKAPI_ATTR VkResult VKAPI_CALL get_capabilities(VkPhysicalDevice, VkVideoProfileInfoKHR const* profile, VkVideoCapabilitiesKHR* capabilities)
{
    check_profile(*profile, "capabilities");
    // The cast holds only if the decode record comes first in the chain, which the sType test
    // below confirms before flags is written. The codec's record must follow it.
    auto* decode = static_cast<VkVideoDecodeCapabilitiesKHR*>(capabilities->pNext);
    if (!decode || decode->sType != VK_STRUCTURE_TYPE_VIDEO_DECODE_CAPABILITIES_KHR || !decode->pNext)
        s_problems.push_back("capabilities: no decode and codec records chained");
    else
        decode->flags = s_device.decode_flags;
    // The flags are filled in even when this is an error. "profile refused" relies on that: the
    // coincide flag is set, yet "-" is expected, so the caller must go by the result.
    return s_device.capabilities_result;
}

// Plays Vulkan's two-call pattern: null formats asks for the count, a second call fills the array.
// The request is checked on both calls.
VKAPI_ATTR VkResult VKAPI_CALL get_format_properties(VkPhysicalDevice, VkPhysicalDeviceVideoFormatInfoKHR const* info, u32* count, VkVideoFormatPropertiesKHR* formats)
{
    auto const* list = static_cast<VkVideoProfileListInfoKHR const*>(info->pNext);
    if (info->imageUsage != VK_IMAGE_USAGE_VIDEO_DECODE_DPB_BIT_KHR || !list || list->sType != VK_STRUCTURE_TYPE_VIDEO_PROFILE_LIST_INFO_KHR || list->profileCount != 1)
        s_problems.push_back("formats: not asked about DPB images of one profile");
    else
        check_profile(list->pProfiles[0], "formats");
    if (!formats) {
        *count = static_cast<u32>(s_device.dpb_tilings.size());
        // The count is written even when it is refused: "format count refused" reports 1 tiling
        // with an error, and the expected text has no "drm-dpb".
        return s_device.format_count_result;
    }
    // The caller's count sets how many entries are written; at() keeps a count above the number of
    // tilings from reading past the list.
    for (u32 i = 0; i < *count; ++i)
        formats[i].imageTiling = s_device.dpb_tilings.at(i);
    return s_device.format_list_result;
}

VkExtensionProperties extension(char const* name)
{
    VkExtensionProperties properties{};
    // Copies at most one byte less than the array holds; the zeroed last byte keeps a long name
    // terminated.
    std::strncpy(properties.extensionName, name, VK_MAX_EXTENSION_NAME_SIZE - 1);
    return properties;
}

// Gives one string to compare, such as "supported distinct drm-dpb". The other flags are printed
// even without support, so an expected "-" also requires them to be false.
std::string text_of(CodecDecodeSupport const& support)
{
    return std::string(support.supported ? "supported" : "-") + (support.dpb_and_output_coincide ? " coincide" : "")
        + (support.dpb_and_output_distinct ? " distinct" : "") + (support.dpb_supports_drm_format_modifiers ? " drm-dpb" : "");
}

constexpr VideoQueryEntryPoints both_queries{get_capabilities, get_format_properties};

}

TEST(VulkanCodecDecodeSupport, EachMissingRequirementTakesItsPartOfTheAnswerAway)
{
    struct {
        char const* name;
        bool lists_extension;
        VideoQueryEntryPoints entry_points;
        VideoDevice device;
        char const* expected;
    } const cases[] = {
        {"everything", true, both_queries, {.decode_flags = VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_COINCIDE_BIT_KHR, .dpb_tilings = {VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT}}, "supported coincide drm-dpb"},
        {"distinct output", true, both_queries, {.decode_flags = VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_DISTINCT_BIT_KHR, .dpb_tilings = {VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT}}, "supported distinct drm-dpb"},
        {"no codec extension", false, both_queries, {.dpb_tilings = {VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT}}, "-"},
        {"no capability query", true, {nullptr, get_format_properties}, {.dpb_tilings = {VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT}}, "-"},
        {"no format query", true, {get_capabilities, nullptr}, {.dpb_tilings = {VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT}}, "-"},
        {"profile refused", true, both_queries, {.capabilities_result = VK_ERROR_VIDEO_PROFILE_OPERATION_NOT_SUPPORTED_KHR, .decode_flags = VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_COINCIDE_BIT_KHR, .dpb_tilings = {VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT}}, "-"},
        {"format count refused", true, both_queries, {.decode_flags = VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_COINCIDE_BIT_KHR, .format_count_result = VK_ERROR_FORMAT_NOT_SUPPORTED, .dpb_tilings = {VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT}}, "supported coincide"},
        {"format list refused", true, both_queries, {.decode_flags = VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_DISTINCT_BIT_KHR, .format_list_result = VK_ERROR_FORMAT_NOT_SUPPORTED, .dpb_tilings = {VK_IMAGE_TILING_DRM_FORMAT_MODIFIER_EXT}}, "supported distinct"},
        {"no modifier tiling", true, both_queries, {.decode_flags = VK_VIDEO_DECODE_CAPABILITY_DPB_AND_OUTPUT_DISTINCT_BIT_KHR, .dpb_tilings = {VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_TILING_LINEAR}}, "supported distinct"},
    };
    for (auto const& query : probed_codecs()) {
        // The view carries a length but no terminator, and extension() needs a C string.
        std::string const codec_extension(query.extension.characters_without_null_termination(), query.extension.length());
        std::vector<VkExtensionProperties> const listed{extension("VK_KHR_video_queue"), extension(codec_extension.c_str())};
        // The general video extensions are still present here, so the expected "-" hangs on the
        // codec's own name being absent.
        std::vector<VkExtensionProperties> const unlisted{extension("VK_KHR_video_queue"), extension("VK_KHR_video_decode_queue")};
        for (auto const& test_case : cases) {
            SCOPED_TRACE(codec_extension + ", " + test_case.name);
            s_device = test_case.device;
            s_problems.clear();
            auto const& extensions = test_case.lists_extension ? listed : unlisted;
            // The null device is enough because both fakes ignore that argument.
            auto support = query_codec_decode_support(VK_NULL_HANDLE, {extensions.data(), extensions.size()}, test_case.entry_points, query);
            EXPECT_EQ(text_of(support), test_case.expected);
            EXPECT_EQ(s_problems, std::vector<std::string>{});
        }
    }
}

// Each codec is asked about the profile of the report's table, with the
// codec's own records chained.
TEST(VulkanCodecDecodeSupport, EachCodecIsAskedAboutItsMostCommonProfile)
{
    struct Expected {
        StringView extension;
        VkVideoCodecOperationFlagBitsKHR operation;
        VkStructureType profile_record;
        u32 std_profile;
    };
    // Compared by index, so the order of probed_codecs() is part of what is checked.
    Expected const expected[] = {
        {"VK_KHR_video_decode_h264"sv, VK_VIDEO_CODEC_OPERATION_DECODE_H264_BIT_KHR, VK_STRUCTURE_TYPE_VIDEO_DECODE_H264_PROFILE_INFO_KHR, 100},
        {"VK_KHR_video_decode_h265"sv, VK_VIDEO_CODEC_OPERATION_DECODE_H265_BIT_KHR, VK_STRUCTURE_TYPE_VIDEO_DECODE_H265_PROFILE_INFO_KHR, 1},
        {"VK_KHR_video_decode_vp9"sv, VK_VIDEO_CODEC_OPERATION_DECODE_VP9_BIT_KHR, VK_STRUCTURE_TYPE_VIDEO_DECODE_VP9_PROFILE_INFO_KHR, 0},
        {"VK_KHR_video_decode_av1"sv, VK_VIDEO_CODEC_OPERATION_DECODE_AV1_BIT_KHR, VK_STRUCTURE_TYPE_VIDEO_DECODE_AV1_PROFILE_INFO_KHR, 0},
    };
    auto const queries = probed_codecs();
    // Has to stop the test on a mismatch: the loop indexes expected by the size of queries, and
    // the checks after it use indexes 0 to 3.
    ASSERT_EQ(queries.size(), std::size(expected));
    for (size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(queries[i].extension, expected[i].extension);
        Media::VulkanVideoProfileQuery query(queries[i].profile);
        EXPECT_EQ(query.profile()->videoCodecOperation, expected[i].operation);
        EXPECT_EQ(codec_profile_of(*query.profile()), std::make_pair(expected[i].profile_record, expected[i].std_profile));
    }
    // The loop does not look at field, so two entries with swapped members would only be caught
    // here.
    EXPECT_EQ(queries[0].field, &GPUDescription::h264);
    EXPECT_EQ(queries[1].field, &GPUDescription::h265);
    EXPECT_EQ(queries[2].field, &GPUDescription::vp9);
    EXPECT_EQ(queries[3].field, &GPUDescription::av1);
}
