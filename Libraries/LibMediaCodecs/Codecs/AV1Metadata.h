#pragma once

#include <AK/Span.h>
#include <LibMediaCodecs/ColorMetadata.h>

namespace Media {

// What the metadata OBUs of one AV1 temporal unit carry: content light level,
// mastering display, and the scene peak of HDR10+ or Dolby Vision metadata in
// ITU-T T.35 payloads. Later OBUs replace what earlier ones gave.
ColorMetadata parse_av1_metadata(ReadonlyBytes temporal_unit);

}
