#pragma once

#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/ServiceState.h>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <string_view>

namespace webrtc::stack {

struct RtpSendParameters;

}

namespace webrtc {

inline constexpr std::string_view too_many_transceivers = "Too many transceivers";
inline constexpr std::string_view invalid_transceiver_direction = "Invalid transceiver direction";

// The page's transceivers, named by its transceiver_id. An unknown pc_id or
// transceiver_id does nothing; a transceiver is only changed or stopped
// through the connection that owns it.
asio::awaitable<Result<void>> add_transceiver(ServiceState&, Messages::PeerConnectionService::AddTransceiver);
asio::awaitable<Result<void>> set_transceiver_direction(ServiceState&, Messages::PeerConnectionService::SetTransceiverDirection);
asio::awaitable<Result<void>> stop_transceiver(ServiceState&, Messages::PeerConnectionService::StopTransceiver);
// Answers the SSRC with which the transceiver's sender sends, 0 for an
// unknown id. The owner is not checked: an audio track's sender_id names
// its transceiver too.
asio::awaitable<Result<void>> get_transceiver_ssrc(ServiceState&, Messages::PeerConnectionService::GetTransceiverSsrc);

// The SSRC a sender sends with: that of its first encoding, or 0.
std::uint32_t first_encoding_ssrc(stack::RtpSendParameters const&);

}
