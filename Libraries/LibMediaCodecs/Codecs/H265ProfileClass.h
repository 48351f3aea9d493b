#pragma once

#include <AK/Optional.h>
#include <AK/Types.h>

namespace Media {

struct H265Parameters;

// The decoding profile a stream needs, as the Vulkan decoder asks about it:
// chroma format and bit depth.
enum class H265ProfileClass : u8 {
    Main = 0,
    Main10 = 1,
    Main12 = 2,
    Main422_10 = 3,
    Main422_12 = 4,
    Main444 = 5,
    Main444_10 = 6,
    Main444_12 = 7,
};

Optional<H265ProfileClass> h265_profile_class(H265Parameters const&);

// The class of a format range extensions stream (general_profile_idc 4),
// from its constraint flags.
Optional<H265ProfileClass> h265_range_extensions_profile_class(H265Parameters const&);

}
