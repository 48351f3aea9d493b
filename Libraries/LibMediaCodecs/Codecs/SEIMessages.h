#pragma once

#include <AK/Span.h>
#include <LibMediaCodecs/ColorMetadata.h>

namespace Media {

// What the SEI messages of one H.264 or H.265 SEI unit carry: mastering
// display colour volume, content light level and an HDR10+ scene peak. Takes
// the bytes after the NAL header, emulation prevention still in place. A
// later message of a kind replaces an earlier one; a malformed or truncated
// message gives nothing and ends the walk.
ColorMetadata parse_sei_rbsp(ReadonlyBytes payload);

}
