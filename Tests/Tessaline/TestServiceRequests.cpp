#include "../LibWebRTC/BrowserStandIn.h"
#include "ServiceProcess.h"
#include <gtest/gtest.h>
#include <regex>

using namespace TessalineTest;
using TestSupport::EnvironmentSetting;

namespace {

EnvironmentSetting const INFO_LOG{"TARNWICK_WEBRTC_LOG", "info"};

// The service started as the browser starts it, with the browser's end of
// the socket in a transport of the browser's own.
struct ServiceWithBrowser {
    ServiceWithBrowser()
        : service({}, {INFO_LOG})
        , browser(wire::SocketTransport::create(wire::OwnedFd{service.release_control_socket()}).release_value())
    {
    }

    WebRTC::Request init_transport_response() const { return Requests::InitTransportResponse{service.pid()}; }

    // The service answers the next InitTransport, and sent nothing before.
    void expect_answers_init_transport()
    {
        ASSERT_TRUE(browser.post(Requests::InitTransport{1}));
        auto const answer = browser.next();
        ASSERT_TRUE(answer.has_value()) << service.standard_error();
        EXPECT_TRUE(*answer == BrowserMessage{init_transport_response()}) << service.standard_error();
    }

    // Closing the socket ends the service at once.
    void expect_ends_when_closed()
    {
        browser.close();
        auto const outcome = service.wait_for_exit(std::chrono::seconds(3));
        ASSERT_TRUE(outcome.has_value()) << service.standard_error();
        EXPECT_EQ(outcome->signal, 0);
        EXPECT_EQ(outcome->exit_status, 0) << service.standard_error();
    }

    std::size_t count_in_log(std::string const& line) const { return service.count_in_standard_error(line); }

    ServiceProcess service;
    BrowserStandIn browser;
};

}

TEST(TessalineRequests, InitTransportIsAnsweredWithTheServicePid)
{
    ServiceWithBrowser session;
    ASSERT_TRUE(session.browser.post(Requests::InitTransport{123}));
    auto const answer = session.browser.next();
    ASSERT_TRUE(answer.has_value()) << session.service.standard_error();
    EXPECT_TRUE(*answer == BrowserMessage{session.init_transport_response()});
    session.expect_ends_when_closed();
    EXPECT_EQ(session.count_in_log(" INFO  tarnwick_webrtc::service] InitTransport: peer_pid=123\n"), 1u) << session.service.standard_error();
}

// The browser's requests are handled one at a time, in the order sent.
TEST(TessalineRequests, ABurstOfRequestsIsHandledInOrder)
{
    constexpr int burst = 500;
    ServiceWithBrowser session;
    for (int peer_pid = 0; peer_pid < burst; ++peer_pid)
        ASSERT_TRUE(session.browser.post(Requests::InitTransport{peer_pid}));
    for (int answered = 0; answered < burst; ++answered) {
        auto const answer = session.browser.next();
        ASSERT_TRUE(answer.has_value()) << answered << " answered\n"
                                        << session.service.standard_error();
        ASSERT_TRUE(*answer == BrowserMessage{session.init_transport_response()});
    }
    session.expect_ends_when_closed();

    std::regex const logged{R"(InitTransport: peer_pid=(\d+)\n)"};
    auto const log = session.service.standard_error();
    std::vector<int> peer_pids;
    for (auto line = std::sregex_iterator(log.begin(), log.end(), logged); line != std::sregex_iterator(); ++line)
        peer_pids.push_back(std::stoi((*line)[1]));
    ASSERT_EQ(peer_pids.size(), std::size_t{burst});
    for (int peer_pid = 0; peer_pid < burst; ++peer_pid)
        ASSERT_EQ(peer_pids[peer_pid], peer_pid);
}

// Requests that end without an answer: the next request still has its own.
TEST(TessalineRequests, RequestsWithoutAnAnswerAreFollowedByTheNextAnswer)
{
    ServiceWithBrowser session;
    // Responses are the service's to send, not the browser's.
    ASSERT_TRUE(session.browser.post(Requests::InitTransportResponse{77}));
    ASSERT_TRUE(session.browser.post(Requests::CreatePeerConnectionResponse{"no"}));
    ASSERT_TRUE(session.browser.post(Requests::GetTransceiverSsrcResponse{5}));
    // An id that names no peer connection closes nothing, silently.
    ASSERT_TRUE(session.browser.post(Requests::ClosePeerConnection{7}));
    session.expect_answers_init_transport();
    session.expect_ends_when_closed();
    EXPECT_EQ(session.count_in_log(" WARN  tarnwick_webrtc::service] refusing a response sent to the Tessaline service\n"), 3u) << session.service.standard_error();
    EXPECT_EQ(session.count_in_log("handler error"), 0u) << session.service.standard_error();
}

// A configuration that does not read is refused at once, so that the browser
// never waits for an answer that does not come.
TEST(TessalineRequests, CreatePeerConnectionIsAnsweredWithAnError)
{
    ServiceWithBrowser session;
    ASSERT_TRUE(session.browser.post(Requests::CreatePeerConnection{1, "{}"}));
    auto const answer = session.browser.next();
    ASSERT_TRUE(answer.has_value()) << session.service.standard_error();
    auto const* response = std::get_if<WebRTC::Request>(&*answer);
    ASSERT_NE(response, nullptr);
    auto const* creation = std::get_if<Requests::CreatePeerConnectionResponse>(response);
    ASSERT_NE(creation, nullptr);
    EXPECT_FALSE(creation->error.empty());
    session.expect_answers_init_transport();
    session.expect_ends_when_closed();
}
