#include "ServiceWithBrowser.h"
#include <gtest/gtest.h>
#include <regex>

using namespace TessalineTest;

namespace {

EnvironmentSetting const INFO_LOG{"TARNWICK_WEBRTC_LOG", "info"};

// Closing the socket ends the service at once.
constexpr auto at_once = std::chrono::seconds(3);

}

TEST(TessalineRequests, InitTransportIsAnsweredWithTheServicePid)
{
    ServiceWithBrowser session{{INFO_LOG}};
    ASSERT_TRUE(session.browser.post(Requests::InitTransport{123}));
    EXPECT_EQ(session.next_response<Requests::InitTransportResponse>().pid, session.service.pid());
    session.end(at_once);
    EXPECT_EQ(session.count_in_log(" INFO  tarnwick_webrtc::service] InitTransport: peer_pid=123\n"), 1u) << session.service.standard_error();
}

// The browser's requests are handled one at a time, in the order sent.
TEST(TessalineRequests, ABurstOfRequestsIsHandledInOrder)
{
    constexpr int burst = 500;
    ServiceWithBrowser session{{INFO_LOG}};
    for (int peer_pid = 0; peer_pid < burst; ++peer_pid)
        ASSERT_TRUE(session.browser.post(Requests::InitTransport{peer_pid}));
    for (int answered = 0; answered < burst; ++answered)
        ASSERT_EQ(session.next_response<Requests::InitTransportResponse>().pid, session.service.pid()) << answered << " answered";
    session.end(at_once);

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
    ServiceWithBrowser session{{INFO_LOG}};
    // Responses are the service's to send, not the browser's.
    ASSERT_TRUE(session.browser.post(Requests::InitTransportResponse{77}));
    ASSERT_TRUE(session.browser.post(Requests::CreatePeerConnectionResponse{"no"}));
    ASSERT_TRUE(session.browser.post(Requests::GetTransceiverSsrcResponse{5}));
    // An id that names no peer connection closes nothing, silently.
    ASSERT_TRUE(session.browser.post(Requests::ClosePeerConnection{7}));
    // The service answers the next InitTransport, and sent nothing before.
    ASSERT_TRUE(session.browser.post(Requests::InitTransport{1}));
    EXPECT_EQ(session.next_response<Requests::InitTransportResponse>().pid, session.service.pid());
    session.end(at_once);
    EXPECT_EQ(session.count_in_log(" WARN  tarnwick_webrtc::service] refusing a response sent to the Tessaline service\n"), 3u) << session.service.standard_error();
    EXPECT_EQ(session.count_in_log("handler error"), 0u) << session.service.standard_error();
}

// A configuration that does not read is refused at once, so that the browser
// never waits for an answer that does not come.
TEST(TessalineRequests, CreatePeerConnectionIsAnsweredWithAnError)
{
    ServiceWithBrowser session{{INFO_LOG}};
    ASSERT_TRUE(session.browser.post(Requests::CreatePeerConnection{1, "{}"}));
    EXPECT_FALSE(session.next_response<Requests::CreatePeerConnectionResponse>().error.empty());
    ASSERT_TRUE(session.browser.post(Requests::InitTransport{1}));
    EXPECT_EQ(session.next_response<Requests::InitTransportResponse>().pid, session.service.pid());
    session.end(at_once);
}
