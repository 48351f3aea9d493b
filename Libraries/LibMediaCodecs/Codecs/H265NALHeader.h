#pragma once

#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/Types.h>

namespace Media {

struct H265NALHeader {
    u8 nal_unit_type{0};
    u8 nuh_layer_id{0};
    u8 temporal_id{0};
};

namespace H265NALUnitType {
    constexpr u8 FirstKeyPicture = 16; // BLA_W_LP
    constexpr u8 LastKeyPicture = 20;  // IDR_N_LP
    constexpr u8 FirstNonVCL = 32;
    constexpr u8 EndOfSequence = 36;
    constexpr u8 EndOfBitstream = 37;
    constexpr u8 PrefixSEI = 39;
    constexpr u8 DolbyVisionRPU = 62;
}

// Nothing for a unit shorter than its two header bytes, with the forbidden
// bit set, or with a temporal_id_plus1 of 0.
Optional<H265NALHeader> parse_h265_nal_header(ReadonlyBytes unit);

bool h265_nal_is_vcl(H265NALHeader const&);
// A BLA or IDR picture of the base layer; a CRA picture is not one.
bool h265_nal_is_key_picture(H265NALHeader const&);
bool h265_nal_is_end_of_sequence(H265NALHeader const&);

}
