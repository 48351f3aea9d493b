#pragma once

#include <AK/ErrorOr.h>
#include <AK/Types.h>

namespace IPC {
class Decoder;
class Encoder;
}

namespace Media {

// The colour description as four H.273 code points. On a little-endian
// machine it is one 32-bit word with the primaries in the lowest byte.
struct CICP {
    static constexpr u8 unspecified = 2;

    u8 color_primaries{unspecified};
    u8 transfer_characteristics{unspecified};
    u8 matrix_coefficients{unspecified};
    // 0 limited (video) range, 1 full range, 2 unspecified.
    u8 range{unspecified};

    // Every code point is one that a decoded frame can be displayed with.
    bool is_valid() const;

    ErrorOr<void> encode(IPC::Encoder&) const;
    // Refuses code points outside the valid sets.
    static ErrorOr<CICP> decode(IPC::Decoder&);

    bool operator==(CICP const&) const = default;
};

static_assert(sizeof(CICP) == 4);

}
