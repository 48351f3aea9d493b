#pragma once

#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/Types.h>

namespace Media {

class BitReader;

namespace AV1OBUType {
    constexpr u8 TemporalDelimiter = 2;
    constexpr u8 Metadata = 5;
}

struct AV1OBU {
    u8 obu_type{0};
    ReadonlyBytes payload;
};

// The next OBU of a temporal unit, whose remaining bytes the reader holds at
// a byte boundary; the reader moves past it. Nothing at the end, after an
// earlier error, or for a malformed header or size, which also marks the
// reader so that the walk stops.
Optional<AV1OBU> read_av1_obu(BitReader& temporal_unit);

}
