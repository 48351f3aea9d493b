#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/MediaEngine.h>
#include <cstdint>
#include <memory>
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

// How local host candidates are announced, and what our mDNS does: with
// their addresses (mDNS only resolves the peer's names), behind "<uuid>.local"
// names that our responder answers for (their addresses never leave the
// stack), or not gathered at all (no mDNS socket is opened).
enum class HostCandidateMode : std::uint8_t {
    Exposed = 0,
    Obfuscated = 1,
    None = 2,
};

// Which sections of an offer gather a transport of their own until the
// answer accepts the BUNDLE group that every offer proposes: only the first
// section, the first section of each media kind, or every section.
enum class BundlePolicy : std::uint8_t {
    Balanced,
    MaxCompat,
    MaxBundle,
};

struct Configuration {
    ak::Vector<IceServer> ice_servers;
    IceTransportPolicy ice_transport_policy{IceTransportPolicy::All};
    BundlePolicy bundle_policy{BundlePolicy::Balanced};
    // Transports that start gathering as soon as the connection exists, so
    // that the first description finds candidates ready. They are announced
    // once a local description is set; the first goes to its first section.
    std::uint8_t ice_candidate_pool_size{0};
    HostCandidateMode host_candidates{HostCandidateMode::Exposed};
    // The codecs and header extensions to negotiate; none gives the default
    // codecs, the mid extension and the default interceptors.
    std::shared_ptr<MediaEngine const> media_engine;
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
