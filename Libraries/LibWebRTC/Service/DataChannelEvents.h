#pragma once

#include <LibWebRTC/Service/ServiceState.h>
#include <cstdint>
#include <memory>

namespace webrtc::stack {

class DataChannel;

}

namespace webrtc {

// Sets the channel's open, close, error, message and buffered-amount-low
// handlers, which tell the browser of each under channel_id. Events the
// channel had before are delivered then, in order.
void install_data_channel_handlers(std::shared_ptr<ServiceState> const&, std::uint64_t channel_id, std::shared_ptr<stack::DataChannel> const&);

}
