/*
 * Reports a connection that will not be built, and picks from a configuration the host names that
 * must be looked up first. The yes-or-no check is derived from that same list, so the two cannot
 * disagree.
 */
#include <LibWebRTC/Service/IceUrl.h>
#include <LibWebRTC/Service/PeerConnectionCreation.h>
#include <algorithm>

namespace webrtc {

wire::SendResult post_creation_failed(ServiceState& state, std::uint64_t pc_id)
{
    constexpr std::string_view failed_state = "failed";
    auto const ice = state.client.post_ice_connection_state_changed(pc_id, failed_state);
    // If the first message cannot be posted, the second is not tried.
    if (ice.is_error())
        return ice;
    return state.client.post_peer_connection_state_changed(pc_id, failed_state);
}

ak::Vector<ak::String> ice_server_host_names(RTCConfiguration const& configuration)
{
    ak::Vector<ak::String> hosts;
    for (auto const& server : configuration.ice_servers) {
        for (auto const& url : server.urls) {
            auto const parsed = IceUrl::parse(url);
            if (parsed.is_error() || parsed.value().host_kind != IceHostKind::Name)
                continue;
            // Compares against the names kept so far, so URLs naming hosts a, b, a give a, b.
            if (std::ranges::find(hosts, parsed.value().host) == hosts.end())
                hosts.push_back(parsed.value().host);
        }
    }
    return hosts;
}

bool needs_host_lookups(RTCConfiguration const& configuration)
{
    return !ice_server_host_names(configuration).empty();
}

}
