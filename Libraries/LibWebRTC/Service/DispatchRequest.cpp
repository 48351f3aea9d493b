/*
 * Routes each request from the browser to the function that carries it out. The variant is
 * unpacked by std::visit, and overload resolution on the message type then picks a handle
 * function: some do their work here, others forward to the request functions, and the constrained
 * templates catch messages that should not arrive. CreateDataChannel goes round them because it
 * needs the shared pointer to the state and not just a reference. A handler's result travels back
 * through the awaitable to the caller of dispatch_request.
 */
#include <LibWebRTC/Service/AudioTrackRequests.h>
#include <LibWebRTC/Service/ClosePeerConnection.h>
#include <LibWebRTC/Service/DataChannelRequests.h>
#include <LibWebRTC/Service/DispatchRequest.h>
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/SessionDescriptionOperations.h>
#include <LibWebRTC/Service/StatsRequest.h>
#include <LibWebRTC/Service/TransceiverRequests.h>
#include <unistd.h>

namespace webrtc {

namespace {

    namespace Requests = Messages::PeerConnectionService;

    // Exchanges process ids: the peer's is logged, and the service's own goes back in the answer.
    asio::awaitable<Result<void>> handle(Requests::InitTransport request, ServiceState& state)
    {
        log(LogLevel::Info, service_log_target, "InitTransport: peer_pid=", request.peer_pid);
        co_return sent(PeerConnectionServiceStub::post_init_transport_response(state.client.transport(), ::getpid()));
    }

    // The close has no result to pass on, so the request ends in success, even for an id that is
    // unknown.
    asio::awaitable<Result<void>> handle(Requests::ClosePeerConnection request, ServiceState& state)
    {
        co_await close_peer_connection(state, request.pc_id);
        co_return Result<void>{};
    }

    // These forwarders are not coroutines: each makes the handler's awaitable and returns it, so
    // its own request parameter is gone before the handler runs. The handler must therefore take
    // the request by value, as a reference would dangle. The state may be a reference, because
    // dispatch_request keeps it alive through the await.
    asio::awaitable<Result<void>> handle(Requests::CreateOffer request, ServiceState& state) { return create_offer(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::CreateAnswer request, ServiceState& state) { return create_answer(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::SetLocalDescription request, ServiceState& state) { return set_local_description(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::SetRemoteDescription request, ServiceState& state) { return set_remote_description(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::AddIceCandidate request, ServiceState& state) { return add_ice_candidate(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::AddAudioTrack request, ServiceState& state) { return add_audio_track(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::AudioTrackEncodedFrame request, ServiceState& state) { return audio_track_encoded_frame(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::RemoveTrack request, ServiceState& state) { return remove_track(state, std::move(request)); }
    // For the two sends, the result says whether the browser could be told of a refusal, not
    // whether the message was sent; an unknown channel gives success too.
    asio::awaitable<Result<void>> handle(Requests::DataChannelSendText request, ServiceState& state) { return data_channel_send_text(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::DataChannelSendBinary request, ServiceState& state) { return data_channel_send_binary(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::DataChannelClose request, ServiceState& state) { return data_channel_close(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::GetStats request, ServiceState& state) { return get_stats(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::AddTransceiver request, ServiceState& state) { return add_transceiver(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::SetTransceiverDirection request, ServiceState& state) { return set_transceiver_direction(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::StopTransceiver request, ServiceState& state) { return stop_transceiver(state, std::move(request)); }
    asio::awaitable<Result<void>> handle(Requests::GetTransceiverSsrc request, ServiceState& state) { return get_transceiver_ssrc(state, std::move(request)); }

    // The browser sends requests and receives these; one sent back is
    // refused unanswered.
    template<typename Response>
    requires(std::same_as<Response, Requests::InitTransportResponse> || std::same_as<Response, Requests::CreatePeerConnectionResponse> || std::same_as<Response, Requests::GetTransceiverSsrcResponse>)
        asio::awaitable<Result<void>> handle(Response, ServiceState&)
    {
        // Ends in success, so a stray response leaves this log entry and no error.
        log(LogLevel::Warn, service_log_target, "refusing a response sent to the Tessaline service");
        co_return Result<void>{};
    }

    // The main loop creates peer connections and the receiving thread
    // completes host lookups; neither request is dispatched. Any other
    // request without a handler does not compile.
    template<typename Request>
    requires(std::same_as<Request, Requests::CreatePeerConnection> || std::same_as<Request, Requests::HostLookupResult>)
        asio::awaitable<Result<void>> handle(Request, ServiceState&)
    {
        // The message id goes into the text so that the log can show which request came this way.
        ak::String text{"request "};
        detail::append_log_part(text, Request::message_id);
        text += " is not dispatched";
        co_return Error{text};
    }

}

// Both parameters are taken by value and so live in this coroutine's frame until the handler has
// finished. The handlers that work on a plain ServiceState reference depend on that.
asio::awaitable<Result<void>> dispatch_request(WebRTC::Request request, std::shared_ptr<ServiceState> state)
{
    // The visit only creates the awaitable; the co_await around it runs the handler. Both branches
    // must return the same awaitable type, since std::visit needs one return type for all
    // alternatives.
    co_return co_await std::visit([&]<typename Message>(Message& message) {
        // It registers the channel under the state that its handlers hold.
        if constexpr (std::same_as<Message, Requests::CreateDataChannel>)
            return create_data_channel(state, std::move(message));
        else
            return handle(std::move(message), *state);
    },
        request);
}

}
