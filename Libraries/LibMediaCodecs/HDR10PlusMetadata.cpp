/*
 * Walks an HDR10+ payload bit by bit, in order, to the first window's three maxscl values and
 * returns the largest in cd/m². A payload of another kind, or a peak out of range, gives nothing.
 */
#include <AK/StdLibExtras.h>
#include <LibMediaCodecs/HDR10PlusMetadata.h>
#include <LibMediaCodecs/ITUTT35Payload.h>

namespace Media {

Optional<float> hdr10plus_scene_peak(ReadonlyBytes t35_payload)
{
    constexpr u16 provider_code = 0x003C;
    constexpr u16 provider_oriented_code = 0x0001;
    constexpr u8 application_identifier = 4;
    // Everything of one more processing window up to the first window's
    // values that follow the targeted display description.
    constexpr u64 bits_per_extra_window = 153;
    constexpr u64 targeted_system_display_maximum_luminance_bits = 27;

    auto opened = open_united_states_t35_payload(t35_payload, provider_code);
    if (!opened.has_value())
        return {};
    auto& reader = *opened;
    if (reader.read_bits<u16>(16) != provider_oriented_code)
        return {};
    if (reader.read_bits<u8>(8) != application_identifier || reader.read_bits<u8>(8) > 1)
        return {};
    u8 const num_windows = reader.read_bits<u8>(2);
    if (num_windows == 0)
        return {};
    // Zero windows were refused above, so the subtraction cannot wrap. Three windows skip 2 * 153
    // = 306 bits.
    reader.skip_bits(bits_per_extra_window * (num_windows - 1));
    reader.skip_bits(targeted_system_display_maximum_luminance_bits);
    if (reader.read_bit()) {
        // The optional table holds 4 bits per cell, at most 31 * 31 * 4 = 3844 bits.
        u64 const rows = reader.read_bits<u8>(5);
        u64 const columns = reader.read_bits<u8>(5);
        reader.skip_bits(rows * columns * 4);
    }

    u32 brightest = 0;
    for (size_t component = 0; component < 3; ++component)
        brightest = max(brightest, reader.read_bits<u32>(17));
    // maxscl counts in units of 0.1 cd/m².
    if (reader.has_error() || brightest < 1 || brightest > 100000)
        return {};
    return static_cast<float>(brightest) / 10.0f;
}

}
