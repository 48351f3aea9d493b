#pragma once

#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/ServiceState.h>
#include <LibWebRTC/ServiceMessages.h>
#include <asio/awaitable.hpp>
#include <memory>

namespace webrtc {

// Handles one request of the browser to its end: the handler answers the
// browser where the request has an answer. A handler error is for the log
// only; the browser never sees it.
asio::awaitable<Result<void>> dispatch_request(WebRTC::Request, std::shared_ptr<ServiceState>);

}
