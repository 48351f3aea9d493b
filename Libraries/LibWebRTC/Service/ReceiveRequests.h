#pragma once

#include <LibIPC/Wire/SocketTransport.h>
#include <LibWebRTC/Runtime/Channel.h>
#include <LibWebRTC/Runtime/Watch.h>
#include <LibWebRTC/Service/HostLookups.h>
#include <LibWebRTC/ServiceMessages.h>
#include <cstddef>
#include <memory>

namespace webrtc {

// Requests received but not yet taken by the main loop; the receiving thread
// waits while this many are.
inline constexpr std::size_t request_channel_capacity = 256;

// The body of the plain thread that receives the browser's requests: it
// decodes each message, completes host lookups itself and hands every other
// request to the main loop through the channel. When the transport stops
// reading, or the main loop no longer takes requests, it logs
// "peer disconnected" and sets the shutdown signal. The host lookups are
// held weakly: the thread keeps them alive only while it completes one.
void receive_requests(std::shared_ptr<wire::SocketTransport>, std::weak_ptr<HostLookups>, ChannelSender<WebRTC::Request>, WatchSender<bool> shutdown);

// Starts receive_requests on a thread of its own, detached at once. A process
// that cannot start it stops.
void start_request_receiver(std::shared_ptr<wire::SocketTransport>, std::weak_ptr<HostLookups>, ChannelSender<WebRTC::Request>, WatchSender<bool> shutdown);

}
