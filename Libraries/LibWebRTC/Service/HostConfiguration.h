#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/RTCConfiguration.h>
#include <cstdint>
#include <string_view>

namespace webrtc {

// Written as "exposed" or "obfuscated".
enum class HostCandidates : std::uint8_t {
    Exposed = 0,
    Obfuscated = 1,
};

// The configuration that the browser gives a new peer connection, as JSON:
// {"ice_servers":[{"urls":[...],"username":"","credential":""}],
//  "ice_transport_policy":"all","bundle_policy":"balanced",
//  "ice_candidate_pool_size":0,"host_candidates":"exposed"}. Every member is
// required. The policies stay text here; filter_ice_servers checks them.
struct HostConfiguration {
    // A reading error's message ends in " at line {} column {}".
    static Result<HostConfiguration> from_json(std::string_view);

    ak::Vector<RTCIceServer> ice_servers;
    ak::String ice_transport_policy;
    ak::String bundle_policy;
    std::uint8_t ice_candidate_pool_size{0};
    HostCandidates host_candidates{HostCandidates::Exposed};
};

}
