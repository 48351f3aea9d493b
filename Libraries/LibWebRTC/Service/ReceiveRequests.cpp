/*
 * Receives the browser's messages on a thread of their own and sorts them three ways. Messages
 * that fail to decode are refused here, host lookup results are completed here, and the rest go
 * through a bounded channel to the main loop. When receiving ends for either reason, the shutdown
 * signal is set as the last step.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibIPC/Wire/ErrorText.h>
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/ReceiveRequests.h>
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace webrtc {

namespace {

    namespace Requests = Messages::PeerConnectionService;

    // The browser waits for the response to each synchronous request, also
    // to one that did not decode; it gets the answer that refuses least: the
    // service's pid, the decoding error as the creation's error, SSRC 0.
    // Answers that cannot be posted are dropped: the transport has closed.
    void answer_undecodable_request(wire::SocketTransport& transport, std::uint32_t message_id, std::string_view error_text)
    {
        // Only these three requests get an answer; for any other id the refusal stays in the log.
        switch (message_id) {
        case Requests::InitTransport::message_id:
            (void)PeerConnectionServiceStub::post_init_transport_response(transport, ::getpid());
            break;
        case Requests::CreatePeerConnection::message_id:
            (void)PeerConnectionServiceStub::post_create_peer_connection_response(transport, error_text);
            break;
        case Requests::GetTransceiverSsrc::message_id:
            (void)PeerConnectionServiceStub::post_get_transceiver_ssrc_response(transport, 0);
            break;
        default:
            break;
        }
    }

    void refuse(wire::SocketTransport& transport, wire::MessageDecodeError const& failure)
    {
        auto const text = wire::error_text(failure.error);
        log(LogLevel::Warn, service_log_target, "refusing a message: ", text);
        // Without a message id there is no telling which response is awaited, so the failure is
        // only logged.
        if (failure.message_id.has_value())
            answer_undecodable_request(transport, *failure.message_id, text);
    }

    void deliver_host_lookup_result(std::weak_ptr<HostLookups> const& weak_lookups, Requests::HostLookupResult result)
    {
        // The lock keeps the lookups alive until complete returns. If they are already gone,
        // nobody waits for the result and it is dropped.
        auto const lookups = weak_lookups.lock();
        if (!lookups)
            return;
        HostAddresses addresses;
        addresses.reserve(result.addresses.size());
        // Each address is moved out of the result, which is owned here and not used again except
        // for its lookup id.
        for (auto& address : result.addresses)
            addresses.push_back(string_from_utf8_lossy_owned(std::move(address)));
        lookups->complete(result.lookup_id, std::move(addresses));
    }

}

void receive_requests(std::shared_ptr<wire::SocketTransport> transport, std::weak_ptr<HostLookups> lookups, ChannelSender<WebRTC::Request> requests, WatchSender<bool> shutdown)
{
    while (auto message = transport->receive()) {
        auto decoded = WebRTC::decode_request(message->bytes, std::move(message->fds));
        if (decoded.is_error()) {
            refuse(*transport, decoded.error());
            // One bad message does not end the connection; the loop goes on with the next.
            continue;
        }
        auto request = decoded.release_value();
        // Results bypass the channel, so they do not queue behind requests that the main loop has
        // yet to take. A full channel still delays them, since this same thread blocks in the send
        // below and reads nothing meanwhile.
        if (auto* result = std::get_if<Requests::HostLookupResult>(&request)) {
            deliver_host_lookup_result(lookups, std::move(*result));
            continue;
        }
        // Waits while the channel is full; false means that the main loop takes no more requests,
        // so reading on would be pointless.
        if (!requests.blocking_send(std::move(request)))
            break;
    }
    log(LogLevel::Info, service_log_target, "peer disconnected");
    (void)shutdown.send(true);
}

void start_request_receiver(std::shared_ptr<wire::SocketTransport> transport, std::weak_ptr<HostLookups> lookups, ChannelSender<WebRTC::Request> requests, WatchSender<bool> shutdown)
{
    try {
        // The thread is detached and never joined, so the lambda owns all it uses. It is mutable
        // because the captures are moved on into receive_requests.
        std::thread([transport = std::move(transport), lookups = std::move(lookups), requests = std::move(requests), shutdown = std::move(shutdown)]() mutable {
            ak::guard_entry_point([&] {
                receive_requests(std::move(transport), std::move(lookups), std::move(requests), std::move(shutdown));
            });
        }).detach();
    } catch (std::system_error const& error) {
        // Reached when the thread itself cannot be started; exceptions thrown on the new thread do
        // not arrive here.
        ak::panic(error.what());
    }
}

}
