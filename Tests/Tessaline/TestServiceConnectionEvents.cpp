/*
 * Runs two connections of one service through a whole negotiation, once per host candidate mode,
 * and then checks the messages the service sent about it. The helpers build the configuration and
 * pull signaling states and candidate addresses out of the session's record. The checks read that
 * record only after the connections are up and the record is synced, and they rely on the order in
 * which messages were recorded.
 */
#include "ServiceWithBrowser.h"
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sstream>

using namespace TessalineTest;

namespace {

std::string with_host_candidates(std::string const& mode)
{
    // The mode is pasted in unescaped, so it must hold no quotes or backslashes.
    return R"({"ice_servers":[],"ice_transport_policy":"all","bundle_policy":"balanced","ice_candidate_pool_size":0,"host_candidates":")" + mode + R"("})";
}

// The connection address of a candidate line: its fifth field.
std::string address_of(std::string const& candidate)
{
    std::istringstream fields{candidate};
    std::string field;
    for (int index = 0; index < 5; ++index)
        fields >> field;
    return field;
}

std::vector<std::string> states_of(ServiceWithBrowser const& session, std::uint64_t pc_id)
{
    std::vector<std::string> states;
    for (auto const& change : session.recorded<Client::SignalingStateChanged>([pc_id](auto const& each) { return each.pc_id == pc_id; }))
        states.emplace_back(change.state);
    return states;
}

}

// Two connections of one service negotiate through the browser: each tells
// its signaling states, its candidates and their end, and both connect. How
// host candidates name their address follows the configuration.
TEST(TessalineConnectionEvents, TwoConnectionsNegotiateThroughTheBrowser)
{
    struct Mode {
        char const* host_candidates;
        bool names_end_in_local;
    };
    for (auto const& mode : {Mode{"obfuscated", true}, Mode{"exposed", false}}) {
        SCOPED_TRACE(mode.host_candidates);
        // A fresh service for each mode lets the ids 1 and 2 be used again and keeps the counts
        // below free of the previous mode's messages.
        ServiceWithBrowser session;
        ASSERT_EQ(session.create(1, with_host_candidates(mode.host_candidates)), "");
        ASSERT_EQ(session.create(2, with_host_candidates(mode.host_candidates)), "");
        // A channel gives the offer something to negotiate.
        ASSERT_TRUE(session.browser.post(Requests::CreateDataChannel{1, 1, "chat", true, {}, {}, "", false, {}}));
        session.await_recorded<Client::NegotiationNeeded>([](auto const& needed) { return needed.pc_id == 1; });
        session.connect_through_browser(1, 2);
        session.sync_record();

        // The whole lists are compared, so a repeated, extra or reordered state fails too.
        EXPECT_EQ(states_of(session, 1), (std::vector<std::string>{"HaveLocalOffer", "Stable"}));
        EXPECT_EQ(states_of(session, 2), (std::vector<std::string>{"HaveRemoteOffer", "Stable"}));
        for (std::uint64_t pc_id : {1, 2}) {
            SCOPED_TRACE(pc_id);
            std::vector<RecordedMessage> candidates;
            // Walks the raw record because the encoded size checked below belongs to the recorded
            // entry, not to the decoded message.
            for (auto const& each : session.record) {
                if (auto const* candidate = as<Client::IceCandidate>(each.message); candidate && candidate->pc_id == pc_id)
                    candidates.push_back(each);
            }
            // At least one real candidate and the closing message; this also makes back() valid.
            ASSERT_GE(candidates.size(), 2u);
            // Gathering ends with one message that carries only the pc_id:
            // eight bytes and three absent tags after the magic and the id.
            auto const& end = *as<Client::IceCandidate>(candidates.back().message);
            EXPECT_FALSE(end.candidate || end.sdp_mid || end.sdp_mline_index);
            // Magic 4, id 4, then 8 for the pc_id plus 3 tags: 19 bytes in all.
            EXPECT_EQ(candidates.back().encoded_size, 4u + 4u + 11u);
            // Stops before the last entry, the end message, which has no candidate to read.
            for (std::size_t index = 0; index + 1 < candidates.size(); ++index) {
                auto const& candidate = *as<Client::IceCandidate>(candidates[index].message);
                ASSERT_TRUE(candidate.candidate.has_value());
                EXPECT_TRUE(candidate.sdp_mid.has_value());
                EXPECT_TRUE(candidate.sdp_mline_index.has_value());
                std::string const line{*candidate.candidate};
                // The mode governs host candidates only, so other types are not held to it.
                if (line.find(" typ host") == std::string::npos)
                    continue;
                auto const address = address_of(line);
                in_addr ipv4;
                in6_addr ipv6;
                // inet_pton gives 1 only for a well-formed literal, so a host name fails both
                // families.
                bool const is_ip = inet_pton(AF_INET, address.c_str(), &ipv4) == 1 || inet_pton(AF_INET6, address.c_str(), &ipv6) == 1;
                EXPECT_EQ(address.ends_with(".local"), mode.names_end_in_local) << line;
                EXPECT_EQ(is_ip, !mode.names_end_in_local) << line;
            }
            EXPECT_EQ(session.recorded<Client::IceGatheringStateChanged>([pc_id](auto const& each) { return each.pc_id == pc_id && std::string{each.state} == "Complete"; }).size(), 1u);
        }
        // Not filtered by pc_id: a refused candidate on either connection fails the test.
        EXPECT_TRUE(session.recorded<Client::AddIceCandidateResult>([](auto const& result) { return !result.success; }).empty());
        EXPECT_EQ(session.count_in_log("handler error"), 0u) << session.service.standard_error();
    }
}
