#pragma once

#include <AK/Span.h>
#include <LibMediaCodecs/ColorMetadata.h>

namespace Media {

// What one H.265 NAL unit of the base layer (header included) carries: the
// SEI messages of a prefix SEI unit, or the scene peak of a Dolby Vision RPU.
// Nothing for any other unit.
ColorMetadata parse_h265_metadata_nal(ReadonlyBytes unit);

}
