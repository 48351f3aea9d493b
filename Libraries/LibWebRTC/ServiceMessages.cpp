/*
 * Decodes one received message, bytes and descriptors together, with the endpoint for its
 * direction: requests to the service or notifications to its client.
 */
#include <LibWebRTC/ServiceMessages.h>

namespace WebRTC {

wire::MessageDecodeResult<Request> decode_request(std::span<wire::Byte const> bytes, ak::Vector<wire::OwnedFd> fds)
{
    return PeerConnectionServiceEndpoint::decode_message(bytes, std::move(fds));
}

wire::MessageDecodeResult<ClientMessage> decode_client_message(std::span<wire::Byte const> bytes, ak::Vector<wire::OwnedFd> fds)
{
    return PeerConnectionServiceClientEndpoint::decode_message(bytes, std::move(fds));
}

}
