#pragma once

#include <LibIPC/Wire/EndpointCodec.h>
#include <LibIPC/Wire/SocketTransport.h>
#include <LibWebRTC/Runtime/AsyncMutex.h>
#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/HostLookups.h>
#include <LibWebRTC/Service/StackObjects.h>
#include <LibWebRTC/ServiceMessages.h>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <memory>

namespace webrtc {

// Data channels that the remote peer opens take ids from here on, above
// every id the browser's 32-bit channel counters can reach.
inline constexpr std::uint64_t first_remote_data_channel_id = std::uint64_t{1} << 32;

// What the main loop, the request handlers and the stack's event handlers
// share, for as long as any of them runs.
struct ServiceState {
    ServiceState(std::shared_ptr<wire::SocketTransport> transport, bool network_disabled)
        : client(std::move(transport))
        , network_disabled(network_disabled)
    {
    }

    // Every response and notification goes out through it.
    PeerConnectionServiceClientProxy const client;
    // Held only for table operations, never across a wait on the stack, the
    // browser or a send.
    AsyncMutex<PeerConnectionRegistry> registry;
    std::atomic<std::uint64_t> next_remote_data_channel_id{first_remote_data_channel_id};
    HostLookups host_lookups;
    bool const network_disabled;
    // The stack's results and events run here: the runtime's workers.
    asio::any_io_executor stack_workers;
};

// Starts the task on the workers; a failure other than cancellation
// ends the process, as for every task of the runtime.
void spawn_on_workers(asio::any_io_executor const&, asio::awaitable<void>);

// A failed send as the handler error that ends a request.
Result<void> sent(wire::SendResult);

// The created peer connection under pc_id; nothing for an id that is unknown,
// or registered but not created.
asio::awaitable<std::shared_ptr<stack::PeerConnection>> find_peer_connection(ServiceState&, std::uint64_t pc_id);

}
