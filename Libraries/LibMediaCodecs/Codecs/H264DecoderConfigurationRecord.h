#pragma once

#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/Types.h>

namespace Media {

class BitReader;

// The NAL length size (1, 2 or 4) that an avcC record announces, or nothing
// when the record cannot be trusted.
Optional<u8> parse_avc_decoder_configuration_record(ReadonlyBytes record);

// Consumes count entries of a 16-bit length and that many bytes; false when
// an entry is empty or does not fit in what is left.
bool read_parameter_set_entries(BitReader&, size_t count);

}
