#pragma once

#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/IceServerFilter.h>
#include <LibWebRTC/Service/ServiceState.h>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace webrtc {

// A CreatePeerConnection that registration accepted: its id is reserved and
// the browser has its answer; the connection itself is still to be built.
struct PendingCreation {
    std::uint64_t pc_id{0};
    FilteredConfiguration configuration;
};

// What registration did: refused the request (the browser has been told why),
// accepted it, or failed to answer.
using RegistrationOutcome = Result<std::optional<PendingCreation>>;

// The two steps by which the main loop makes a peer connection: registration
// runs when the request arrives, creation possibly later and while it waits
// for host lookups. Creation reports its own failures to the browser and
// returns only a failure to do so.
struct PeerConnectionCreation {
    asio::awaitable<RegistrationOutcome> (*register_peer_connection)(std::shared_ptr<ServiceState>, std::uint64_t pc_id, ak::String configuration);
    asio::awaitable<Result<void>> (*create_peer_connection)(std::shared_ptr<ServiceState>, PendingCreation);
};

// How long a creation waits for the browser's host lookups, all together.
inline constexpr auto host_lookup_limit = std::chrono::seconds(5);

// Checks the id against those in use and the limit, reads and filters the
// configuration, reserves the id and answers the browser.
asio::awaitable<RegistrationOutcome> register_peer_connection(std::shared_ptr<ServiceState>, std::uint64_t pc_id, ak::String configuration);
// Has the browser look up the ICE servers' host names, builds the stack's
// connection from their IPv4 addresses and stores it under its id, unless the
// browser closed the id meanwhile. A failure is logged and told to the
// browser as the "failed" ICE and connection states.
asio::awaitable<Result<void>> create_peer_connection(std::shared_ptr<ServiceState>, PendingCreation);
// The two steps above, as the service runs them.
PeerConnectionCreation const& peer_connection_creation();

// Tells the browser that the connection under pc_id will not be built: its
// ICE and connection states become "failed", in lower case unlike the
// stack's own state names. The id stays registered until the browser closes
// it.
wire::SendResult post_creation_failed(ServiceState&, std::uint64_t pc_id);

// The host names that building the connection asks the browser to look up,
// each once, in order: those of the ICE server URLs that parse and name
// their host instead of giving an IP address.
ak::Vector<ak::String> ice_server_host_names(RTCConfiguration const&);
bool needs_host_lookups(RTCConfiguration const&);

}
