#include "IndependentPeer.h"
#include <gtest/gtest.h>

using namespace TessalineTest;

namespace {

// The service numbers the channels a remote peer opens from 2^32 up.
constexpr std::uint64_t first_remote_channel = std::uint64_t{1} << 32;
constexpr std::uint64_t pc_id = 1;

// The independent peer offers with a channel "chat" that echoes; the real
// program answers.
class RemoteChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(answer_the_peers_offer(session, peer, pc_id, {{{"cmd", "channel"}, {"label", "chat"}}}).empty());
        ASSERT_TRUE(peer_connected(peer));
        auto const chat = session.try_await_recorded<Client::RemoteDataChannel>([](auto const&) { return true; });
        ASSERT_TRUE(chat);
        EXPECT_EQ(text_of(chat->label), "chat");
        EXPECT_EQ(chat->channel_id, first_remote_channel);
    }

    // The peer opens a channel that sends at once: it is announced with the
    // expected id, then its messages come, all of them, in order.
    void open_and_send(std::string const& label, int count, std::uint64_t expected_channel_id, bool answer_at_once)
    {
        auto const from = session.record.size();
        peer.send({{"cmd", "open_and_send"}, {"label", label}, {"count", count}});
        auto const announced = session.try_await_recorded<Client::RemoteDataChannel>([&](auto const& remote) { return text_of(remote.label) == label; }, from);
        ASSERT_TRUE(announced) << label;
        auto const channel_id = announced->channel_id;
        EXPECT_EQ(channel_id, expected_channel_id) << label;
        if (answer_at_once) {
            ASSERT_TRUE(session.browser.post(Requests::DataChannelSendText{channel_id, ak::String{"answer to " + label}}));
        }
        // No text came before the announcement, the last message read.
        EXPECT_TRUE(session.recorded_since<Client::DataChannelTextMessage>(from).empty()) << label;

        int arrived = 0;
        session.await_recorded<Client::DataChannelTextMessage>([&](auto const& text) { return text.channel_id == channel_id && ++arrived == count; }, from);
        auto const texts = session.recorded_since<Client::DataChannelTextMessage>(from, [&](auto const& text) { return text.channel_id == channel_id; });
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(count)) << label;
        for (std::size_t index = 0; index < texts.size(); ++index)
            ASSERT_EQ(text_of(texts[index].text), std::to_string(index)) << label;
        EXPECT_TRUE(session.recorded_since<Client::DataChannelError>(from, [&](auto const& error) { return error.channel_id == channel_id; }).empty()) << label;
        EXPECT_TRUE(session.recorded_since<Client::DataChannelClosed>(from, [&](auto const& closed) { return closed.channel_id == channel_id; }).empty()) << label;

        if (!answer_at_once)
            return;
        auto const reply = peer.wait_for([&](nlohmann::json const& event) { return event["event"] == "channel_message" && event["label"] == label; });
        ASSERT_TRUE(reply) << label;
        EXPECT_EQ((*reply)["data"], "answer to " + label);
    }

    StackPeerProcess peer{STACK_PEER_SCRIPT};
    ServiceWithBrowser session;
};

}

// A remote peer that sends the moment its channel opens loses nothing: the
// channel is announced first, every message follows in order, and the
// page's answer to the announcement reaches the peer.
TEST_F(RemoteChannels, MessagesSentOnOpenAndAnAnswerAtOnceAllArrive)
{
    for (std::uint64_t round = 0; round < 50; ++round)
        ASSERT_NO_FATAL_FAILURE(open_and_send("burst" + std::to_string(round), 100, first_remote_channel + 1 + round, true));
    EXPECT_EQ(session.count_in_log("refusing a data channel"), 0u) << session.service.standard_error();
}

// With 1024 channels registered a remote channel is closed and the page
// hears nothing of it; one channel fewer admits the next one, which takes
// the next id.
TEST_F(RemoteChannels, AtTheChannelLimitARemoteChannelIsClosedUnannounced)
{
    // The first channel is "chat"; the others wait on a connection never
    // negotiated.
    constexpr std::uint64_t other_pc_id = 2;
    ASSERT_EQ(session.create(other_pc_id), "");
    for (std::uint64_t channel_id = 1; channel_id < 1024; ++channel_id)
        ASSERT_TRUE(session.browser.post(Requests::CreateDataChannel{other_pc_id, channel_id, "filler", true, {}, {}, "", false, {}}));
    ASSERT_TRUE(session.browser.post(Requests::CreateDataChannel{other_pc_id, 9999, "one too many", true, {}, {}, "", false, {}}));
    auto const refusal = session.try_await_recorded<Client::DataChannelError>([](auto const& error) { return error.channel_id == 9999; });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(text_of(refusal->message), "Too many data channels");

    auto const from = session.record.size();
    peer.send({{"cmd", "open_and_send"}, {"label", "refused"}, {"count", 5}});
    EXPECT_TRUE(peer_closed(peer, "refused"));
    session.sync_record();
    EXPECT_TRUE(session.recorded_since<Client::RemoteDataChannel>(from).empty());
    EXPECT_TRUE(session.recorded_since<Client::DataChannelTextMessage>(from).empty());
    EXPECT_EQ(session.count_in_log("refusing a data channel from the remote peer: too many data channels"), 1u) << session.service.standard_error();

    ASSERT_TRUE(session.browser.post(Requests::DataChannelClose{1}));
    session.sync_record();
    ASSERT_NO_FATAL_FAILURE(open_and_send("admitted", 5, first_remote_channel + 1, false));
}

// A TCP candidate, as browsers send them, is taken and changes nothing; a
// malformed one is refused with its reason.
TEST_F(RemoteChannels, TcpCandidatesAreIgnoredAndMalformedOnesRefused)
{
    struct Case {
        char const* candidate;
        bool success;
    };
    std::uint64_t request_id = 100;
    auto const from = session.record.size();
    for (auto const& [candidate, success] : {Case{"candidate:1 1 tcp 1518280447 192.0.2.1 9 typ host tcptype active", true}, Case{"candidate:garbage", false}}) {
        ASSERT_TRUE(session.browser.post(Requests::AddIceCandidate{pc_id, ++request_id, ak::String{candidate}, ak::String{"0"}, 0u, {}}));
        auto const found = session.try_await_recorded<Client::AddIceCandidateResult>([&](auto const& each) { return each.request_id == request_id; }, from);
        ASSERT_TRUE(found) << candidate;
        auto const& result = *found;
        EXPECT_EQ(result.success, success) << candidate;
        EXPECT_EQ(text_of(result.error_name), success ? "" : "OperationError") << candidate;
        EXPECT_EQ(result.error_message.empty(), success) << candidate;
    }
    // Still connected: the peer's channel echoes, and no state changed.
    ASSERT_TRUE(session.browser.post(Requests::DataChannelSendText{first_remote_channel, ak::String{"still connected"}}));
    session.await_recorded<Client::DataChannelTextMessage>([](auto const& text) { return text.channel_id == first_remote_channel && text_of(text.text) == "still connected"; }, from);
    EXPECT_TRUE(session.recorded_since<Client::PeerConnectionStateChanged>(from, [](auto const& changed) { return text_of(changed.state) != "Connected"; }).empty());
    session.end();
    EXPECT_EQ(session.count_in_log("ignoring a remote ICE candidate over tcp: only UDP is used"), 1u) << session.service.standard_error();
}
