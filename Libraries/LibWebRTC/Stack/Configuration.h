#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <cstdint>
#include <optional>

namespace webrtc::stack {

enum class IceServerKind : std::uint8_t {
    Stun,
    Turn,
};

// A STUN or TURN server over UDP, already resolved to an IPv4 address.
struct IceServer {
    IceServerKind kind{IceServerKind::Stun};
    ak::String host;
    std::uint16_t port{3478};
    // TURN only. Never logged.
    ak::String username;
    ak::String credential;
};

enum class IceTransportPolicy : std::uint8_t {
    All,
    // Only relay candidates are gathered and used.
    Relay,
};

// How local host candidates are announced: with their addresses, behind
// mDNS names, or not gathered at all. The mDNS names come with the media and
// mDNS work; until then obfuscated host candidates are gathered but never
// signalled, so no address leaks.
enum class HostCandidateMode : std::uint8_t {
    Exposed = 0,
    Obfuscated = 1,
    None = 2,
};

struct Configuration {
    ak::Vector<IceServer> ice_servers;
    IceTransportPolicy ice_transport_policy{IceTransportPolicy::All};
    HostCandidateMode host_candidates{HostCandidateMode::Exposed};
};

struct DataChannelInit {
    bool ordered{true};
    std::optional<std::uint16_t> max_packet_life_time;
    std::optional<std::uint16_t> max_retransmits;
    ak::String protocol;
    // A channel both sides create themselves on this stream id; no
    // establishment messages are exchanged.
    std::optional<std::uint16_t> negotiated_id;
};

struct OfferOptions {
    bool ice_restart{false};
};

}
