#pragma once

#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/ServiceState.h>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <string_view>

namespace webrtc {

inline constexpr std::string_view unknown_peer_connection = "Unknown peer connection";

// The connection's statistics report as JSON text (stats_to_json).
asio::awaitable<Result<ak::String>> get_stats_json(ServiceState&, std::uint64_t pc_id);

// Answers with exactly one StatsReport: the report, or why there is none.
asio::awaitable<Result<void>> get_stats(ServiceState&, Messages::PeerConnectionService::GetStats);

}
