/*
 * Checks the country byte and the 16-bit provider code after it, then hands back the reader
 * standing just past both.
 */
#include <LibMediaCodecs/ITUTT35Payload.h>

namespace Media {

Optional<BitReader> open_united_states_t35_payload(ReadonlyBytes payload, u16 terminal_provider_code)
{
    constexpr u8 united_states_country_code = 0xB5;
    if (payload.size() < 3 || payload[0] != united_states_country_code)
        return {};
    BitReader reader(payload.slice(1));
    if (reader.read_bits<u16>(16) != terminal_provider_code)
        return {};
    return reader;
}

}
