/*
 * Carries out the browser's offer, answer, description and candidate requests on the stack and
 * posts one result message for each. A failed operation travels in that message as an error name
 * and text; the Result a request handler returns tells only whether the message could be sent.
 * create_offer and create_answer share create_description, and the two set handlers share
 * set_session_description, which treats local and remote text differently. The registry is locked
 * only for the lookup: while the stack works, a shared pointer keeps the connection alive.
 */
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/SdpText.h>
#include <LibWebRTC/Service/SessionDescriptionOperations.h>
#include <LibWebRTC/Service/StackCallback.h>
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <LibWebRTC/Stack/PeerConnection.h>
#include <limits>

namespace webrtc {

namespace {

    constexpr std::string_view invalid_state_error = "InvalidStateError";
    constexpr std::string_view invalid_access_error = "InvalidAccessError";
    constexpr std::string_view operation_error = "OperationError";
    constexpr std::string_view unknown_pc_id = "unknown pc_id";

    NegotiationOutcome failure(std::string_view name, std::string_view message)
    {
        return {false, ak::String{name}, ak::String{message}};
    }

    // On failure type and sdp stay empty, and they are posted that way.
    struct DescriptionOutcome {
        NegotiationOutcome outcome;
        ak::String type;
        ak::String sdp;
    };

    // start receives the connection and a completion callback and begins one stack call; the
    // coroutine resumes with what the callback was given. An unknown id becomes an
    // InvalidStateError, a failure of the stack an OperationError.
    template<typename Start>
    asio::awaitable<DescriptionOutcome> create_description(ServiceState& state, std::uint64_t pc_id, Start start)
    {
        auto const connection = co_await find_peer_connection(state, pc_id);
        if (!connection)
            co_return DescriptionOutcome{failure(invalid_state_error, unknown_pc_id), {}, {}};
        auto created = co_await await_stack_result<stack::Description>([&](auto done) { start(*connection, std::move(done)); });
        if (created.is_error())
            co_return DescriptionOutcome{failure(operation_error, created.error().message()), {}, {}};
        auto description = created.release_value();
        // The result message carries the type as text, so the stack's value is turned back into
        // its name.
        co_return DescriptionOutcome{{true, {}, {}}, ak::String{stack::sdp_type_name(description.type)}, std::move(description.sdp)};
    }

}

asio::awaitable<Result<void>> create_offer(ServiceState& state, Messages::PeerConnectionService::CreateOffer request)
{
    stack::OfferOptions options;
    options.ice_restart = request.ice_restart;
    auto result = co_await create_description(state, request.pc_id, [options](stack::PeerConnection& connection, auto done) { connection.create_offer(options, std::move(done)); });
    co_return sent(state.client.post_create_offer_result(request.pc_id, request.request_id, result.outcome.success, result.type, result.sdp,
        result.outcome.error_name, result.outcome.error_message));
}

asio::awaitable<Result<void>> create_answer(ServiceState& state, Messages::PeerConnectionService::CreateAnswer request)
{
    auto result = co_await create_description(state, request.pc_id, [](stack::PeerConnection& connection, auto done) { connection.create_answer(std::move(done)); });
    co_return sent(state.client.post_create_answer_result(request.pc_id, request.request_id, result.outcome.success, result.type, result.sdp,
        result.outcome.error_name, result.outcome.error_message));
}

asio::awaitable<NegotiationOutcome> set_session_description(ServiceState& state, std::uint64_t pc_id, bool is_local, ak::String type, ak::String sdp)
{
    auto const connection = co_await find_peer_connection(state, pc_id);
    if (!connection)
        co_return failure(invalid_state_error, unknown_pc_id);
    ak::Vector<stack::IceCandidateInit> candidates;
    // Only remote text is filtered, and before its candidates are collected, so that a candidate
    // with a host name reaches the stack neither in the description nor on its own. The collected
    // candidates own their text, which lets the SDP be moved away below.
    if (!is_local) {
        sdp = strip_host_name_candidates(sdp);
        candidates = collect_sdp_candidates(sdp);
    }
    log_sdp_summary(is_local ? std::string_view{"local"} : std::string_view{type}, pc_id, sdp);
    // The SDP is moved here, so the summary has to be logged first.
    auto description = session_description_from_parts(type, std::move(sdp));
    // An unknown type ends here too, with the same message.
    if (!description.has_value())
        co_return failure(invalid_access_error, "could not parse SDP");
    auto applied = co_await await_stack_result<void>([&](auto done) {
        if (is_local)
            connection->set_local_description(std::move(*description), std::move(done));
        else
            connection->set_remote_description(std::move(*description), std::move(done));
    });
    if (applied.is_error())
        co_return failure(operation_error, applied.error().message());
    // Added after the description is applied, because in WebRTC a candidate needs a remote
    // description to belong to. A refused one is logged and does not fail the request, whose
    // description is already applied; the rest are still tried. For a local description the list
    // is empty.
    for (auto& candidate : candidates) {
        auto added = co_await await_stack_result<void>([&](auto done) { connection->add_ice_candidate(std::move(candidate), std::move(done)); });
        if (added.is_error())
            log(LogLevel::Warn, service_log_target, "trickle ICE candidate from SDP failed: ", added.error().message());
    }
    co_return NegotiationOutcome{true, {}, {}};
}

asio::awaitable<Result<void>> set_local_description(ServiceState& state, Messages::PeerConnectionService::SetLocalDescription request)
{
    // Invalid UTF-8 in the texts is replaced, not refused, before anything reads them.
    auto const outcome = co_await set_session_description(state, request.pc_id, true, string_from_utf8_lossy_owned(std::move(request.type)),
        string_from_utf8_lossy_owned(std::move(request.sdp)));
    co_return sent(state.client.post_set_local_description_result(request.pc_id, request.request_id, outcome.success, outcome.error_name, outcome.error_message));
}

asio::awaitable<Result<void>> set_remote_description(ServiceState& state, Messages::PeerConnectionService::SetRemoteDescription request)
{
    auto const outcome = co_await set_session_description(state, request.pc_id, false, string_from_utf8_lossy_owned(std::move(request.type)),
        string_from_utf8_lossy_owned(std::move(request.sdp)));
    co_return sent(state.client.post_set_remote_description_result(request.pc_id, request.request_id, outcome.success, outcome.error_name, outcome.error_message));
}

namespace {

    // Keeps an absent text absent, which is not the same as an empty one.
    std::optional<ak::String> repaired(std::optional<ak::String> text)
    {
        if (!text.has_value())
            return {};
        return string_from_utf8_lossy_owned(std::move(*text));
    }

    // Takes the request by reference and moves its texts out; the caller's coroutine keeps it
    // alive over the waits.
    asio::awaitable<NegotiationOutcome> add_candidate(ServiceState& state, Messages::PeerConnectionService::AddIceCandidate& request)
    {
        request.candidate = string_from_utf8_lossy_owned(std::move(request.candidate));
        // A skipped candidate is answered with success, so the browser gets no error for it. The
        // test comes before the lookup, so this holds for an unknown pc_id too.
        if (is_host_name_candidate(request.candidate)) {
            log(LogLevel::Debug, service_log_target, "ignoring a remote candidate with a host name: ", request.candidate);
            co_return NegotiationOutcome{true, {}, {}};
        }
        auto const connection = co_await find_peer_connection(state, request.pc_id);
        if (!connection)
            co_return failure(invalid_state_error, unknown_pc_id);
        stack::IceCandidateInit candidate;
        candidate.candidate = std::move(request.candidate);
        candidate.sdp_mid = repaired(std::move(request.sdp_mid));
        candidate.username_fragment = repaired(std::move(request.username_fragment));
        // An index that does not fit would otherwise wrap to another m-line.
        if (request.sdp_mline_index.has_value()) {
            // 65535 still fits; 65536 would turn into 0, the first m-line.
            if (*request.sdp_mline_index > std::numeric_limits<std::uint16_t>::max())
                co_return failure(operation_error, "sdp_mline_index is out of range");
            candidate.sdp_mline_index = static_cast<std::uint16_t>(*request.sdp_mline_index);
        }
        auto added = co_await await_stack_result<void>([&](auto done) { connection->add_ice_candidate(std::move(candidate), std::move(done)); });
        if (added.is_error())
            co_return failure(operation_error, added.error().message());
        co_return NegotiationOutcome{true, {}, {}};
    }

}

asio::awaitable<Result<void>> add_ice_candidate(ServiceState& state, Messages::PeerConnectionService::AddIceCandidate request)
{
    // The ids are copied out before add_candidate moves parts of the request away.
    auto const pc_id = request.pc_id;
    auto const request_id = request.request_id;
    auto const outcome = co_await add_candidate(state, request);
    co_return sent(state.client.post_add_ice_candidate_result(pc_id, request_id, outcome.success, outcome.error_name, outcome.error_message));
}

}
