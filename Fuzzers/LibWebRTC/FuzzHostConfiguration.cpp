// Reads arbitrary text as a peer connection's configuration, with the network
// on and off, and as one ICE server URL. Everything must be accepted or
// refused cleanly; what is accepted must keep the service's rules.

#include "FuzzCheck.h"
#include <LibWebRTC/Service/IceServerFilter.h>
#include <LibWebRTC/Service/IceUrl.h>
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool is_reading_error(std::string_view message)
{
    auto const at = message.rfind(" at line ");
    return at != std::string_view::npos && message.find(" column ", at) != std::string_view::npos;
}

void check_filtered(webrtc::Result<webrtc::FilteredConfiguration>& result, bool network_disabled)
{
    if (result.is_error()) {
        auto const message = result.error().message();
        // The first three refusals have fixed wording and are compared whole. The URL refusal
        // opens a quote and goes on with varying text, so only its beginning is compared.
        fuzz_check(message == "Too many ICE server URLs" || message == "Invalid ICE transport policy" || message == "Invalid bundle policy"
                || message.starts_with("Invalid ICE server URL '") || is_reading_error(message),
            "a refusal is one of the known errors");
        return;
    }
    auto const& filtered = result.value();
    auto const& configuration = filtered.configuration;
    fuzz_check(configuration.ice_transport_policy != webrtc::RTCIceTransportPolicy::Unspecified, "a transport policy is chosen");
    fuzz_check(configuration.bundle_policy != webrtc::RTCBundlePolicy::Unspecified, "a bundle policy is chosen");
    // These rules replace the per-URL ones below: once the server list is known to be empty, the
    // loop would have nothing to look at.
    if (network_disabled) {
        fuzz_check(configuration.ice_servers.empty(), "no server without the network");
        fuzz_check(configuration.ice_transport_policy == webrtc::RTCIceTransportPolicy::Relay, "relay only without the network");
        fuzz_check(filtered.host_candidate_mode == webrtc::HostCandidateMode::None, "no host candidate without the network");
        return;
    }
    // Counts across all servers together: two servers of 20 URLs each make 40 and fail, though
    // neither passes 32 alone.
    std::size_t url_count = 0;
    for (auto const& server : configuration.ice_servers) {
        fuzz_check(!server.urls.empty(), "a kept server has a URL");
        for (auto const& text : server.urls) {
            ++url_count;
            auto url = webrtc::IceUrl::parse(text);
            fuzz_check(!url.is_error(), "a kept URL parses");
            auto const& parsed = url.value();
            // The transport matters only for TURN; a STUN URL passes with any, and every other
            // scheme fails.
            fuzz_check(parsed.scheme == webrtc::IceScheme::Stun || (parsed.scheme == webrtc::IceScheme::Turn && parsed.transport == webrtc::IceTransport::Udp),
                "a kept URL is STUN or TURN over UDP");
            // Below 1024 only 53, 80 and 443 pass, so 1023 fails and 1024 is accepted.
            fuzz_check(parsed.port >= 1024 || parsed.port == 53 || parsed.port == 80 || parsed.port == 443, "a kept URL has an allowed port");
        }
    }
    fuzz_check(url_count <= webrtc::max_ice_server_urls, "at most 32 URLs are kept");
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The input may hold any bytes, so it is repaired once here and both the filter and the URL
    // parser read the same repaired text.
    auto const text = webrtc::string_from_utf8_lossy_owned(ak::String{reinterpret_cast<char const*>(data), size});
    fuzz_check(webrtc::is_valid_utf8(text), "repaired text is UTF-8");

    for (bool const network_disabled : {false, true}) {
        auto result = webrtc::filter_ice_servers(text, network_disabled);
        check_filtered(result, network_disabled);
    }

    auto url = webrtc::IceUrl::parse(text);
    if (!url.is_error()) {
        // Compares parsed values, not text, so serialising may change the spelling of a URL but
        // not its meaning.
        auto reparsed = webrtc::IceUrl::parse(url.value().serialize());
        fuzz_check(!reparsed.is_error() && reparsed.value() == url.value(), "a serialised URL parses to the same URL");
    }
    return 0;
}
