/*
 * Checks how a peer connection is set up from a page's configuration. One test feeds lists of ICE
 * server URLs through the host name extraction and compares the result with the yes-or-no answer
 * derived from it. The other builds the real API, lets a helper create a connection with an audio
 * and a video transceiver, and searches the resulting SDP text for exact lines. The helper turns
 * the asynchronous calls into blocking ones with promises.
 */
#include "TestExecutor.h"
#include <LibWebRTC/Service/PeerConnectionCreation.h>
#include <LibWebRTC/Service/WebRtcApi.h>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Only a host given by name asks the browser for a lookup, once however
// many URLs name it; IP literals and URLs that do not parse do not.
TEST(PeerConnectionCreation, NeedsHostLookupsOnlyForNamedHosts)
{
    // The outer vector holds one entry per ICE server and the inner one that server's URLs. The
    // expected hosts stand in order of first mention, not sorted: b, a, then b again gives b, a.
    struct Case {
        std::vector<std::vector<std::string>> servers;
        std::vector<std::string> hosts;
    };
    Case const cases[] = {
        {{}, {}},
        {{{}}, {}},
        {{{"stun:192.0.2.1"}, {"turn:192.0.2.2:3478?transport=udp"}}, {}},
        {{{"stun:[2001:db8::1]:3478"}}, {}},
        {{{"not a url", "stun:"}}, {}},
        {{{"stun:stun.example.org"}}, {"stun.example.org"}},
        {{{"stun:192.0.2.1"}, {"not a url", "turn:turn.example.org"}}, {"turn.example.org"}},
        {{{"stun:localhost"}}, {"localhost"}},
        {{{"stun:b.example.org", "turn:a.example.org"}, {"turns:b.example.org:5349"}}, {"b.example.org", "a.example.org"}},
    };
    for (auto const& test_case : cases) {
        webrtc::RTCConfiguration configuration;
        std::string trace;
        for (auto const& urls : test_case.servers) {
            webrtc::RTCIceServer server;
            for (auto const& url : urls) {
                server.urls.push_back(ak::String{url});
                // The URLs are gathered so that a failure names the case that caused it.
                trace += url + " ";
            }
            configuration.ice_servers.push_back(std::move(server));
        }
        SCOPED_TRACE(trace);
        std::vector<std::string> hosts;
        for (auto const& host : webrtc::ice_server_host_names(configuration))
            hosts.emplace_back(host.data(), host.size());
        EXPECT_EQ(hosts, test_case.hosts);
        EXPECT_EQ(webrtc::needs_host_lookups(configuration), !test_case.hosts.empty());
    }
}

namespace {

std::string offer_of(webrtc::WebRtcApi const& api, TestExecutor& executor)
{
    auto created = api.create_peer_connection({}, executor.executor());
    EXPECT_FALSE(created.is_error());
    if (created.is_error())
        return {};
    auto const connection = created.release_value();
    EXPECT_FALSE(connection->add_transceiver(stack::RtpCodecKind::Audio, {}).is_error());
    EXPECT_FALSE(connection->add_transceiver(stack::RtpCodecKind::Video, {}).is_error());
    std::promise<std::string> offer;
    connection->create_offer({}, [&](stack::Result<stack::Description> description) {
        offer.set_value(description.is_error() ? std::string{} : std::string{description.value().sdp});
    });
    // The callback writes to a promise on this stack frame, so the function must wait for it
    // before going on. A failed offer arrives as an empty string, which fails the caller's
    // searches.
    auto text = offer.get_future().get();
    std::promise<void> closed;
    connection->close([&] { closed.set_value(); });
    // Returning earlier would destroy the promise while the close callback may still have to set
    // it.
    closed.get_future().wait();
    return text;
}

}

// What a page's connection offers: the default codecs with their feedback,
// and the mid extension.
TEST(PeerConnectionCreation, BuiltInstanceOffersTheDefaultCodecs)
{
    TestExecutor executor;
    auto api = webrtc::build_webrtc_api(webrtc::HostCandidateMode::Exposed);
    ASSERT_FALSE(api.is_error());
    auto const offer = offer_of(api.value(), executor);
    for (auto const* line : {"a=rtpmap:111 opus/48000/2\r\n", "a=fmtp:111 minptime=10;useinbandfec=1\r\n", "m=video 9 UDP/TLS/RTP/SAVPF 96 98 100 102 127 125 108 123 118 119 120 121 41 126 116\r\n",
             "a=rtcp-fb:96 nack pli\r\n", "a=rtcp-fb:96 ccm fir\r\n", "a=rtcp-fb:96 goog-remb\r\n", "a=rtcp-fb:96 transport-cc\r\n", " urn:ietf:params:rtp-hdrext:sdes:mid\r\n"})
        EXPECT_NE(offer.find(line), std::string::npos) << line << offer;
}
