// Reads arbitrary text as a session description. Everything must be accepted
// or refused with a reason; what is accepted must write out to text that
// reads back to the same description. The service's text helpers take the
// same text: stripping host-name candidates only ever drops whole candidate
// lines, and collecting candidates finds at most one record a candidate line.

#include "FuzzCheck.h"
#include <LibWebRTC/Service/SdpText.h>
#include <LibWebRTC/Stack/SessionDescription.h>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

std::size_t count_lines(std::string_view text, std::string_view prefix)
{
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size();) {
        auto const end = text.find('\n', start);
        auto const line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        lines += line.find(prefix) != std::string_view::npos;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

void check_text_helpers(std::string_view text)
{
    auto const stripped = webrtc::strip_host_name_candidates(text);
    fuzz_check(stripped.size() <= text.size(), "stripping never adds bytes");
    if (count_lines(text, "a=candidate:") == 0)
        fuzz_check(std::string_view{stripped} == text, "text without candidate lines is kept whole");
    auto const candidates = webrtc::collect_sdp_candidates(text);
    fuzz_check(candidates.size() <= count_lines(text, "a=candidate:"), "at most one candidate a line");
    for (auto const& candidate : candidates)
        fuzz_check(std::string_view{candidate.candidate}.starts_with("candidate:"), "a candidate keeps its attribute name");
    (void)webrtc::is_host_name_candidate(text);
    webrtc::log_sdp_summary("fuzz", 1, text);
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const text{reinterpret_cast<char const*>(data), size};
    check_text_helpers(text);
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
    fuzz_check(webrtc::session_description_from_parts("offer", ak::String{text}).has_value(), "a parsed offer makes a description");
    return 0;
}
