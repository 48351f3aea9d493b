/*
 * Checks how a comma-separated list of platform feature names becomes the feature set of one
 * process, and how that set is installed and read back. The parsing tests only look at the set or
 * error that initialize_process_features returns and install nothing. A set can be installed just
 * once per process, so the test of the installed set does that in a child and leaves the test
 * program without one.
 */
#include "../LibCore/TextHelpers.h"
#include <ExpectFailure.h>
#include <LibPlatformFeatures/ProcessFeatures.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using PlatformFeatures::Feature;
using PlatformFeatures::VIDEO_DECODING_PROCESS;

// The list test asks about each of these for every list, and its last row expects them all. Their
// order does not matter, as they are looked up by value.
static std::vector<Feature> const s_video_features = {
    Feature::VulkanVideo,
    Feature::VulkanVideoBundledFFmpeg,
    Feature::VulkanVideoBundledFFmpegDirectExport,
    Feature::VulkanVideoBundledFFmpegVP9,
    Feature::VulkanVideoBundledFFmpegAV1,
    Feature::VulkanVideoBundledFFmpegAV1KeepSequenceHeaderEnableRefMVsFlag,
    Feature::VulkanVideoSystemFFmpeg,
    Feature::VulkanVideoSystemFFmpegDirectExport,
    Feature::VulkanVideoSystemFFmpegH264,
    Feature::VulkanVideoSystemFFmpegH265,
};

TEST(ProcessFeatures, ListsParseIntoTheGrantedSet)
{
    struct Case {
        char const* list;
        std::vector<Feature> granted;
    };
    // Empty parts are skipped and repeats collapse, so "vulkan_video,,vulkan_video," grants
    // VulkanVideo alone. A dotted name grants only itself: the h264 row leaves VulkanVideo and
    // VulkanVideoSystemFFmpeg unset.
    Case const cases[] = {
        {"", {}},
        {",,", {}},
        {"vulkan_video,,vulkan_video,", {Feature::VulkanVideo}},
        {"vulkan_video.system_ffmpeg.h264", {Feature::VulkanVideoSystemFFmpegH264}},
        {"vulkan_video.bundled_ffmpeg.av1.keep_sequence_header_enable_ref_mvs_flag,vulkan_video.system_ffmpeg.direct_export",
            {Feature::VulkanVideoBundledFFmpegAV1KeepSequenceHeaderEnableRefMVsFlag, Feature::VulkanVideoSystemFFmpegDirectExport}},
        {"vulkan_video,vulkan_video.bundled_ffmpeg,vulkan_video.bundled_ffmpeg.direct_export,vulkan_video.bundled_ffmpeg.vp9,"
         "vulkan_video.bundled_ffmpeg.av1,vulkan_video.bundled_ffmpeg.av1.keep_sequence_header_enable_ref_mvs_flag,"
         "vulkan_video.system_ffmpeg,vulkan_video.system_ffmpeg.direct_export,vulkan_video.system_ffmpeg.h264,vulkan_video.system_ffmpeg.h265",
            s_video_features},
    };
    for (auto const& test_case : cases) {
        auto features = PlatformFeatures::initialize_process_features(VIDEO_DECODING_PROCESS, StringView::from_c_string(test_case.list));
        ASSERT_FALSE(features.is_error()) << test_case.list << ": " << error_text(features);
        // Goes through all ten features instead of the granted ones, so that a feature granted by
        // mistake fails the row too.
        for (auto feature : s_video_features) {
            bool expected = std::find(test_case.granted.begin(), test_case.granted.end(), feature) != test_case.granted.end();
            EXPECT_EQ(features.value().has(feature), expected) << test_case.list << ", feature " << static_cast<int>(feature);
        }
    }
}

TEST(ProcessFeatures, TheFirstBadPartFailsTheWholeList)
{
    struct Case {
        u8 process;
        char const* list;
        char const* error;
    };
    constexpr auto unknown = "Unknown platform feature";
    constexpr auto foreign = "A platform feature was given to a process that does not use it";
    // Names must match exactly: a space, upper case, a trailing dot or a missing letter makes them
    // unknown. Parts are judged from left to right and the first bad one picks the error. For
    // process 1, "gpu_painting,no_such_feature" is therefore foreign, while the same two parts
    // swapped are unknown.
    Case const cases[] = {
        {1, " vulkan_video", unknown},
        {1, "vulkan_video ", unknown},
        {1, "VULKAN_VIDEO", unknown},
        {1, "vulkan_video.", unknown},
        {1, "vulkan_video,vulkan_vide", unknown},
        {1, "vulkan_video,gpu_painting", foreign},
        {1, "gpu_painting,no_such_feature", foreign},
        {1, "no_such_feature,gpu_painting", unknown},
        {0, "ycbcr_import,vulkan_video", foreign},
        {2, "gpu_painting", foreign},
    };
    for (auto const& test_case : cases) {
        auto features = PlatformFeatures::initialize_process_features(test_case.process, StringView::from_c_string(test_case.list));
        // Stops before the error text of a successful result is read.
        ASSERT_TRUE(features.is_error()) << test_case.list;
        EXPECT_EQ(error_text(features), test_case.error) << test_case.list;
    }
}

TEST(ProcessFeatures, TheOtherProcessParsesItsOwnFeatures)
{
    // GpuPainting can be asked about here because it belongs to this process too; has() verifies
    // that, as the misuse test shows with the other process.
    auto features = MUST(PlatformFeatures::initialize_process_features(PlatformFeatures::OTHER_BROWSER_PROCESS, "ycbcr_import"sv));
    EXPECT_TRUE(features.has(Feature::YCbCrImport));
    EXPECT_FALSE(features.has(Feature::GpuPainting));
}

TEST(ProcessFeatures, TheInstalledSetAnswersForTheWholeProcess)
{
    // A failed expectation in the child would not reach the parent's test results, so a wrong
    // answer leaves through _exit(1) and the parent checks the status.
    auto outcome = TestSupport::run_in_child([] {
        PlatformFeatures::set_current_process_features(MUST(PlatformFeatures::initialize_process_features(VIDEO_DECODING_PROCESS, "vulkan_video"sv)));
        auto const& features = PlatformFeatures::current_process_features();
        if (!features.has(Feature::VulkanVideo) || features.has(Feature::VulkanVideoSystemFFmpegH265))
            _exit(1);
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
}

TEST(ProcessFeatures, MisuseByTheProgramStopsTheProcess)
{
    // An empty list is enough, since the rows using this only need some set to be installed.
    auto install = [] {
        PlatformFeatures::set_current_process_features(MUST(PlatformFeatures::initialize_process_features(VIDEO_DECODING_PROCESS, ""sv)));
    };
    struct Case {
        // A std::function, because two of the bodies capture install and so cannot become function
        // pointers.
        std::function<void()> body;
        char const* condition;
        char const* file;
    };
    // The rows ask for another process's feature, pass a number process_of has no answer for,
    // install twice, and read before installing. The last one needs a process without a set, so
    // the installs of earlier rows must not reach it. Condition and file name the exact check, as
    // a stop elsewhere would not prove the rule.
    Case const cases[] = {
        {[&] { install(); (void)PlatformFeatures::current_process_features().has(Feature::GpuPainting); },
            "process_of(feature) == m_process", "Libraries/LibPlatformFeatures/ProcessFeatures.cpp"},
        {[] { (void)PlatformFeatures::process_of(static_cast<Feature>(12)); },
            "false", "Libraries/LibPlatformFeatures/Feature.cpp"},
        {[&] { install(); install(); },
            "!s_current_process_features->has_value()", "Libraries/LibPlatformFeatures/ProcessFeatures.cpp"},
        {[] { (void)PlatformFeatures::current_process_features(); },
            "self.m_has_value", "AK/Optional.h"},
    };
    for (auto const& test_case : cases)
        EXPECT_TRUE(TestSupport::stops_verifying(test_case.body, test_case.condition, test_case.file)) << test_case.condition;
}
