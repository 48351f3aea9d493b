/*
 * Reduces profile_idc and two constraint flags to the profile class a decoder has to support. The
 * flags can lower the class below what the profile names, and a profile that is not listed yields
 * nothing unless a flag settles it.
 */
#include <LibMediaCodecs/CodecParameters.h>
#include <LibMediaCodecs/Codecs/H264ProfileClass.h>

namespace Media {

Optional<H264ProfileClass> h264_profile_class(H264Parameters const& parameters)
{
    bool const constraint_set0 = (parameters.constraint_set_flags & 0x80) != 0;
    bool const constraint_set1 = (parameters.constraint_set_flags & 0x40) != 0;

    // Settled before the general flag tests so that constraint_set1 cannot raise Baseline: profile
    // 66 with flags 0x40 stays Baseline.
    switch (parameters.profile_idc) {
    case 66:
        return H264ProfileClass::Baseline;
    case 77:
        return constraint_set0 ? H264ProfileClass::Baseline : H264ProfileClass::Main;
    }

    // A stream that declares itself decodable by a Baseline or Main decoder
    // needs no more than that, whatever its own profile.
    if (constraint_set0)
        return H264ProfileClass::Baseline;
    // Tested after constraint_set0, so flags 0xC0 give Baseline; profile 100 with 0x40 alone gives
    // Main.
    if (constraint_set1)
        return H264ProfileClass::Main;

    switch (parameters.profile_idc) {
    case 44:
        return H264ProfileClass::CAVLC444Intra;
    case 83:
        return H264ProfileClass::ScalableBaseline;
    case 86:
        return H264ProfileClass::ScalableHigh;
    case 88:
        return H264ProfileClass::Extended;
    case 100:
        return H264ProfileClass::High;
    case 110:
        return H264ProfileClass::High10;
    case 118:
        return H264ProfileClass::MultiviewHigh;
    case 122:
        return H264ProfileClass::High422;
    case 128:
        return H264ProfileClass::StereoHigh;
    case 244:
        return H264ProfileClass::High444Predictive;
    }
    return {};
}

}
