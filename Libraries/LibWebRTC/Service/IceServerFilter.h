#pragma once

#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/RTCConfiguration.h>
#include <cstddef>
#include <string_view>

namespace webrtc {

// More URLs than this in all servers together refuse a configuration.
inline constexpr std::size_t max_ice_server_urls = 32;

struct FilteredConfiguration {
    RTCConfiguration configuration;
    HostCandidateMode host_candidate_mode{HostCandidateMode::Exposed};
};

// Reads the browser's configuration text (HostConfiguration) and keeps the
// ICE server URLs that the service can use: STUN, and TURN over UDP, on port
// 53, 80, 443 or from 1024 up. Dropped URLs are logged; a server without URLs
// left is dropped. With the network disabled no server is kept, the policy
// is relay and no host candidate is gathered, so no candidate is gathered
// at all; a configuration that is wrong is refused all the same.
Result<FilteredConfiguration> filter_ice_servers(std::string_view configuration, bool network_disabled);

// "Invalid ICE server URL '{url}': {reason}".
Error invalid_ice_server_url_error(std::string_view url, std::string_view reason);

}
