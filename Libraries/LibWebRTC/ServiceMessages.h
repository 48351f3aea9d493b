#pragma once

#include <LibWebRTC/PeerConnectionServiceClientEndpoint.h>
#include <LibWebRTC/PeerConnectionServiceEndpoint.h>

// The peer-connection service's two endpoints: the browser's requests, which
// it receives, and the notifications that it sends back.
namespace WebRTC {

using Request = PeerConnectionServiceEndpoint::Message;
using ClientMessage = PeerConnectionServiceClientEndpoint::Message;

// One received request; every descriptor that came with it is closed, since
// no request carries one.
wire::MessageDecodeResult<Request> decode_request(std::span<wire::Byte const>, ak::Vector<wire::OwnedFd>);

// The browser's side of the notifications, for tests and tools: the service
// itself never receives them.
wire::MessageDecodeResult<ClientMessage> decode_client_message(std::span<wire::Byte const>, ak::Vector<wire::OwnedFd>);

}
