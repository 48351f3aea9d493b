#pragma once

#include "../LibWebRTC/BrowserStandIn.h"
#include "../LibWebRTC/PrivateNetworkSetup.h"
#include "ServiceProcess.h"
#include <gtest/gtest.h>
#include <string>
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
    Response next_response() { return next<Response, WebRTC::Request>(); }

    std::string create(std::uint64_t pc_id, std::string const& text = configuration())
    {
        EXPECT_TRUE(browser.post(Requests::CreatePeerConnection{pc_id, ak::String{text}}));
        return std::string{next_response<Requests::CreatePeerConnectionResponse>().error};
    }

    std::size_t count_in_log(std::string const& text) const { return service.count_in_standard_error(text); }

    ServiceProcess service;
    BrowserStandIn browser;

private:
    bool m_ended{false};
};

}
