#include <Services/Quarrow/FFmpegDescription.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavutil/avutil.h>
#include <libavutil/version.h>
}

namespace Quarrow {

static constexpr u32 major_version_mask = 0xFFFF0000;

FFmpegDescription describe_linked_ffmpeg()
{
    return {avcodec_version(), avutil_version(), true};
}

bool shares_bundled_struct_layouts(u32 avcodec_version, u32 avutil_version)
{
    return (avcodec_version & major_version_mask) == static_cast<u32>(LIBAVCODEC_VERSION_MAJOR) << 16
        && (avutil_version & major_version_mask) == static_cast<u32>(LIBAVUTIL_VERSION_MAJOR) << 16;
}

}
