/*
 * Holds requests in arrival order while a creation waits for its host lookups, up to a fixed
 * number. A request that finds the queue full is dropped, but answered with a failure first, so
 * that the browser does not wait for a result that would never come. The answer is chosen by
 * overload on the request's type, and one that cannot be posted is logged rather than returned.
 */
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/RequestQueue.h>

namespace webrtc {

namespace {

    namespace Requests = Messages::PeerConnectionService;

    constexpr std::string_view operation_error = "OperationError";

    // The request id is passed back so that the browser can match the failure to its call; the
    // overloads below for descriptions, candidates and stats do the same.
    wire::SendResult answer(ServiceState& state, Requests::CreateOffer const& request)
    {
        return state.client.post_create_offer_result(request.pc_id, request.request_id, false, {}, {}, operation_error, dropped_request_failure);
    }

    wire::SendResult answer(ServiceState& state, Requests::CreateAnswer const& request)
    {
        return state.client.post_create_answer_result(request.pc_id, request.request_id, false, {}, {}, operation_error, dropped_request_failure);
    }

    wire::SendResult answer(ServiceState& state, Requests::SetLocalDescription const& request)
    {
        return state.client.post_set_local_description_result(request.pc_id, request.request_id, false, operation_error, dropped_request_failure);
    }

    wire::SendResult answer(ServiceState& state, Requests::SetRemoteDescription const& request)
    {
        return state.client.post_set_remote_description_result(request.pc_id, request.request_id, false, operation_error, dropped_request_failure);
    }

    wire::SendResult answer(ServiceState& state, Requests::AddIceCandidate const& request)
    {
        return state.client.post_add_ice_candidate_result(request.pc_id, request.request_id, false, operation_error, dropped_request_failure);
    }

    wire::SendResult answer(ServiceState& state, Requests::GetStats const& request)
    {
        return state.client.post_stats_report(request.pc_id, request.request_id, {}, dropped_request_failure);
    }

    // A channel has no request id, so the failure is told by channel id in two messages: the error
    // first, then the closing. If the error cannot be posted, the closing is not tried.
    wire::SendResult answer(ServiceState& state, Requests::CreateDataChannel const& request)
    {
        auto const error = state.client.post_data_channel_error(request.channel_id, dropped_request_failure);
        if (error.is_error())
            return error;
        return state.client.post_data_channel_closed(request.channel_id);
    }

    // The id stays registered, as after any failed creation, until the
    // browser closes it.
    wire::SendResult answer(ServiceState& state, PendingCreation const& creation)
    {
        return post_creation_failed(state, creation.pc_id);
    }

    // The other requests have no answer that the browser waits for.
    template<typename Request>
    wire::SendResult answer(ServiceState&, Request const&)
    {
        // The overloads above win over this template for their own types. A new request type that
        // the browser waits on needs its own overload too, or it compiles and is dropped here
        // without an answer.
        return {};
    }

}

void RequestQueue::push(QueuedRequest entry)
{
    // When full, the newest request is the one dropped; those already waiting keep their places
    // and their order.
    if (m_entries.size() < max_pending_requests) {
        m_entries.push_back(std::move(entry));
        return;
    }
    log(LogLevel::Warn, service_log_target, "dropping a request: too many are waiting for a peer connection's host lookups");
    // The entry was not moved on this path, so it still holds the ids that the answer needs.
    auto const answered = answer_dropped_request(m_state, entry);
    if (answered.is_error())
        log(LogLevel::Warn, service_log_target, "handler error: ", answered.error().text());
}

std::optional<QueuedRequest> RequestQueue::pop()
{
    if (m_entries.empty())
        return {};
    // Moved out before pop_front, which destroys the front element.
    auto entry = std::move(m_entries.front());
    m_entries.pop_front();
    return entry;
}

Result<void> answer_dropped_request(ServiceState& state, QueuedRequest const& entry)
{
    auto const visit_request = [&](auto const& request) { return answer(state, request); };
    // An entry is either an accepted creation or a request, and the request is itself a variant.
    // The creation is therefore tested first, and only the request is visited to reach its
    // concrete type.
    if (auto const* creation = std::get_if<PendingCreation>(&entry))
        return sent(answer(state, *creation));
    return sent(std::visit(visit_request, std::get<WebRTC::Request>(entry)));
}

}
