#pragma once

#include <LibWebRTC/Service/ServiceState.h>
#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>

namespace webrtc {

// Closes the stack's connection and waits until the stack has let go of its
// transports and channels; a close that never ends is left behind when the
// wait is cancelled.
asio::awaitable<void> close_stack_peer_connection(std::shared_ptr<stack::PeerConnection>);

// ClosePeerConnection: forgets the id and everything the connection owns,
// then closes the connection, if it was created. An unknown id, or a second
// close, does nothing.
asio::awaitable<void> close_peer_connection(ServiceState&, std::uint64_t pc_id);

// At shutdown: forgets every channel, sender and transceiver, and closes the
// connections one after the other.
asio::awaitable<void> close_all_peer_connections(ServiceState&);

}
