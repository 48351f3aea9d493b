#include "StackTestPeer.h"
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

::testing::Environment* const s_network = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

// Whether a UDP socket of this network namespace is bound to the port.
bool udp_port_bound(std::uint16_t port)
{
    char wanted[8];
    std::snprintf(wanted, sizeof(wanted), ":%04X", port);
    std::ifstream table{"/proc/self/net/udp"};
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields{line};
        std::string slot;
        std::string local;
        fields >> slot >> local;
        if (local.ends_with(wanted))
            return true;
    }
    return false;
}

}

// Its own program: once any connection of a process used mDNS, the port
// stays open for the process's life.
TEST(MdnsDisabled, AConnectionWithoutHostCandidatesGathersNothingAndOpensNoMdnsPort)
{
    TestExecutor executor;
    stack::Configuration configuration;
    configuration.host_candidates = stack::HostCandidateMode::None;
    TestPeer ours{executor, configuration};
    ours.create_channel("chat");
    auto const offer = ours.local_description_after_gathering(true);
    EXPECT_EQ(offer.find("a=candidate:"), std::string::npos) << offer;
    std::lock_guard lock{ours.mutex};
    EXPECT_TRUE(ours.candidates.empty());
    EXPECT_FALSE(udp_port_bound(5353));
}
