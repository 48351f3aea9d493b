// Reads arbitrary text as an ICE candidate line. Everything must be accepted
// or refused with a reason; an accepted candidate writes out to a line that
// reads back the same.

#include "FuzzCheck.h"
#include <LibWebRTC/Stack/IceCandidate.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text{reinterpret_cast<char const*>(data), size};
    auto parsed = webrtc::stack::IceCandidate::parse(text);
    if (parsed.is_error()) {
        fuzz_check(parsed.error().message().starts_with("invalid ICE candidate: "), "a refusal names the candidate");
        return 0;
    }
    auto const& candidate = parsed.value();
    using webrtc::stack::CandidateAddressKind;
    if (candidate.address_kind == CandidateAddressKind::IPv4)
        fuzz_check(webrtc::stack::is_ipv4_address(candidate.address), "an IPv4 candidate has a dotted quad");
    if (candidate.address_kind == CandidateAddressKind::IPv6)
        fuzz_check(webrtc::stack::is_ipv6_address(candidate.address), "an IPv6 candidate has an IPv6 address");
    auto reparsed = webrtc::stack::IceCandidate::parse(candidate.to_sdp());
    fuzz_check(!reparsed.is_error() && reparsed.value() == candidate, "a written candidate reads back the same");
    return 0;
}
