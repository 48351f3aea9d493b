#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Error.h>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace webrtc::stack {

enum class CandidateType : std::uint8_t {
    Host,
    ServerReflexive,
    PeerReflexive,
    Relay,
};

enum class CandidateAddressKind : std::uint8_t {
    IPv4,
    IPv6,
    // A host name; a remote one is only usable as an mDNS name ending in ".local".
    Name,
};

// One ICE candidate as an SDP "candidate:" attribute value:
// foundation component transport priority address port "typ" type
// ["raddr" address] ["rport" port] *(name value).
struct IceCandidate {
    // Takes the attribute value with or without "a=", starting at "candidate:".
    // The error says which field is wrong.
    static Result<IceCandidate> parse(std::string_view);
    // "candidate:..." without "a=".
    ak::String to_sdp() const;

    bool operator==(IceCandidate const&) const = default;

    ak::String foundation;
    std::uint16_t component{1};
    // Lower case: "udp", "tcp" or another token.
    ak::String transport;
    std::uint32_t priority{0};
    ak::String address;
    CandidateAddressKind address_kind{CandidateAddressKind::IPv4};
    std::uint16_t port{0};
    CandidateType type{CandidateType::Host};
    std::optional<ak::String> related_address;
    std::optional<std::uint16_t> related_port;
    ak::Vector<std::pair<ak::String, ak::String>> extensions;
};

std::string_view candidate_type_name(CandidateType);

// A candidate as a page hands it over and receives it: the candidate text and
// the media section it belongs to.
struct IceCandidateInit {
    bool operator==(IceCandidateInit const&) const = default;

    ak::String candidate;
    std::optional<ak::String> sdp_mid;
    std::optional<std::uint16_t> sdp_mline_index;
    std::optional<ak::String> username_fragment;
};

}
