/*
 * Defines the connection's state enums and the lookup of their names. Reordering or inserting an
 * enumerator changes the index, so the matching table in States.cpp has to change with it.
 */
#pragma once

#include <cstdint>
#include <string_view>

namespace webrtc::stack {

// The values are the indices of the state names that the service sends.
enum class SignalingState : std::uint8_t {
    Unspecified = 0,
    Stable,
    HaveLocalOffer,
    HaveRemoteOffer,
    HaveLocalPranswer,
    HaveRemotePranswer,
    Closed,
};

enum class PeerConnectionState : std::uint8_t {
    Unspecified = 0,
    New,
    Connecting,
    Connected,
    Disconnected,
    Failed,
    Closed,
};

enum class IceGatheringState : std::uint8_t {
    Unspecified = 0,
    New,
    Gathering,
    Complete,
    Closed,
};

enum class IceConnectionState : std::uint8_t {
    Unspecified = 0,
    New,
    Checking,
    Connected,
    Completed,
    Disconnected,
    Failed,
    Closed,
};

// Unlike the others, this starts at Connecting with no Unspecified, and it has no state_name
// overload.
enum class DataChannelState : std::uint8_t {
    Connecting,
    Open,
    Closing,
    Closed,
};

// "Stable", "HaveLocalOffer", ...: the names the service sends.
std::string_view state_name(SignalingState);
std::string_view state_name(PeerConnectionState);
std::string_view state_name(IceGatheringState);
std::string_view state_name(IceConnectionState);

}
