/*
 * Maps each state to its name by using the enumerator's value as an index into a table, so
 * HaveRemoteOffer, value 3, yields names[3]. Table order must follow the enum in States.h: a
 * missing last entry compiles and gives an empty name. The index is unchecked, so only declared
 * enumerators may be passed.
 */
#include <LibWebRTC/Stack/States.h>
#include <array>

namespace webrtc::stack {

std::string_view state_name(SignalingState state)
{
    constexpr std::array<std::string_view, 7> names{"Unspecified", "Stable", "HaveLocalOffer", "HaveRemoteOffer", "HaveLocalPranswer", "HaveRemotePranswer", "Closed"};
    return names[static_cast<std::size_t>(state)];
}

std::string_view state_name(PeerConnectionState state)
{
    constexpr std::array<std::string_view, 7> names{"Unspecified", "New", "Connecting", "Connected", "Disconnected", "Failed", "Closed"};
    return names[static_cast<std::size_t>(state)];
}

std::string_view state_name(IceGatheringState state)
{
    constexpr std::array<std::string_view, 5> names{"Unspecified", "New", "Gathering", "Complete", "Closed"};
    return names[static_cast<std::size_t>(state)];
}

std::string_view state_name(IceConnectionState state)
{
    constexpr std::array<std::string_view, 8> names{"Unspecified", "New", "Checking", "Connected", "Completed", "Disconnected", "Failed", "Closed"};
    return names[static_cast<std::size_t>(state)];
}

}
