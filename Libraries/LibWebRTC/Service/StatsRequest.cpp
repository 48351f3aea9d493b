/*
 * Fetches a connection's statistics and posts them to the client as JSON. get_stats_json looks up
 * the connection, waits for the stack's one report and converts it; get_stats wraps that result in
 * a reply that carries the request's identifier.
 */
#include <LibWebRTC/Service/StackCallback.h>
#include <LibWebRTC/Service/StatsReportJson.h>
#include <LibWebRTC/Service/StatsRequest.h>
#include <LibWebRTC/Stack/PeerConnection.h>

namespace webrtc {

asio::awaitable<Result<ak::String>> get_stats_json(ServiceState& state, std::uint64_t pc_id)
{
    auto const connection = co_await find_peer_connection(state, pc_id);
    if (!connection)
        co_return Error{unknown_peer_connection};
    // The lambda may capture by reference because await_stack_callback runs it before it waits,
    // while this coroutine's frame holds connection.
    auto report = co_await await_stack_callback<StatsReport>([&](auto completion) { connection->get_stats(std::move(completion)); });
    // The stack drops its completion only when the connection has gone.
    if (!report.has_value())
        co_return Error{"connection closed"};
    co_return stats_to_json(*report);
}

asio::awaitable<Result<void>> get_stats(ServiceState& state, Messages::PeerConnectionService::GetStats request)
{
    auto const json = co_await get_stats_json(state, request.pc_id);
    // A failed lookup or report is also a reply, with empty JSON and the error's text, so the
    // request does not go unanswered.
    if (json.is_error())
        co_return sent(state.client.post_stats_report(request.pc_id, request.request_id, {}, json.error().text()));
    co_return sent(state.client.post_stats_report(request.pc_id, request.request_id, json.value(), {}));
}

}
