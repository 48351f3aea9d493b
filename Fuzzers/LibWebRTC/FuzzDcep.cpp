// Reads arbitrary bytes as a data-channel establishment message from a peer.
// Everything must be accepted or refused with a reason; an accepted message
// encodes to the same bytes.

#include "FuzzCheck.h"
#include <LibWebRTC/Stack/Dcep.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::span<std::uint8_t const> const bytes{data, size};
    auto parsed = webrtc::stack::parse_dcep_message(bytes);
    if (parsed.is_error()) {
        fuzz_check(!parsed.error().message().empty(), "a refusal has a reason");
        return 0;
    }
    auto const encoded = webrtc::stack::encode_dcep_message(parsed.value());
    fuzz_check(std::ranges::equal(encoded, bytes), "an accepted message encodes to the same bytes");
    return 0;
}
