#pragma once

#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/Types.h>

namespace Media {

// The NAL length size (1, 2 or 4) that an hvcC record announces, or nothing
// when the record cannot be trusted.
Optional<u8> parse_hevc_decoder_configuration_record(ReadonlyBytes record);

}
