#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>
#include <LibMediaCodecs/FFmpeg/SystemFFmpeg.h>
#include <Services/Quarrow/FFmpegDescription.h>

namespace Quarrow {

static FFmpegDescription describe(Media::FFmpeg::FFmpegFunctions const& functions, bool shares_bundled_struct_layouts)
{
    return {functions.avcodec_version(), functions.avutil_version(), shares_bundled_struct_layouts};
}

FFmpegDescription describe_linked_ffmpeg()
{
    return describe(Media::FFmpeg::FFmpegFunctions::linked(), true);
}

Optional<FFmpegDescription> describe_system_ffmpeg()
{
    Media::FFmpeg::SystemFFmpeg::load_for_process();
    auto const* library = Media::FFmpeg::SystemFFmpeg::library();
    if (!library)
        return {};
    // FFmpeg keeps its record layouts within a major version of both
    // libraries, which is what lets the GPU decoder share records with it.
    return describe(library->functions(), library->has_vulkan_decoder_versions());
}

}
