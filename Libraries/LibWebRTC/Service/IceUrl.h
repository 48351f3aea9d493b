#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Service/Error.h>
#include <cstdint>
#include <string_view>

namespace webrtc {

enum class IceScheme : std::uint8_t {
    Stun,
    Stuns,
    Turn,
    Turns,
};

enum class IceTransport : std::uint8_t {
    Udp,
    Tcp,
};

enum class IceHostKind : std::uint8_t {
    Name,
    IPv4,
    IPv6,
};

// A STUN or TURN server URL: "stun:" or "stuns:" host [":" port], and "turn:"
// or "turns:" host [":" port] ["?transport=" ("udp" / "tcp")]. The host is a
// name, a dotted-quad IPv4 address or a bracketed IPv6 address. Without a
// port, stun and turn use 3478 and the secure schemes 5349; without a
// transport, the secure schemes use TCP and the others UDP.
struct IceUrl {
    static constexpr std::uint16_t default_port = 3478;
    static constexpr std::uint16_t default_secure_port = 5349;

    // The error's message says what is wrong with the text.
    static Result<IceUrl> parse(std::string_view);

    bool is_turn() const { return scheme == IceScheme::Turn || scheme == IceScheme::Turns; }
    // scheme ":" host ":" port, and for TURN "?transport=" transport; an IPv6
    // host in brackets.
    ak::String serialize() const;

    bool operator==(IceUrl const&) const = default;

    IceScheme scheme{IceScheme::Stun};
    // Without the brackets of an IPv6 address.
    ak::String host;
    IceHostKind host_kind{IceHostKind::Name};
    std::uint16_t port{default_port};
    IceTransport transport{IceTransport::Udp};
};

std::string_view ice_scheme_name(IceScheme);
std::string_view ice_transport_name(IceTransport);

}
