#include <LibWebRTC/Service/PeerConnectionCreation.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Only a host given by name asks the browser for a lookup; IP literals and
// URLs that do not parse do not.
TEST(PeerConnectionCreation, NeedsHostLookupsOnlyForNamedHosts)
{
    struct Case {
        std::vector<std::vector<std::string>> servers;
        bool needs_lookups;
    };
    Case const cases[] = {
        {{}, false},
        {{{}}, false},
        {{{"stun:192.0.2.1"}, {"turn:192.0.2.2:3478?transport=udp"}}, false},
        {{{"stun:[2001:db8::1]:3478"}}, false},
        {{{"not a url", "stun:"}}, false},
        {{{"stun:stun.example.org"}}, true},
        {{{"stun:192.0.2.1"}, {"not a url", "turn:turn.example.org"}}, true},
        {{{"stun:localhost"}}, true},
    };
    for (auto const& test_case : cases) {
        webrtc::RTCConfiguration configuration;
        std::string trace;
        for (auto const& urls : test_case.servers) {
            webrtc::RTCIceServer server;
            for (auto const& url : urls) {
                server.urls.push_back(ak::String{url});
                trace += url + " ";
            }
            configuration.ice_servers.push_back(std::move(server));
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(webrtc::needs_host_lookups(configuration), test_case.needs_lookups);
    }
}
