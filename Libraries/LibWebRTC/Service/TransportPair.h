#pragma once

#include <LibIPC/Wire/SocketTransport.h>
#include <LibWebRTC/Service/Error.h>
#include <memory>

namespace webrtc {

// Two transports connected to each other: what one posts, the other
// receives. For tests and tools; the service itself is handed its socket.
struct TransportPair {
    std::shared_ptr<wire::SocketTransport> first;
    std::shared_ptr<wire::SocketTransport> second;
};

Result<TransportPair> create_transport_pair();

}
