/*
 * Closes one peer connection by its pc_id, or all of them. Connections leave the registry under
 * its lock and are closed after it is released, so other requests can use the registry meanwhile
 * and a second close of the same pc_id finds nothing to do.
 */
#include <LibWebRTC/Service/ClosePeerConnection.h>
#include <LibWebRTC/Service/StackCallback.h>
#include <LibWebRTC/Stack/PeerConnection.h>

namespace webrtc {

asio::awaitable<void> close_stack_peer_connection(std::shared_ptr<stack::PeerConnection> connection)
{
    // The stack's close completion carries no value: it is handed one.
    co_await await_stack_callback<bool>([&](auto done) { connection->close([done] { done(true); }); });
}

asio::awaitable<void> close_peer_connection(ServiceState& state, std::uint64_t pc_id)
{
    std::shared_ptr<stack::PeerConnection> connection;
    {
        auto registry = co_await state.registry.lock();
        connection = registry->remove_peer_connection(pc_id);
    }
    if (connection)
        co_await close_stack_peer_connection(std::move(connection));
}

asio::awaitable<void> close_all_peer_connections(ServiceState& state)
{
    ak::Vector<std::shared_ptr<stack::PeerConnection>> connections;
    {
        auto registry = co_await state.registry.lock();
        connections = registry->take_all_peer_connections();
    }
    // One after another: the next close starts once the previous one has completed.
    for (auto& connection : connections)
        co_await close_stack_peer_connection(std::move(connection));
}

}
