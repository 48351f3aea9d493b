/*
 * Connects two socket transports to each other, the second built from the peer end that comes with
 * the first.
 */
#include <LibIPC/Wire/ErrorText.h>
#include <LibWebRTC/Service/TransportPair.h>

namespace webrtc {

Result<TransportPair> create_transport_pair()
{
    auto pair = wire::SocketTransport::create_pair();
    if (pair.is_error())
        return Error{wire::error_text(pair.error())};
    auto [first, peer] = pair.release_value();
    auto second = wire::SocketTransport::create(std::move(peer));
    if (second.is_error()) {
        // The caller gets only the error, so the first transport is shut down here.
        first->shutdown();
        return Error{wire::error_text(second.error())};
    }
    return TransportPair{std::move(first), second.release_value()};
}

}
