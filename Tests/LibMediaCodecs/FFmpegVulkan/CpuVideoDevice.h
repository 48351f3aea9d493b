#pragma once

#include "../CpuVulkanDevice.h"
#include <AK/NonnullOwnPtr.h>
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>
#include <LibMediaCodecs/FFmpeg/FFmpegVulkanDeviceContext.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoDevice.h>
#include <LibPlatformFeatures/ProcessFeatures.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_vulkan.h>
}

// The CPU Vulkan driver's device, made as the decoder's device is made but
// without video: one per process, like the FFmpeg device context over it.
// The process is set up as the service sets itself up, with only the
// "vulkan_video" feature granted.
inline Media::VulkanVideoDevice& cpu_video_device()
{
    static auto* device = [] {
        PlatformFeatures::set_current_process_features(MUST(PlatformFeatures::initialize_process_features(PlatformFeatures::VIDEO_DECODING_PROCESS, "vulkan_video"sv)));
        CpuVulkanDevice cpu;
        auto identity = Media::VulkanVideoDevice::gpu_identity_of(cpu.physical_device());
        return MUST(Media::VulkanVideoDevice::try_create_without_video_for_testing(identity.bytes())).leak_ptr();
    }();
    return *device;
}

// FFmpeg's Vulkan device context of the linked FFmpeg over that device.
inline AVBufferRef* cpu_device_context()
{
    auto context = Media::FFmpeg::device_context_for(Media::FFmpeg::FFmpegFunctions::linked(), cpu_video_device());
    if (context.is_error()) {
        auto message = context.error().message();
        std::fprintf(stderr, "%.*s\n", static_cast<int>(message.length()), message.characters_without_null_termination());
        std::abort();
    }
    return context.value();
}

inline std::string text_of(Media::DecoderError const& error)
{
    auto message = error.message();
    return {message.characters_without_null_termination(), message.length()};
}

inline std::vector<u8> read_ffmpeg_fixture(char const* name)
{
    std::ifstream file(std::string(FFMPEG_FIXTURES_DIRECTORY) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}
