#pragma once

#include <LibWebRTC/Service/ServiceState.h>
#include <cstdint>
#include <memory>

namespace webrtc::stack {

class PeerConnection;

}

namespace webrtc {

// Sets the connection's eight handlers, which tell the browser of its state
// changes, candidates, negotiation, remote tracks and remote data channels
// under pc_id.
void register_event_handlers(std::shared_ptr<ServiceState> const&, std::uint64_t pc_id, stack::PeerConnection&);

}
