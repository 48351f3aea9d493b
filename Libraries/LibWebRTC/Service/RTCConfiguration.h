#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <cstdint>

namespace webrtc {

// A STUN or TURN server: its URLs, and the credentials that TURN asks for.
struct RTCIceServer {
    bool operator==(RTCIceServer const&) const = default;

    ak::Vector<ak::String> urls;
    ak::String username;
    ak::String credential;
};

enum class RTCIceTransportPolicy : std::uint8_t {
    Unspecified = 0,
    All = 1,
    Relay = 2,
};

enum class RTCBundlePolicy : std::uint8_t {
    Unspecified = 0,
    Balanced = 1,
    MaxCompat = 2,
    MaxBundle = 3,
};

enum class RTCRtcpMuxPolicy : std::uint8_t {
    Unspecified = 0,
    Negotiate = 1,
    Require = 2,
};

// How the service announces its own host candidates: with their addresses,
// behind mDNS names, or not at all.
enum class HostCandidateMode : std::uint8_t {
    Exposed = 0,
    Obfuscated = 1,
    None = 2,
};

// What a peer connection of the stack is created from. The stack makes the
// connection's certificate itself.
struct RTCConfiguration {
    ak::Vector<RTCIceServer> ice_servers;
    RTCIceTransportPolicy ice_transport_policy{RTCIceTransportPolicy::Unspecified};
    RTCBundlePolicy bundle_policy{RTCBundlePolicy::Unspecified};
    RTCRtcpMuxPolicy rtcp_mux_policy{RTCRtcpMuxPolicy::Unspecified};
    ak::String peer_identity;
    std::uint8_t ice_candidate_pool_size{0};
};

}
