#pragma once

#include <LibWebRTC/Service/RTCConfiguration.h>
#include <LibWebRTC/Stack/Configuration.h>
#include <LibWebRTC/Stack/Error.h>
#include <LibWebRTC/Stack/PeerConnection.h>
#include <LibWebRTC/Stack/SerialQueue.h>
#include <memory>

namespace webrtc {

// What one peer connection is made from: its codecs, header extensions and
// interceptors, and how it announces its host candidates. Built anew for
// every connection.
class WebRtcApi {
public:
    std::shared_ptr<stack::MediaEngine const> const& media_engine() const { return m_media_engine; }
    stack::HostCandidateMode host_candidates() const { return m_host_candidates; }

    // The ICE servers' URLs must already name IPv4 addresses.
    stack::Result<std::shared_ptr<stack::PeerConnection>> create_peer_connection(RTCConfiguration const&, stack::StackExecutor) const;

private:
    friend stack::Result<WebRtcApi> build_webrtc_api(HostCandidateMode);

    std::shared_ptr<stack::MediaEngine const> m_media_engine;
    stack::HostCandidateMode m_host_candidates{stack::HostCandidateMode::Exposed};
};

// The default codecs, the mid and stream-id header extensions for audio and
// video, and the default interceptors; ICE over UDP and IPv4.
stack::Result<WebRtcApi> build_webrtc_api(HostCandidateMode);

}
