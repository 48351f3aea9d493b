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

// A message as the browser received it, with its payload size on the wire.
struct RecordedMessage {
    BrowserMessage message;
    std::size_t encoded_size;
};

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

    // The browser goes away; the service ends at once and cleanly.
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        browser.close();
        auto const outcome = service.wait_for_exit(std::chrono::seconds(5));
        EXPECT_TRUE(outcome.has_value()) << service.standard_error();
        if (!outcome.has_value())
            return;
        EXPECT_EQ(outcome->signal, 0) << service.standard_error();
        EXPECT_EQ(outcome->exit_status, 0) << service.standard_error();
    }

    static bool is_connection_event(BrowserMessage const& message)
    {
        auto const* notification = std::get_if<WebRTC::ClientMessage>(&message);
        return notification
            && (std::holds_alternative<Client::SignalingStateChanged>(*notification) || std::holds_alternative<Client::PeerConnectionStateChanged>(*notification)
                || std::holds_alternative<Client::IceGatheringStateChanged>(*notification) || std::holds_alternative<Client::IceConnectionStateChanged>(*notification)
                || std::holds_alternative<Client::IceCandidate>(*notification) || std::holds_alternative<Client::NegotiationNeeded>(*notification));
    }

    // The next message, which must be of this kind: a notification, or with
    // Channel = WebRTC::Request the response of a synchronous request.
    template<typename Message, typename Channel = WebRTC::ClientMessage>
    Message next()
    {
        auto message = browser.next();
        // The connection's own events come between results; they are not
        // what these tests look at.
        while (message.has_value() && is_connection_event(*message))
            message = browser.next();
        if (!message.has_value()) {
            ADD_FAILURE() << "nothing came\n"
                          << service.standard_error();
            return {};
        }
        auto const* channel = std::get_if<Channel>(&*message);
        auto const* found = channel ? std::get_if<Message>(channel) : nullptr;
        if (!found) {
            ADD_FAILURE() << "another message came\n"
                          << service.standard_error();
            return {};
        }
        return *found;
    }

    // Every message, connection events included, up to and including the
    // first for which the condition holds; what came is returned also when
    // that message never comes.
    template<typename Condition>
    std::vector<BrowserMessage> messages_through(Condition condition)
    {
        std::vector<BrowserMessage> seen;
        while (auto message = browser.next()) {
            seen.push_back(std::move(*message));
            if (condition(seen.back()))
                return seen;
        }
        ADD_FAILURE() << "the awaited message did not come\n"
                      << service.standard_error();
        return seen;
    }

    // Connection pc_id answers the offer. The answer comes back with the
    // candidates gathered for it and their end in its first section, for a
    // peer that takes no trickled candidates; empty when a step failed.
    std::string answer_with_candidates(std::uint64_t pc_id, std::string const& offer)
    {
        EXPECT_TRUE(browser.post(Requests::SetRemoteDescription{pc_id, 1, "offer", ak::String{offer}}));
        auto const remote = next<Client::SetRemoteDescriptionResult>();
        EXPECT_TRUE(remote.success) << remote.error_message;
        EXPECT_TRUE(browser.post(Requests::CreateAnswer{pc_id, 2}));
        auto const answer = next<Client::CreateAnswerResult>();
        EXPECT_TRUE(answer.success) << answer.error_message;
        EXPECT_TRUE(browser.post(Requests::SetLocalDescription{pc_id, 3, "answer", answer.sdp}));
        // The description's result and the end of gathering, in either order.
        std::string candidates;
        int awaited = 2;
        bool applied = false;
        messages_through([&](BrowserMessage const& message) {
            auto const* notification = std::get_if<WebRTC::ClientMessage>(&message);
            if (auto const* candidate = notification ? std::get_if<Client::IceCandidate>(notification) : nullptr; candidate && candidate->pc_id == pc_id) {
                if (candidate->candidate)
                    candidates += "a=" + std::string{*candidate->candidate} + "\r\n";
                else
                    --awaited;
            } else if (auto const* local = notification ? std::get_if<Client::SetLocalDescriptionResult>(notification) : nullptr) {
                applied = local->success;
                --awaited;
            }
            return awaited == 0;
        });
        if (!remote.success || !answer.success || !applied || awaited != 0 || candidates.empty()) {
            ADD_FAILURE() << "answering failed\n"
                          << service.standard_error();
            return {};
        }
        std::string sdp{answer.sdp};
        auto const first_section = sdp.find('\n', sdp.find("a=mid:")) + 1;
        return sdp.insert(first_section, candidates + "a=end-of-candidates\r\n");
    }

    template<typename Response>
    Response next_response()
    {
        return next<Response, WebRTC::Request>();
    }

    std::string create(std::uint64_t pc_id, std::string const& text = configuration())
    {
        EXPECT_TRUE(browser.post(Requests::CreatePeerConnection{pc_id, ak::String{text}}));
        return std::string{next_response<Requests::CreatePeerConnectionResponse>().error};
    }

    std::size_t count_in_log(std::string const& text) const { return service.count_in_standard_error(text); }

    template<typename Message, typename Channel = WebRTC::ClientMessage>
    static Message const* as(BrowserMessage const& message)
    {
        auto const* channel = std::get_if<Channel>(&message);
        return channel ? std::get_if<Message>(channel) : nullptr;
    }

    // The index in `record` of the first message from `from` on that the
    // condition accepts; every message read on the way, connection events
    // included, stays in the record. Nothing when none came in time.
    std::optional<std::size_t> await_in_record(std::function<bool(BrowserMessage const&)> const& accept, std::size_t from = 0, std::chrono::seconds limit = std::chrono::seconds(20))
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

    // The first recorded notification of the kind that the condition
    // accepts, waiting for it if it has not come yet.
    template<typename Notification>
    Notification await_recorded(std::function<bool(Notification const&)> const& accept, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        auto const index = await_in_record([&](BrowserMessage const& message) {
            auto const* found = as<Notification>(message);
            return found && accept(*found);
        },
            0, limit);
        if (!index) {
            ADD_FAILURE() << "no " << typeid(Notification).name() << " came that the test waited for\n"
                          << service.standard_error();
            return {};
        }
        return *as<Notification>(record[*index].message);
    }

    // The notifications of the kind recorded so far that the condition accepts.
    template<typename Notification>
    std::vector<Notification> recorded(std::function<bool(Notification const&)> const& accept = [](Notification const&) { return true; }) const
    {
        std::vector<Notification> found;
        for (auto const& each : record) {
            if (auto const* notification = as<Notification>(each.message); notification && accept(*notification))
                found.push_back(*notification);
        }
        return found;
    }

    // Every request posted so far has been handled, and what it sent is in
    // the record.
    void sync_record()
    {
        auto const from = record.size();
        EXPECT_TRUE(browser.post(Requests::InitTransport{0}));
        auto const answered = await_in_record([](BrowserMessage const& message) { return as<Requests::InitTransportResponse, WebRTC::Request>(message) != nullptr; }, from);
        EXPECT_TRUE(answered.has_value()) << service.standard_error();
    }

    // Negotiates two connections of this service with each other through the
    // browser: offer and answer, then every gathered candidate of each fed to
    // the other; returns once both are connected.
    void connect_through_browser(std::uint64_t offerer, std::uint64_t answerer)
    {
        auto const offer = described<Client::CreateOfferResult>(Requests::CreateOffer{offerer, next_request_id(), false});
        apply<Client::SetLocalDescriptionResult>(Requests::SetLocalDescription{offerer, next_request_id(), "offer", offer.sdp});
        apply<Client::SetRemoteDescriptionResult>(Requests::SetRemoteDescription{answerer, next_request_id(), "offer", offer.sdp});
        auto const answer = described<Client::CreateAnswerResult>(Requests::CreateAnswer{answerer, next_request_id()});
        apply<Client::SetLocalDescriptionResult>(Requests::SetLocalDescription{answerer, next_request_id(), "answer", answer.sdp});
        apply<Client::SetRemoteDescriptionResult>(Requests::SetRemoteDescription{offerer, next_request_id(), "answer", answer.sdp});
        for (auto const& [from, to] : {std::pair{offerer, answerer}, std::pair{answerer, offerer}}) {
            await_gathering_end(from);
            for (auto const& candidate : recorded<Client::IceCandidate>([from](auto const& each) { return each.pc_id == from && each.candidate.has_value(); }))
                apply<Client::AddIceCandidateResult>(Requests::AddIceCandidate{to, next_request_id(), *candidate.candidate, candidate.sdp_mid, candidate.sdp_mline_index, {}});
        }
        for (auto const pc_id : {offerer, answerer})
            await_recorded<Client::PeerConnectionStateChanged>([pc_id](auto const& change) { return change.pc_id == pc_id && std::string{change.state} == "Connected"; });
    }

    // The end of a connection's candidates: all three fields absent.
    Client::IceCandidate await_gathering_end(std::uint64_t pc_id)
    {
        return await_recorded<Client::IceCandidate>([pc_id](auto const& candidate) { return candidate.pc_id == pc_id && !candidate.candidate && !candidate.sdp_mid && !candidate.sdp_mline_index; });
    }

    std::uint64_t next_request_id() { return ++m_last_request_id; }

    // The result of a request on a session description, which must succeed.
    template<typename Result, typename Request>
    Result described(Request const& request)
    {
        EXPECT_TRUE(browser.post(request));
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
