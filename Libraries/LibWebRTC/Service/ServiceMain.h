#pragma once

#include <LibIPC/Wire/SocketTransport.h>
#include <LibWebRTC/Runtime/Runtime.h>
#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/PeerConnectionCreation.h>
#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>

namespace webrtc {

// At shutdown, closing the peer connections gets this long.
inline constexpr auto peer_connection_close_limit = std::chrono::seconds(2);

// The service's main loop, run on the main thread inside the runtime's
// block_on until the browser goes away. It starts the request receiving
// thread and handles one request at a time, in the order they arrived. While
// a creation waits for the browser's host lookups, the requests that do not
// pass the queue wait for it. At the end it closes every peer connection
// within peer_connection_close_limit; it always ends with success.
asio::awaitable<Result<void>> service_main(Runtime&, std::shared_ptr<wire::SocketTransport>, bool network_disabled, PeerConnectionCreation const&);

}
