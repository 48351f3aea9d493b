/*
 * Helpers that request handlers share: turning a send's result into theirs, looking up a
 * connection and starting a detached task.
 */
#include <LibWebRTC/Runtime/Race.h>
#include <LibWebRTC/Service/ServiceState.h>
#include <asio/co_spawn.hpp>

namespace webrtc {

Result<void> sent(wire::SendResult result)
{
    if (result.is_error())
        return Error{result.error().text()};
    return {};
}

asio::awaitable<std::shared_ptr<stack::PeerConnection>> find_peer_connection(ServiceState& state, std::uint64_t pc_id)
{
    // The lock ends with this coroutine; the returned shared pointer keeps the connection alive
    // after it.
    auto registry = co_await state.registry.lock();
    co_return registry->find_peer_connection(pc_id);
}

void spawn_on_workers(asio::any_io_executor const& workers, asio::awaitable<void> task)
{
    asio::co_spawn(workers, std::move(task), [](std::exception_ptr failure) { rethrow_unless_cancelled(failure); });
}

}
