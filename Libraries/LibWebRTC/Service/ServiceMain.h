#pragma once

#include <LibIPC/Wire/SocketTransport.h>
#include <LibWebRTC/Runtime/Runtime.h>
#include <LibWebRTC/Service/Error.h>
#include <asio/awaitable.hpp>
#include <memory>

namespace webrtc {

// The service's main loop, run on the main thread inside the runtime's
// block_on until the browser goes away. It starts the request receiving
// thread and takes the requests it hands over. Requests are not handled yet:
// they are dropped until the shutdown signal.
asio::awaitable<Result<void>> service_main(Runtime&, std::shared_ptr<wire::SocketTransport>, bool network_disabled);

}
