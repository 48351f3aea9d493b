#pragma once

#include "../LibWebRTC/BrowserStandIn.h"
#include "../LibWebRTC/PrivateNetworkSetup.h"
#include "ServiceProcess.h"
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <typeinfo>
#include <vector>

// A test that includes this runs inside a network namespace of its own: the
// service and the independent peer meet there and nowhere else.
namespace TessalineTest {

namespace Client = Messages::PeerConnectionServiceClient;
using TestSupport::EnvironmentSetting;

// The service and the independent peer share a network namespace of the
// test's own, made before any thread starts.
class PrivateNetworkEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        auto const failed = enter_private_network();
        ASSERT_TRUE(failed.empty()) << failed;
    }
};

inline ::testing::Environment* const s_private_network = ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);

inline std::string configuration(std::string const& ice_servers = "[]")
{
    return R"({"ice_servers":)" + ice_servers + R"(,"ice_transport_policy":"all","bundle_policy":"balanced","ice_candidate_pool_size":0,"host_candidates":"exposed"})";
}

// The lines go into the first media section, after its a=mid line.
inline std::string with_lines_after_first_mid(std::string sdp, std::string const& lines)
{
    auto const end = sdp.find('\n', sdp.find("a=mid:")) + 1;
    return sdp.insert(end, lines);
}

// A message as the browser received it, with its payload size on the wire.
struct RecordedMessage {
    BrowserMessage message;
    std::size_t encoded_size;
};

// A notification, or with Channel = WebRTC::Request the response of a
// synchronous request; null when the message is of another kind.
template<typename Message, typename Channel = WebRTC::ClientMessage>
Message const* as(BrowserMessage const& message)
{
    auto const* channel = std::get_if<Channel>(&message);
    return channel ? std::get_if<Message>(channel) : nullptr;
}

// The real service, started as the browser starts it, and the browser's side
// of its socket. Everything the browser reads stays in `record`, in order: a
// test waits for a message there and looks back at what came before it.
struct ServiceWithBrowser {
    explicit ServiceWithBrowser(std::vector<EnvironmentSetting> const& environment = {{"TARNWICK_WEBRTC_LOG", "debug"}})
        : service({}, environment)
        , browser(wire::SocketTransport::create(wire::OwnedFd{service.release_control_socket()}).release_value())
    {
    }

    // The browser's socket is the one `between` gives for the service's: for
    // example that of a valve standing between them.
    template<typename Between>
    ServiceWithBrowser(std::vector<EnvironmentSetting> const& environment, Between&& between)
        : service({}, environment)
        , browser(wire::SocketTransport::create(wire::OwnedFd{between(service.release_control_socket())}).release_value())
    {
    }

    ~ServiceWithBrowser() { end(); }

    // The browser goes away; the service ends within the limit and cleanly.
    void end(std::chrono::seconds limit = std::chrono::seconds(5))
    {
        if (m_ended)
            return;
        m_ended = true;
        browser.close();
        service.expect_exit(0, limit);
    }

    static bool is_connection_event(BrowserMessage const& message)
    {
        auto const* notification = std::get_if<WebRTC::ClientMessage>(&message);
        return notification
            && (std::holds_alternative<Client::SignalingStateChanged>(*notification) || std::holds_alternative<Client::PeerConnectionStateChanged>(*notification)
                || std::holds_alternative<Client::IceGatheringStateChanged>(*notification) || std::holds_alternative<Client::IceConnectionStateChanged>(*notification)
                || std::holds_alternative<Client::IceCandidate>(*notification) || std::holds_alternative<Client::NegotiationNeeded>(*notification));
    }

    // The next message not read yet, which must be of this kind: a
    // notification, or with Channel = WebRTC::Request the response of a
    // synchronous request.
    template<typename Message, typename Channel = WebRTC::ClientMessage>
    Message next()
    {
        // The connection's own events come between results; they are not
        // what these tests look at.
        auto const index = await_in_record([](BrowserMessage const& message) { return !is_connection_event(message); }, record.size());
        if (!index) {
            ADD_FAILURE() << "nothing came\n"
                          << service.standard_error();
            return {};
        }
        auto const* found = as<Message, Channel>(record[*index].message);
        if (!found) {
            ADD_FAILURE() << "another message came\n"
                          << service.standard_error();
            return {};
        }
        return *found;
    }

    template<typename Response>
    Response next_response()
    {
        return next<Response, WebRTC::Request>();
    }

    void post(WebRTC::Request const& request) { EXPECT_TRUE(browser.post(request)) << service.standard_error(); }

    // Posts a synchronous request and waits for its response: the first of
    // its kind not read yet, as the service answers them in order.
    template<typename Response>
    Response respond(WebRTC::Request const& request)
    {
        auto const from = record.size();
        post(request);
        return await_recorded<Response, WebRTC::Request>([](Response const&) { return true; }, from);
    }

    std::string create(std::uint64_t pc_id, std::string const& text = configuration())
    {
        return std::string{respond<Requests::CreatePeerConnectionResponse>(Requests::CreatePeerConnection{pc_id, ak::String{text}}).error};
    }

    // 0 when the service knows no such transceiver.
    std::uint32_t transceiver_ssrc(std::uint64_t transceiver_id)
    {
        return respond<Requests::GetTransceiverSsrcResponse>(Requests::GetTransceiverSsrc{transceiver_id}).ssrc;
    }

    std::size_t count_in_log(std::string const& text) const { return service.count_in_standard_error(text); }

    // The index in `record` of the first message from `from` on that the
    // condition accepts; every message read on the way, connection events
    // included, stays in the record. Nothing when none came in time.
    std::optional<std::size_t> await_in_record(std::function<bool(BrowserMessage const&)> const& accept, std::size_t from = 0, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        auto const deadline = std::chrono::steady_clock::now() + limit;
        for (std::size_t index = from;; ++index) {
            while (index >= record.size()) {
                auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                auto message = left.count() > 0 ? browser.next(left) : std::nullopt;
                if (!message)
                    return {};
                record.push_back({std::move(*message), browser.last_encoded_size()});
            }
            if (accept(record[index].message))
                return index;
        }
    }

    // The first recorded message of the kind from `from` on that the
    // condition accepts, waiting for it if it has not come yet; nothing when
    // none came in time.
    template<typename Message, typename Channel = WebRTC::ClientMessage>
    std::optional<Message> try_await_recorded(std::function<bool(Message const&)> const& accept, std::size_t from = 0)
    {
        auto const index = await_in_record([&](BrowserMessage const& message) {
            auto const* found = as<Message, Channel>(message);
            return found && accept(*found);
        },
            from);
        if (!index)
            return {};
        return *as<Message, Channel>(record[*index].message);
    }

    // The same, which must come.
    template<typename Message, typename Channel = WebRTC::ClientMessage>
    Message await_recorded(std::function<bool(Message const&)> const& accept, std::size_t from = 0)
    {
        auto found = try_await_recorded<Message, Channel>(accept, from);
        if (!found) {
            ADD_FAILURE() << "no " << typeid(Message).name() << " came that the test waited for\n"
                          << service.standard_error();
            return {};
        }
        return std::move(*found);
    }

    // The notifications of the kind recorded from `from` on that the
    // condition accepts.
    template<typename Notification>
    std::vector<Notification> recorded_since(
        std::size_t from, std::function<bool(Notification const&)> const& accept = [](Notification const&) { return true; }) const
    {
        std::vector<Notification> found;
        for (auto index = from; index < record.size(); ++index) {
            if (auto const* notification = as<Notification>(record[index].message); notification && accept(*notification))
                found.push_back(*notification);
        }
        return found;
    }

    template<typename Notification>
    std::vector<Notification> recorded(std::function<bool(Notification const&)> const& accept = [](Notification const&) { return true; }) const
    {
        return recorded_since<Notification>(0, accept);
    }

    // Every request posted so far has been handled, and what it sent is in
    // the record.
    void sync_record() { (void)respond<Requests::InitTransportResponse>(Requests::InitTransport{0}); }

    // The offerer's description, then the answerer's, each applied on both
    // sides through the browser.
    void negotiate_through_browser(std::uint64_t offerer, std::uint64_t answerer)
    {
        auto const offer = described<Client::CreateOfferResult>(Requests::CreateOffer{offerer, next_request_id(), false});
        apply<Client::SetLocalDescriptionResult>(Requests::SetLocalDescription{offerer, next_request_id(), "offer", offer.sdp});
        apply<Client::SetRemoteDescriptionResult>(Requests::SetRemoteDescription{answerer, next_request_id(), "offer", offer.sdp});
        auto const answer = described<Client::CreateAnswerResult>(Requests::CreateAnswer{answerer, next_request_id()});
        apply<Client::SetLocalDescriptionResult>(Requests::SetLocalDescription{answerer, next_request_id(), "answer", answer.sdp});
        apply<Client::SetRemoteDescriptionResult>(Requests::SetRemoteDescription{offerer, next_request_id(), "answer", answer.sdp});
    }

    // Negotiates two connections of this service with each other through the
    // browser, then feeds every gathered candidate of each to the other;
    // returns once both are connected.
    void connect_through_browser(std::uint64_t offerer, std::uint64_t answerer)
    {
        negotiate_through_browser(offerer, answerer);
        for (auto const& [from, to] : {std::pair{offerer, answerer}, std::pair{answerer, offerer}}) {
            for (auto const& candidate : gathered_candidates(from))
                apply<Client::AddIceCandidateResult>(Requests::AddIceCandidate{to, next_request_id(), *candidate.candidate, candidate.sdp_mid, candidate.sdp_mline_index, {}});
        }
        for (auto const pc_id : {offerer, answerer})
            await_recorded<Client::PeerConnectionStateChanged>([pc_id](auto const& change) { return change.pc_id == pc_id && std::string{change.state} == "Connected"; });
    }

    // Connection pc_id offers. The offer comes back with the candidates
    // gathered for it at its end, for a peer that takes no trickled
    // candidates and an offer of one section.
    std::string offer_with_candidates(std::uint64_t pc_id)
    {
        auto const offer = described<Client::CreateOfferResult>(Requests::CreateOffer{pc_id, next_request_id(), false});
        apply<Client::SetLocalDescriptionResult>(Requests::SetLocalDescription{pc_id, next_request_id(), "offer", offer.sdp});
        auto const candidates = candidate_lines(pc_id);
        EXPECT_FALSE(candidates.empty()) << service.standard_error();
        return std::string{offer.sdp} + candidates;
    }

    // Connection pc_id answers the offer. The answer comes back with the
    // candidates gathered for it and their end in its first section, for a
    // peer that takes no trickled candidates; empty when a step failed.
    std::string answer_with_candidates(std::uint64_t pc_id, std::string const& offer)
    {
        auto const remote = described<Client::SetRemoteDescriptionResult>(Requests::SetRemoteDescription{pc_id, next_request_id(), "offer", ak::String{offer}});
        auto const answer = described<Client::CreateAnswerResult>(Requests::CreateAnswer{pc_id, next_request_id()});
        auto const local = described<Client::SetLocalDescriptionResult>(Requests::SetLocalDescription{pc_id, next_request_id(), "answer", answer.sdp});
        auto const candidates = candidate_lines(pc_id);
        if (!remote.success || !answer.success || !local.success || candidates.empty()) {
            ADD_FAILURE() << "answering failed\n"
                          << service.standard_error();
            return {};
        }
        return with_lines_after_first_mid(std::string{answer.sdp}, candidates + "a=end-of-candidates\r\n");
    }

    // Every candidate of the connection, once it has gathered them all.
    std::vector<Client::IceCandidate> gathered_candidates(std::uint64_t pc_id)
    {
        await_gathering_end(pc_id);
        return recorded<Client::IceCandidate>([pc_id](auto const& each) { return each.pc_id == pc_id && each.candidate.has_value(); });
    }

    // The same as SDP attribute lines.
    std::string candidate_lines(std::uint64_t pc_id)
    {
        std::string lines;
        for (auto const& candidate : gathered_candidates(pc_id))
            lines += "a=" + std::string{*candidate.candidate} + "\r\n";
        return lines;
    }

    // The end of a connection's candidates: all three fields absent.
    Client::IceCandidate await_gathering_end(std::uint64_t pc_id)
    {
        return await_recorded<Client::IceCandidate>([pc_id](auto const& candidate) { return candidate.pc_id == pc_id && !candidate.candidate && !candidate.sdp_mid && !candidate.sdp_mline_index; });
    }

    // The connection's statistics, answering a GetStats of their own.
    Client::StatsReport stats_report(std::uint64_t pc_id)
    {
        Requests::GetStats const request{pc_id, next_request_id()};
        post(request);
        return await_recorded<Client::StatsReport>([&](auto const& report) { return report.pc_id == pc_id && report.request_id == request.request_id; });
    }

    std::uint64_t next_request_id() { return ++m_last_request_id; }

    // The result of a request on a session description, which must succeed.
    template<typename Result, typename Request>
    Result described(Request const& request)
    {
        post(request);
        auto const result = await_recorded<Result>([&](auto const& each) { return each.pc_id == request.pc_id && each.request_id == request.request_id; });
        EXPECT_TRUE(result.success) << result.error_name << ": " << result.error_message;
        return result;
    }

    template<typename Result, typename Request>
    void apply(Request const& request)
    {
        (void)described<Result>(request);
    }

    ServiceProcess service;
    BrowserStandIn browser;
    std::vector<RecordedMessage> record;

private:
    bool m_ended{false};
    std::uint64_t m_last_request_id{1000000};
};

}
