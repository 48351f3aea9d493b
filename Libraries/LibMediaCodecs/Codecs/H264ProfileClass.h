#pragma once

#include <AK/Optional.h>
#include <AK/Types.h>

namespace Media {

struct H264Parameters;

// The decoding profile a stream needs, as the Vulkan decoder asks about it.
enum class H264ProfileClass : u8 {
    Baseline = 0,
    Main = 1,
    Extended = 2,
    High = 3,
    High10 = 4,
    High422 = 5,
    High444Predictive = 6,
    CAVLC444Intra = 7,
    ScalableBaseline = 8,
    ScalableHigh = 9,
    MultiviewHigh = 10,
    StereoHigh = 11,
};

Optional<H264ProfileClass> h264_profile_class(H264Parameters const&);

}
