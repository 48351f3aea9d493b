#pragma once

#include <AK/Optional.h>
#include <AK/Span.h>
#include <LibMediaCodecs/BitReader.h>

namespace Media {

// Opens an ITU-T T.35 payload (country code first) of a United States
// terminal provider: a reader placed after the provider code, or nothing for
// another country or provider or a payload too short to say.
Optional<BitReader> open_united_states_t35_payload(ReadonlyBytes payload, u16 terminal_provider_code);

}
