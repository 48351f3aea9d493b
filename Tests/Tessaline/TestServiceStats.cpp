#include "IndependentPeer.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

using namespace TessalineTest;
using nlohmann::ordered_json;

namespace {

double now_in_milliseconds()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Members in ascending byte order at every level of the text.
bool members_ascend(ordered_json const& value)
{
    if (value.is_array())
        return std::all_of(value.begin(), value.end(), members_ascend);
    if (!value.is_object())
        return true;
    std::string const* previous = nullptr;
    for (auto const& [name, member] : value.items()) {
        if (previous && !(*previous < name))
            return false;
        if (!members_ascend(member))
            return false;
        previous = &name;
    }
    return true;
}

// The report's text parsed in its own order, after the checks that hold
// for every report: compact, members sorted, each entry under its own id
// and stamped now, in milliseconds.
ordered_json parsed_report(Client::StatsReport const& report)
{
    EXPECT_EQ(std::string{report.error}, "");
    auto const text = std::string{report.json};
    auto const parsed = ordered_json::parse(text, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << text;
    if (!parsed.is_object())
        return ordered_json::object();
    EXPECT_TRUE(members_ascend(parsed)) << text;
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    auto const now = now_in_milliseconds();
    for (auto const& [id, entry] : parsed.items()) {
        EXPECT_EQ(entry.value("id", ""), id);
        auto const timestamp = entry.value("timestamp", ordered_json{});
        EXPECT_TRUE(timestamp.is_number_float()) << entry;
        if (timestamp.is_number()) {
            EXPECT_NEAR(timestamp.get<double>(), now, 60'000) << entry;
        }
    }
    return parsed;
}

std::vector<ordered_json> entries_of_type(ordered_json const& report, std::string const& type)
{
    std::vector<ordered_json> entries;
    for (auto const& [id, entry] : report.items()) {
        if (entry.value("type", "") == type)
            entries.push_back(entry);
    }
    return entries;
}

// Connection pc_id offers a data channel to the independent peer, and the two
// exchange a message on it. The peer answers with its candidates unless they
// are held back, when the service only meets its address as a peer-reflexive
// one.
void connect_with(ServiceWithBrowser& session, std::uint64_t pc_id, StackPeerProcess& peer, bool peer_candidates_sent)
{
    std::uint64_t const channel_id = 10 * pc_id;
    ASSERT_TRUE(session.browser.post(Requests::CreateDataChannel{pc_id, channel_id, "chat", true, {}, {}, "", false, {}}));
    // A data channel's offer has one section, which ends the text.
    auto answer = the_peers_answer(session, peer, pc_id);
    ASSERT_FALSE(answer.empty());
    if (!peer_candidates_sent)
        answer = std::regex_replace(answer, std::regex{"a=candidate:[^\r\n]*\r\n"}, "");
    session.apply<Client::SetRemoteDescriptionResult>(Requests::SetRemoteDescription{pc_id, session.next_request_id(), "answer", ak::String{answer}});
    ASSERT_TRUE(session.try_await_recorded<Client::DataChannelOpen>([&](auto const& open) { return open.channel_id == channel_id; }));
    ASSERT_TRUE(session.browser.post(Requests::DataChannelSendText{channel_id, "ping"}));
    auto const echo = session.try_await_recorded<Client::DataChannelTextMessage>([&](auto const& message) { return message.channel_id == channel_id; });
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(std::string{echo->text}, "ping");
}

}

// Each request is answered on its own; an unknown or closed connection
// answers why, a fresh one its own entry.
TEST(TessalineStats, EachRequestIsAnsweredWithItsOwnReport)
{
    ServiceWithBrowser session;
    ASSERT_TRUE(session.browser.post(Requests::GetStats{99, 7}));
    auto const unknown = session.next<Client::StatsReport>();
    EXPECT_EQ(unknown.pc_id, 99u);
    EXPECT_EQ(unknown.request_id, 7u);
    EXPECT_EQ(std::string{unknown.json}, "");
    EXPECT_EQ(std::string{unknown.error}, "Unknown peer connection");

    ASSERT_EQ(session.create(1), "");
    ASSERT_TRUE(session.browser.post(Requests::GetStats{1, 1}));
    ASSERT_TRUE(session.browser.post(Requests::GetStats{1, 2}));
    for (std::uint64_t request_id : {1, 2}) {
        auto const report = session.next<Client::StatsReport>();
        EXPECT_EQ(report.pc_id, 1u);
        EXPECT_EQ(report.request_id, request_id);
        auto const connections = entries_of_type(parsed_report(report), "peer-connection");
        ASSERT_EQ(connections.size(), 1u) << std::string{report.json};
        EXPECT_TRUE(connections.front()["id"].get<std::string>().starts_with("PeerConnection-")) << connections.front();
    }

    ASSERT_TRUE(session.browser.post(Requests::ClosePeerConnection{1}));
    ASSERT_TRUE(session.browser.post(Requests::GetStats{1, 3}));
    auto const closed = session.next<Client::StatsReport>();
    EXPECT_EQ(closed.request_id, 3u);
    EXPECT_EQ(std::string{closed.error}, "Unknown peer connection");
    session.end();
    EXPECT_EQ(session.count_in_log("handler error"), 0u) << session.service.standard_error();
}

// After a real exchange the selected pair's candidates carry their address
// as "address"; the channel's traffic is counted.
TEST(TessalineStats, ReportAfterAnExchangeWithTheIndependentPeer)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    ServiceWithBrowser session;
    ASSERT_EQ(session.create(1), "");
    connect_with(session, 1, peer, true);
    auto const report = session.stats_report(1);
    EXPECT_EQ(report.pc_id, 1u);
    auto const parsed = parsed_report(report);

    auto const local = entries_of_type(parsed, "local-candidate");
    auto const remote = entries_of_type(parsed, "remote-candidate");
    ASSERT_EQ(local.size(), 1u) << std::string{report.json};
    ASSERT_EQ(remote.size(), 1u) << std::string{report.json};
    EXPECT_TRUE(local.front().value("address", "").starts_with("10.200.0.")) << local.front();
    for (auto const& candidate : {local.front(), remote.front()}) {
        EXPECT_FALSE(candidate.contains("ip")) << candidate;
        ASSERT_TRUE(candidate.contains("address")) << candidate;
        // Only the peer may tell a peer-reflexive address.
        if (candidate["candidateType"] == "prflx") {
            EXPECT_TRUE(candidate["address"].is_null()) << candidate;
        } else {
            EXPECT_TRUE(candidate["address"].get<std::string>().starts_with("10.200.0.")) << candidate;
        }
    }
    auto const pairs = entries_of_type(parsed, "candidate-pair");
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs.front()["state"], "succeeded");
    EXPECT_EQ(pairs.front()["localCandidateId"], local.front()["id"]);
    auto const channels = entries_of_type(parsed, "data-channel");
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels.front()["label"], "chat");
    EXPECT_EQ(channels.front()["messagesSent"], 1);
    EXPECT_EQ(channels.front()["messagesReceived"], 1);
    EXPECT_EQ(entries_of_type(parsed, "peer-connection").front()["dataChannelsOpened"], 1);
    session.end();
    EXPECT_EQ(session.count_in_log("handler error"), 0u) << session.service.standard_error();
}

// A page that hides its host addresses finds none of them in its
// statistics, and a peer-reflexive remote's address is not shown either.
TEST(TessalineStats, HiddenHostAddressesStayOutOfTheReport)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    ServiceWithBrowser session;
    auto obfuscated = configuration();
    obfuscated.replace(obfuscated.find("\"exposed\""), 9, "\"obfuscated\"");
    ASSERT_EQ(session.create(2, obfuscated), "");
    connect_with(session, 2, peer, false);
    auto const candidate_lines = session.candidate_lines(2);
    EXPECT_EQ(candidate_lines.find("10.200.0."), std::string::npos) << candidate_lines;
    auto const report = session.stats_report(2);
    auto const text = std::string{report.json};
    auto const parsed = parsed_report(report);
    EXPECT_EQ(text.find("10.200.0."), std::string::npos) << text;
    auto const local = entries_of_type(parsed, "local-candidate");
    auto const remote = entries_of_type(parsed, "remote-candidate");
    ASSERT_EQ(local.size(), 1u) << text;
    ASSERT_EQ(remote.size(), 1u) << text;
    EXPECT_TRUE(local.front().value("address", "").ends_with(".local")) << local.front();
    EXPECT_EQ(remote.front()["candidateType"], "prflx");
    EXPECT_TRUE(remote.front()["address"].is_null()) << remote.front();
}
