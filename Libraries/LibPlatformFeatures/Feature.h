#pragma once

#include <AK/Optional.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace PlatformFeatures {

// The optional abilities the browser may grant a process. The numbers are
// fixed: the browser and every process agree on them.
enum class Feature : u8 {
    GpuPainting = 0,
    YCbCrImport = 1,
    VulkanVideo = 2,
    VulkanVideoBundledFFmpeg = 3,
    VulkanVideoBundledFFmpegDirectExport = 4,
    VulkanVideoBundledFFmpegVP9 = 5,
    VulkanVideoBundledFFmpegAV1 = 6,
    VulkanVideoBundledFFmpegAV1KeepSequenceHeaderEnableRefMVsFlag = 7,
    VulkanVideoSystemFFmpeg = 8,
    VulkanVideoSystemFFmpegDirectExport = 9,
    VulkanVideoSystemFFmpegH264 = 10,
    VulkanVideoSystemFFmpegH265 = 11,
};

// The process numbers that features belong to. No program of ours runs as
// the other browser process; it owns the painting features.
constexpr u8 OTHER_BROWSER_PROCESS = 0;
constexpr u8 VIDEO_DECODING_PROCESS = 1;

// The process that uses the feature; a value outside the enumeration is a bug.
u8 process_of(Feature);

// The feature with exactly this name (case-sensitive, nothing trimmed).
Optional<Feature> feature_from_name(StringView name);

}
