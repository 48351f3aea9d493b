#pragma once

#include <AK/Optional.h>
#include <AK/Types.h>

namespace Quarrow {

// One FFmpeg the process can use. Versions are FFmpeg's packed form: major
// from bit 16 up, minor in bits 8 to 15, micro in bits 0 to 7.
struct FFmpegDescription {
    u32 avcodec_version{0};
    u32 avutil_version{0};
    // Whether its records are laid out like those of the FFmpeg we were
    // built against, so that our own code may read them.
    bool shares_bundled_struct_layouts{false};
};

FFmpegDescription describe_linked_ffmpeg();

// Loads the system's own libavcodec when there is a usable one; nothing
// otherwise.
Optional<FFmpegDescription> describe_system_ffmpeg();

}
