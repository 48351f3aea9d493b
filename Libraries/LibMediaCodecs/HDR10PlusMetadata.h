#pragma once

#include <AK/Optional.h>
#include <AK/Span.h>

namespace Media {

// The scene peak luminance in cd/m² of HDR10+ dynamic metadata in an ITU-T
// T.35 payload (country code first): the brightest maxscl component of the
// first window. Nothing for any other payload or a malformed one.
Optional<float> hdr10plus_scene_peak(ReadonlyBytes t35_payload);

}
