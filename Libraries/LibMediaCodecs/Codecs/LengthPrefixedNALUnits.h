#pragma once

#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/Types.h>

namespace Media {

// Walks the NAL units of one coded frame in the MP4 sample form, each behind
// a big-endian length of nal_length_size bytes. The walk ends quietly at the
// first length that is 0 or does not fit; the units before it stand.
class LengthPrefixedNALUnits {
public:
    LengthPrefixedNALUnits(ReadonlyBytes frame, u8 nal_length_size);

    Optional<ReadonlyBytes> next();

private:
    ReadonlyBytes m_remaining;
    u8 m_nal_length_size;
};

}
