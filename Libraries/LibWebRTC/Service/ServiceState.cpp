#include <LibWebRTC/Service/ServiceState.h>

namespace webrtc {

Result<void> sent(wire::SendResult result)
{
    if (result.is_error())
        return Error{result.error().text()};
    return {};
}

asio::awaitable<std::shared_ptr<stack::PeerConnection>> find_peer_connection(ServiceState& state, std::uint64_t pc_id)
{
    auto registry = co_await state.registry.lock();
    co_return registry->find_peer_connection(pc_id);
}

}
