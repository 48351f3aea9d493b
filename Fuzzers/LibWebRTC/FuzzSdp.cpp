// Reads arbitrary text as a session description. Everything must be accepted
// or refused with a reason; what is accepted must write out to text that
// reads back to the same description.

#include "FuzzCheck.h"
#include <LibWebRTC/Stack/SessionDescription.h>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text{reinterpret_cast<char const*>(data), size};
    auto parsed = webrtc::stack::SessionDescription::parse(text);
    if (parsed.is_error()) {
        fuzz_check(!parsed.error().message().empty(), "a refusal has a reason");
        return 0;
    }
    auto const& description = parsed.value();
    for (auto const& section : description.media) {
        fuzz_check(section.mid.has_value(), "every section has a mid");
        if (!section.is_rejected())
            fuzz_check(section.ice_ufrag && section.ice_pwd && section.fingerprint, "a used section has its ICE and DTLS values");
    }
    auto const written = description.serialize();
    auto reparsed = webrtc::stack::SessionDescription::parse(written);
    fuzz_check(!reparsed.is_error(), "a written description reads back");
    fuzz_check(reparsed.value() == description, "a written description reads back the same");
    return 0;
}
