/*
 * Maps features to the process that uses them and finds features by their text names. The switch
 * and the name table are separate lists, so a new feature needs an entry in both; without a table
 * row it cannot be found by name.
 */
#include <AK/Assertions.h>
#include <LibPlatformFeatures/Feature.h>

namespace PlatformFeatures {

u8 process_of(Feature feature)
{
    switch (feature) {
    case Feature::GpuPainting:
    case Feature::YCbCrImport:
        return OTHER_BROWSER_PROCESS;
    case Feature::VulkanVideo:
    case Feature::VulkanVideoBundledFFmpeg:
    case Feature::VulkanVideoBundledFFmpegDirectExport:
    case Feature::VulkanVideoBundledFFmpegVP9:
    case Feature::VulkanVideoBundledFFmpegAV1:
    case Feature::VulkanVideoBundledFFmpegAV1KeepSequenceHeaderEnableRefMVsFlag:
    case Feature::VulkanVideoSystemFFmpeg:
    case Feature::VulkanVideoSystemFFmpegDirectExport:
    case Feature::VulkanVideoSystemFFmpegH264:
    case Feature::VulkanVideoSystemFFmpegH265:
        return VIDEO_DECODING_PROCESS;
    }
    // The switch has no default label, which lets compilers warn about an enumerator without a
    // case. Numbers cast from outside the enumeration end up here.
    VERIFY_NOT_REACHED();
}

namespace {

    struct NamedFeature {
        StringView name;
        Feature feature;
    };

    // The dots have no meaning to the lookup: a name yields its own feature alone, and
    // vulkan_video.bundled_ffmpeg.vp9 does not bring vulkan_video with it.
    constexpr NamedFeature s_named_features[] = {
        {"gpu_painting"sv, Feature::GpuPainting},
        {"ycbcr_import"sv, Feature::YCbCrImport},
        {"vulkan_video"sv, Feature::VulkanVideo},
        {"vulkan_video.bundled_ffmpeg"sv, Feature::VulkanVideoBundledFFmpeg},
        {"vulkan_video.bundled_ffmpeg.direct_export"sv, Feature::VulkanVideoBundledFFmpegDirectExport},
        {"vulkan_video.bundled_ffmpeg.vp9"sv, Feature::VulkanVideoBundledFFmpegVP9},
        {"vulkan_video.bundled_ffmpeg.av1"sv, Feature::VulkanVideoBundledFFmpegAV1},
        {"vulkan_video.bundled_ffmpeg.av1.keep_sequence_header_enable_ref_mvs_flag"sv, Feature::VulkanVideoBundledFFmpegAV1KeepSequenceHeaderEnableRefMVsFlag},
        {"vulkan_video.system_ffmpeg"sv, Feature::VulkanVideoSystemFFmpeg},
        {"vulkan_video.system_ffmpeg.direct_export"sv, Feature::VulkanVideoSystemFFmpegDirectExport},
        {"vulkan_video.system_ffmpeg.h264"sv, Feature::VulkanVideoSystemFFmpegH264},
        {"vulkan_video.system_ffmpeg.h265"sv, Feature::VulkanVideoSystemFFmpegH265},
    };

}

Optional<Feature> feature_from_name(StringView name)
{
    for (auto const& named : s_named_features) {
        if (named.name == name)
            return named.feature;
    }
    // An unknown name is an ordinary result for the caller to handle, unlike an unknown value in
    // process_of.
    return {};
}

}
