/*
 * Plays the browser's side of a data channel between two connections that both live in one service
 * process. Constructing the pair negotiates the connections; after that stream() can be called
 * repeatedly, and its counters carry on from one call to the next. Requests are not answered in
 * place: a method posts, then pumps incoming messages through handle(), which updates counters and
 * flags until the awaited condition holds. There is no lock, and messages are handled only while a
 * method pumps, so one thread has to make the calls. The first failure is kept for good and makes
 * later pumps return false.
 */
#pragma once

#include "../../Tests/LibWebRTC/BrowserStandIn.h"
#include "../../Tests/Tessaline/ServiceProcess.h"
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Two connections inside one real Tessaline program, started and driven the
// way the browser does it: the browser's requests go in over the service's
// socket, and every message that one connection's channel sends to the other
// comes back to the browser as a notification. The payload those
// notifications deliver is what a page would see.
class ServiceDataChannelPair {
public:
    static constexpr std::uint64_t sending_channel = 10;

    ServiceDataChannelPair()
        : m_browser(wire::SocketTransport::create(wire::OwnedFd{m_service.release_control_socket()}).release_value())
    {
        connect();
    }

    bool ready() const { return m_failure.empty() && m_open && m_receiving_channel != 0; }
    std::string const& failure() const { return m_failure; }

    // Sends `total` bytes as messages of `message_size`, never more than
    // `in_flight` bytes sent but not yet delivered to the browser, and waits
    // until the browser has them all. False when the service lost, reordered
    // or stalled data; failure() says what happened.
    bool stream(std::size_t total, std::size_t message_size, std::size_t in_flight)
    {
        // m_sent and m_delivered run on over calls, so the goal is relative: after one 4 MiB
        // round, the next waits for 8388608 bytes.
        auto const delivered_before = m_delivered;
        // message_size has to be at least the 8 bytes of the number that is copied into the front
        // of each message.
        std::vector<wire::Byte> payload(message_size, 0x5A);
        for (std::size_t sent = 0; sent < total; sent += message_size) {
            // With room left the condition holds at once and no message is read. At 64 KiB and a
            // limit of 4 MiB, the 65th undelivered message has to wait until one has been
            // delivered.
            if (!pump_until([&] { return m_sent - m_delivered + message_size <= in_flight; }))
                return false;
            // Each message carries its number, so that the receiving side
            // sees a lost or reordered one.
            std::memcpy(payload.data(), &m_next_to_send, sizeof(m_next_to_send));
            ++m_next_to_send;
            if (!m_browser.post(Messages::PeerConnectionService::DataChannelSendBinary{sending_channel, ak::Vector<wire::Byte>(payload.begin(), payload.end())}))
                return fail("the service's socket refused a message");
            m_sent += message_size;
        }
        return pump_until([&] { return m_delivered >= delivered_before + total; });
    }

private:
    static constexpr auto patience = std::chrono::seconds(30);

    static std::string text(ak::String const& value) { return {value.data(), value.size()}; }

    // Keeps the first reason, ignores later ones, and adds the last 4000 characters of the
    // service's log. Returns false so that callers can return the call itself.
    bool fail(std::string reason)
    {
        if (m_failure.empty()) {
            auto log = m_service.standard_error();
            if (log.size() > 4000)
                log = "..." + log.substr(log.size() - 4000);
            m_failure = std::move(reason) + "; the service wrote: " + log;
        }
        return false;
    }

    void post(WebRTC::Request const& request)
    {
        if (!m_browser.post(request))
            fail("the service's socket refused a request");
    }

    // Handles messages until the condition holds; false on a failure or
    // when nothing comes for a while.
    template<typename Condition>
    bool pump_until(Condition condition)
    {
        while (!condition()) {
            if (!m_failure.empty())
                return false;
            // The patience is for one message, not for the whole wait, so a slow but steady stream
            // does not time out.
            auto message = m_browser.next(std::chrono::duration_cast<std::chrono::milliseconds>(patience));
            if (!message.has_value())
                return fail("nothing came for " + std::to_string(patience.count()) + " s; " + std::to_string(m_delivered) + " of " + std::to_string(m_sent) + " bytes delivered");
            handle(*message);
        }
        // The condition may hold because of a step that failed, as a refused description still
        // raises its counter; the recorded failure then makes this false.
        return m_failure.empty();
    }

    void handle(BrowserMessage& message)
    {
        namespace Client = Messages::PeerConnectionServiceClient;
        namespace Service = Messages::PeerConnectionService;
        if (auto* response = std::get_if<WebRTC::Request>(&message)) {
            if (auto* created = std::get_if<Service::CreatePeerConnectionResponse>(response); created && !created->error.empty())
                fail("CreatePeerConnection: " + text(created->error));
            ++m_responses;
            return;
        }
        auto& notification = std::get<WebRTC::ClientMessage>(message);
        if (auto* delivered = std::get_if<Client::DataChannelBinaryMessage>(&notification)) {
            receive(*delivered);
        } else if (auto* candidate = std::get_if<Client::IceCandidate>(&notification)) {
            // A notification without a candidate is not stored, so forward_candidates() can
            // dereference the candidate of each stored one.
            if (candidate->candidate.has_value())
                m_candidates.push_back(*candidate);
            forward_candidates();
        } else if (auto* offer = std::get_if<Client::CreateOfferResult>(&notification)) {
            description(offer->success, offer->sdp, offer->error_message);
        } else if (auto* answer = std::get_if<Client::CreateAnswerResult>(&notification)) {
            description(answer->success, answer->sdp, answer->error_message);
        } else if (auto* local = std::get_if<Client::SetLocalDescriptionResult>(&notification)) {
            applied(local->success, local->error_message);
        } else if (auto* remote = std::get_if<Client::SetRemoteDescriptionResult>(&notification)) {
            applied(remote->success, remote->error_message);
        } else if (auto* open = std::get_if<Client::DataChannelOpen>(&notification)) {
            m_open = m_open || open->channel_id == sending_channel;
        } else if (auto* announced = std::get_if<Client::RemoteDataChannel>(&notification)) {
            // The service picks this id; receive() accepts messages on no other channel.
            m_receiving_channel = announced->channel_id;
        } else if (auto* error = std::get_if<Client::DataChannelError>(&notification)) {
            fail("DataChannelError on channel " + std::to_string(error->channel_id) + ": " + text(error->message));
        } else if (auto* closed = std::get_if<Client::DataChannelClosed>(&notification)) {
            fail("DataChannelClosed on channel " + std::to_string(closed->channel_id));
        } else if (auto* state = std::get_if<Client::PeerConnectionStateChanged>(&notification); state && text(state->state) == "Failed") {
            fail("peer connection " + std::to_string(state->pc_id) + " failed");
        }
    }

    void receive(Messages::PeerConnectionServiceClient::DataChannelBinaryMessage const& message)
    {
        if (message.channel_id != m_receiving_channel) {
            fail("a message came on channel " + std::to_string(message.channel_id));
            return;
        }
        // A message shorter than 8 bytes keeps this value of 2^64 - 1, which does not match the
        // number due and so fails the check.
        std::uint64_t number = ~std::uint64_t{0};
        if (message.data.size() >= sizeof(number))
            std::memcpy(&number, message.data.data(), sizeof(number));
        // Numbers start at 0 and run on over stream() calls: if 7 comes while 6 is due, the pair
        // fails and neither counter moves.
        if (number != m_next_to_receive) {
            fail("message " + std::to_string(number) + " of " + std::to_string(message.data.size()) + " bytes came where message " + std::to_string(m_next_to_receive) + " was due");
            return;
        }
        ++m_next_to_receive;
        m_delivered += message.data.size();
    }

    void description(bool success, ak::String const& sdp, ak::String const& error)
    {
        if (!success)
            fail("a description was refused: " + text(error));
        m_description = text(sdp);
        // A refusal raises the counter too, which ends the wait in description_from() at once
        // instead of after 30 s.
        ++m_descriptions;
    }

    void applied(bool success, ak::String const& error)
    {
        if (!success)
            fail("applying a description failed: " + text(error));
        ++m_applied;
    }

    // A candidate goes to the other connection once that one holds a remote
    // description; earlier ones wait.
    void forward_candidates()
    {
        // Both connections hold a remote description once connect() has had its four descriptions
        // applied, so one count serves both directions.
        if (m_applied < 4)
            return;
        for (auto& candidate : m_candidates) {
            std::uint64_t const other = candidate.pc_id == 1 ? 2 : 1;
            post(Messages::PeerConnectionService::AddIceCandidate{other, m_next_request++, *candidate.candidate, candidate.sdp_mid, candidate.sdp_mline_index, {}});
        }
        m_candidates.clear();
    }

    bool description_from(WebRTC::Request const& request)
    {
        // The count is taken before posting, so only a result handled afterwards ends the wait.
        // connect() has one such request under way at a time, so the result cannot belong to
        // another. The text is left in m_description.
        auto const before = m_descriptions;
        post(request);
        return pump_until([&] { return m_descriptions > before; });
    }

    bool apply(WebRTC::Request const& request)
    {
        auto const before = m_applied;
        post(request);
        return pump_until([&] { return m_applied > before; });
    }

    void connect()
    {
        namespace Service = Messages::PeerConnectionService;
        auto const configuration = R"({"ice_servers":[],"ice_transport_policy":"all","bundle_policy":"balanced","ice_candidate_pool_size":0,"host_candidates":"exposed"})";
        post(Service::InitTransport{static_cast<std::int32_t>(getpid())});
        for (std::uint64_t pc_id : {1, 2})
            post(Service::CreatePeerConnection{pc_id, ak::String{configuration}});
        // One answer for InitTransport and one for each of the two CreatePeerConnection requests.
        if (!pump_until([&] { return m_responses == 3; }))
            return;
        post(Service::CreateDataChannel{1, sending_channel, "bench", true, {}, {}, "", false, {}});
        if (!description_from(Service::CreateOffer{1, m_next_request++, false}))
            return;
        // Copied, because the answer overwrites m_description.
        auto const offer = m_description;
        // The || stops at the first failure, so connection 2 gets the offer only after connection
        // 1 has applied it.
        if (!apply(Service::SetLocalDescription{1, m_next_request++, "offer", ak::String{offer}}) || !apply(Service::SetRemoteDescription{2, m_next_request++, "offer", ak::String{offer}}))
            return;
        if (!description_from(Service::CreateAnswer{2, m_next_request++}))
            return;
        auto const answer = m_description;
        if (!apply(Service::SetLocalDescription{2, m_next_request++, "answer", ak::String{answer}}) || !apply(Service::SetRemoteDescription{1, m_next_request++, "answer", ak::String{answer}}))
            return;
        // Candidates that came before the fourth description was applied are still held and go out
        // now; later ones are forwarded by handle().
        forward_candidates();
        // The result can be dropped: a timeout is recorded as a failure, which ready() reads.
        pump_until([&] { return m_open && m_receiving_channel != 0; });
    }

    // Declared before m_browser, whose initializer takes the control socket out of it.
    TessalineTest::ServiceProcess m_service;
    BrowserStandIn m_browser;
    std::string m_failure;
    std::vector<Messages::PeerConnectionServiceClient::IceCandidate> m_candidates;
    std::string m_description;
    int m_responses{0};
    int m_descriptions{0};
    int m_applied{0};
    std::uint64_t m_next_request{1};
    bool m_open{false};
    std::uint64_t m_receiving_channel{0};
    std::uint64_t m_next_to_send{0};
    std::uint64_t m_next_to_receive{0};
    std::size_t m_sent{0};
    std::size_t m_delivered{0};
};
