#pragma once

#include <AK/JsonObject.h>
#include <AK/Optional.h>
#include <Services/Quarrow/FFmpegDescription.h>
#include <Services/Quarrow/GPUDescription.h>

namespace Quarrow {

// Everything the probe reports.
struct SystemDescription {
    Optional<GPUDescription> gpu;
    FFmpegDescription bundled_ffmpeg;
    // Present only when the system's own FFmpeg could be loaded.
    Optional<FFmpegDescription> system_ffmpeg;
};

// Members appear in a fixed order so that readers may compare reports as
// text.
JsonObject report_to_json(SystemDescription const&);

}
