/*
 * Picks the H.265 profile class a stream needs, trying the compatibility flags first, then the
 * named profile, and for profile 4 the constraint flags. Nothing is returned when no class fits.
 */
#include <LibMediaCodecs/CodecParameters.h>
#include <LibMediaCodecs/Codecs/H265ProfileClass.h>

namespace Media {

Optional<H265ProfileClass> h265_profile_class(H265Parameters const& parameters)
{
    // Another profile space gives the profile fields a different meaning, so they cannot be read
    // as below.
    if (parameters.general_profile_space != 0)
        return {};

    // A stream that a Main (or Main Still Picture) decoder can decode says so
    // in its compatibility flags, whatever profile it names.
    u32 const compatibility = parameters.general_profile_compatibility_flags;
    // Flag j sits at bit j, so 0xA covers profiles 1 and 3. A value of 0x6 names profiles 1 and 2
    // and gives Main, the smaller.
    if ((compatibility & 0xA) != 0)
        return H265ProfileClass::Main;
    if ((compatibility & 0x4) != 0)
        return H265ProfileClass::Main10;

    switch (parameters.general_profile_idc) {
    case 1:
    case 3:
        return H265ProfileClass::Main;
    case 2:
        return H265ProfileClass::Main10;
    case 4:
        return h265_range_extensions_profile_class(parameters);
    }
    return {};
}

// Does not look at general_profile_idc, so the caller must already know that these are range
// extensions flags.
Optional<H265ProfileClass> h265_range_extensions_profile_class(H265Parameters const& parameters)
{
    u8 const first = parameters.general_constraint_indicator_flags[0];
    u8 const second = parameters.general_constraint_indicator_flags[1];
    bool const max_12bit = (first & 0x08) != 0;
    bool const max_10bit = (first & 0x04) != 0;
    bool const max_8bit = (first & 0x02) != 0;
    bool const max_422chroma = (first & 0x01) != 0;
    bool const max_420chroma = (second & 0x80) != 0;
    bool const max_monochrome = (second & 0x40) != 0;

    // Without the 12-bit bound the stream may need 16-bit decoding.
    if (!max_12bit)
        return {};
    // Chroma bounds are tested from tightest to loosest. Bytes 0C 80 give Main10, and 09 00 give
    // Main422_12.
    if (max_420chroma) {
        if (max_8bit)
            return H265ProfileClass::Main;
        return max_10bit ? H265ProfileClass::Main10 : H265ProfileClass::Main12;
    }
    if (max_422chroma)
        return max_8bit || max_10bit ? H265ProfileClass::Main422_10 : H265ProfileClass::Main422_12;
    // Reached only when neither chroma bound above is set.
    if (max_monochrome)
        return {};
    if (max_8bit)
        return H265ProfileClass::Main444;
    return max_10bit ? H265ProfileClass::Main444_10 : H265ProfileClass::Main444_12;
}

}
