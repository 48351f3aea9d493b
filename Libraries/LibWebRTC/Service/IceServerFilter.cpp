/*
 * Turns the browser's configuration text into the one the service runs with. The text is parsed
 * and its URLs are counted, then each URL is kept, dropped with a warning or made the reason to
 * refuse everything. The policy names become enum values after that, and a disabled network
 * overrides the result last.
 */
#include <LibWebRTC/Service/HostConfiguration.h>
#include <LibWebRTC/Service/IceServerFilter.h>
#include <LibWebRTC/Service/IceUrl.h>
#include <LibWebRTC/Service/Logger.h>

namespace webrtc {

namespace {

    // Ports below 1024 are the system's services; a page must not point ICE
    // traffic at them, DNS and the web ports aside.
    bool is_restricted_port(std::uint16_t port)
    {
        // For example 3478 and 5349 pass, while 22 and 0 do not.
        return port < 1024 && port != 53 && port != 80 && port != 443;
    }

    // Whether the URL is kept; a URL that does not parse refuses the whole
    // configuration.
    Result<bool> keep_ice_server_url(std::string_view text)
    {
        auto parsed = IceUrl::parse(text);
        if (parsed.is_error())
            return invalid_ice_server_url_error(text, parsed.error().message());
        auto const& url = parsed.value();
        // Secure TURN is dropped even with "?transport=udp", since only the plain scheme passes.
        // Plain STUN needs no transport test: its URLs take no query, so the transport stays UDP.
        bool const supported = url.scheme == IceScheme::Stun || (url.scheme == IceScheme::Turn && url.transport == IceTransport::Udp);
        if (!supported) {
            log(LogLevel::Warn, service_log_target, "ignoring ICE server '", text, "': only STUN and TURN over UDP are supported");
            return false;
        }
        if (is_restricted_port(url.port)) {
            log(LogLevel::Warn, service_log_target, "ignoring ICE server '", text, "' on a restricted port");
            return false;
        }
        return true;
    }

    // The match is exact and case matters: "Relay" is an error.
    Result<RTCIceTransportPolicy> ice_transport_policy_from_name(std::string_view name)
    {
        if (name == "relay")
            return RTCIceTransportPolicy::Relay;
        if (name == "all")
            return RTCIceTransportPolicy::All;
        return Error{"Invalid ICE transport policy"};
    }

    Result<RTCBundlePolicy> bundle_policy_from_name(std::string_view name)
    {
        if (name == "balanced")
            return RTCBundlePolicy::Balanced;
        if (name == "max-compat")
            return RTCBundlePolicy::MaxCompat;
        if (name == "max-bundle")
            return RTCBundlePolicy::MaxBundle;
        return Error{"Invalid bundle policy"};
    }

}

Error invalid_ice_server_url_error(std::string_view url, std::string_view reason)
{
    ak::String message{"Invalid ICE server URL '"};
    message.append(url);
    message.append("': ");
    message.append(reason);
    return Error{message};
}

Result<FilteredConfiguration> filter_ice_servers(std::string_view text, bool network_disabled)
{
    auto host_configuration = WIRE_TRY(HostConfiguration::from_json(text));

    // Counted before any URL is looked at: URLs that would be dropped count.
    std::size_t url_count = 0;
    for (auto const& server : host_configuration.ice_servers)
        url_count += server.urls.size();
    // The limit is on the sum: 32 URLs pass, but two servers with 20 and 13 are refused.
    if (url_count > max_ice_server_urls)
        return Error{"Too many ICE server URLs"};

    FilteredConfiguration filtered;
    auto& configuration = filtered.configuration;
    for (auto& server : host_configuration.ice_servers) {
        ak::Vector<ak::String> kept_urls;
        for (auto& url : server.urls) {
            // A URL that does not parse returns from the whole function here, while an unsupported
            // one is only left out.
            if (WIRE_TRY(keep_ice_server_url(url)))
                kept_urls.push_back(std::move(url));
        }
        if (kept_urls.empty())
            continue;
        // Only the list is replaced, so the user name and credential stay with their server.
        server.urls = std::move(kept_urls);
        configuration.ice_servers.push_back(std::move(server));
    }

    // Both names are checked before network_disabled is looked at, which is why a wrong policy is
    // refused with the network off as well.
    configuration.ice_transport_policy = WIRE_TRY(ice_transport_policy_from_name(host_configuration.ice_transport_policy));
    configuration.bundle_policy = WIRE_TRY(bundle_policy_from_name(host_configuration.bundle_policy));
    configuration.ice_candidate_pool_size = host_configuration.ice_candidate_pool_size;

    // Comes after the other assignments so that it overrides what the text asked for.
    if (network_disabled) {
        configuration.ice_servers.clear();
        configuration.ice_transport_policy = RTCIceTransportPolicy::Relay;
        filtered.host_candidate_mode = HostCandidateMode::None;
    } else {
        filtered.host_candidate_mode = static_cast<HostCandidateMode>(host_configuration.host_candidates);
    }
    return filtered;
}

}
