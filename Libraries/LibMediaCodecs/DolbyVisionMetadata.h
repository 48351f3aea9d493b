#pragma once

#include <AK/Optional.h>
#include <AK/Span.h>

namespace Media {

// The scene peak luminance in cd/m² of a Dolby Vision RPU (starting with its
// 0x19 prefix byte, emulation prevention already removed): the maximum PQ
// value of its level-1 display management block. Nothing for an RPU of
// another kind or a malformed one.
Optional<float> dolby_vision_rpu_scene_peak(ReadonlyBytes rpu);

// The same for an RPU carried in an ITU-T T.35 payload (country code first),
// as AV1 metadata carries it.
Optional<float> dolby_vision_t35_scene_peak(ReadonlyBytes t35_payload);

}
