#pragma once

#include <LibWebRTC/Stack/IceCandidate.h>
#include <LibWebRTC/Stack/SessionDescription.h>
#include <LibWebRTC/Stack/States.h>
#include <functional>
#include <memory>
#include <optional>

namespace webrtc::stack {

class DataChannel;
class RemoteTrack;
class RtpReceiver;
class RtpTransceiver;

// The events of a peer connection, in the order the service installs them.
struct PeerConnectionHandlers {
    std::function<void(PeerConnectionState)> on_peer_connection_state_change;
    std::function<void(SignalingState)> on_signaling_state_change;
    std::function<void(IceConnectionState)> on_ice_connection_state_change;
    std::function<void(IceGatheringState)> on_ice_gathering_state_change;
    // A gathered local candidate, or nothing at the end of gathering.
    std::function<void(std::optional<IceCandidateInit> const&)> on_ice_candidate;
    std::function<void()> on_negotiation_needed;
    // The first packet of a track the peer sends.
    std::function<void(std::shared_ptr<RemoteTrack> const&, std::shared_ptr<RtpReceiver> const&, std::shared_ptr<RtpTransceiver> const&)> on_track;
    // A channel the peer opened; set its handlers to hear its events.
    std::function<void(std::shared_ptr<DataChannel> const&)> on_data_channel;
};

// A description as a page hands it over: its type and SDP text.
struct Description {
    bool operator==(Description const&) const = default;

    SdpType type{SdpType::Unspecified};
    ak::String sdp;
};

}
