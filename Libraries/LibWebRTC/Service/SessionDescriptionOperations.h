#pragma once

#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/ServiceState.h>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <string_view>

namespace webrtc {

// How a negotiation step ended, as its result notification carries it.
struct NegotiationOutcome {
    bool success{false};
    ak::String error_name;
    ak::String error_message;
};

// Every failure of these becomes a result notification; only a failure to
// send that notification is returned.
asio::awaitable<Result<void>> create_offer(ServiceState&, Messages::PeerConnectionService::CreateOffer);
asio::awaitable<Result<void>> create_answer(ServiceState&, Messages::PeerConnectionService::CreateAnswer);
asio::awaitable<Result<void>> set_local_description(ServiceState&, Messages::PeerConnectionService::SetLocalDescription);
asio::awaitable<Result<void>> set_remote_description(ServiceState&, Messages::PeerConnectionService::SetRemoteDescription);
asio::awaitable<Result<void>> add_ice_candidate(ServiceState&, Messages::PeerConnectionService::AddIceCandidate);

// Applies a description to the connection under pc_id; a remote one without
// its host-name candidates, its other candidates added after it.
asio::awaitable<NegotiationOutcome> set_session_description(ServiceState&, std::uint64_t pc_id, bool is_local, ak::String type, ak::String sdp);

}
