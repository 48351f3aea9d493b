#include "../LibWebRTC/StackPeerProcess.h"
#include "ServiceWithBrowser.h"
#include <gtest/gtest.h>

using namespace TessalineTest;

namespace {

// The service numbers the channels a remote peer opens from 2^32 up.
constexpr std::uint64_t first_remote_channel = std::uint64_t{1} << 32;
constexpr std::uint64_t pc_id = 1;

// A notification, or with Channel = WebRTC::Request the response of a
// synchronous request.
template<typename Message, typename Channel = WebRTC::ClientMessage>
Message const* as(BrowserMessage const& message)
{
    auto const* channel = std::get_if<Channel>(&message);
    return channel ? std::get_if<Message>(channel) : nullptr;
}

// The message a wait ended on, when it is of this kind.
template<typename Message, typename Channel = WebRTC::ClientMessage>
Message const* last_of(std::vector<BrowserMessage> const& messages)
{
    return messages.empty() ? nullptr : as<Message, Channel>(messages.back());
}

template<typename Notification, typename Condition>
std::vector<Notification> all_of_kind(std::vector<BrowserMessage> const& messages, Condition condition)
{
    std::vector<Notification> found;
    for (auto const& message : messages) {
        if (auto const* notification = as<Notification>(message); notification && condition(*notification))
            found.push_back(*notification);
    }
    return found;
}

// The independent peer offers with a channel "chat" that echoes; the real
// program answers.
class RemoteChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer.send({{"cmd", "channel"}, {"label", "chat"}});
        peer.send({{"cmd", "offer"}});
        auto const offer = peer.wait_for_event("description");
        ASSERT_TRUE(offer);
        ASSERT_EQ(session.create(pc_id), "");
        auto const answer = session.answer_with_candidates(pc_id, (*offer)["sdp"].get<std::string>());
        ASSERT_FALSE(answer.empty());
        peer.send({{"cmd", "remote"}, {"type", "answer"}, {"sdp", answer}});
        ASSERT_TRUE(peer.wait_for([](nlohmann::json const& event) { return event["event"] == "connection" && event["state"] == "connected"; }));
        auto const announced = session.messages_through([](BrowserMessage const& message) { return as<Client::RemoteDataChannel>(message) != nullptr; });
        auto const* chat = last_of<Client::RemoteDataChannel>(announced);
        ASSERT_TRUE(chat);
        EXPECT_EQ(text_of(chat->label), "chat");
        EXPECT_EQ(chat->channel_id, first_remote_channel);
    }

    // Every request sent so far has been handled, and every notification
    // sent before its answer has come.
    std::vector<BrowserMessage> sync()
    {
        EXPECT_TRUE(session.browser.post(Requests::InitTransport{0}));
        return session.messages_through([](BrowserMessage const& message) { return as<Requests::InitTransportResponse, WebRTC::Request>(message) != nullptr; });
    }

    // The peer opens a channel that sends at once: it is announced with the
    // expected id, then its messages come, all of them, in order.
    void open_and_send(std::string const& label, int count, std::uint64_t expected_channel_id, bool answer_at_once)
    {
        peer.send({{"cmd", "open_and_send"}, {"label", label}, {"count", count}});
        auto const before = session.messages_through([&](BrowserMessage const& message) {
            auto const* remote = as<Client::RemoteDataChannel>(message);
            return remote && text_of(remote->label) == label;
        });
        auto const* announced = last_of<Client::RemoteDataChannel>(before);
        ASSERT_TRUE(announced) << label;
        auto const channel_id = announced->channel_id;
        EXPECT_EQ(channel_id, expected_channel_id) << label;
        if (answer_at_once) {
            ASSERT_TRUE(session.browser.post(Requests::DataChannelSendText{channel_id, ak::String{"answer to " + label}}));
        }
        EXPECT_TRUE(all_of_kind<Client::DataChannelTextMessage>(before, [](auto const&) { return true; }).empty()) << label;

        int arrived = 0;
        auto const after = session.messages_through([&](BrowserMessage const& message) {
            auto const* text = as<Client::DataChannelTextMessage>(message);
            return text && text->channel_id == channel_id && ++arrived == count;
        });
        auto const texts = all_of_kind<Client::DataChannelTextMessage>(after, [&](auto const& text) { return text.channel_id == channel_id; });
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(count)) << label;
        for (std::size_t index = 0; index < texts.size(); ++index)
            ASSERT_EQ(text_of(texts[index].text), std::to_string(index)) << label;
        EXPECT_TRUE(all_of_kind<Client::DataChannelError>(after, [&](auto const& error) { return error.channel_id == channel_id; }).empty()) << label;
        EXPECT_TRUE(all_of_kind<Client::DataChannelClosed>(after, [&](auto const& closed) { return closed.channel_id == channel_id; }).empty()) << label;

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
    ASSERT_TRUE(session.browser.post(Requests::CreatePeerConnection{other_pc_id, ak::String{configuration()}}));
    auto const created = session.messages_through([](BrowserMessage const& message) { return as<Requests::CreatePeerConnectionResponse, WebRTC::Request>(message) != nullptr; });
    auto const* response = last_of<Requests::CreatePeerConnectionResponse, WebRTC::Request>(created);
    ASSERT_TRUE(response);
    ASSERT_EQ(text_of(response->error), "");
    for (std::uint64_t channel_id = 1; channel_id < 1024; ++channel_id)
        ASSERT_TRUE(session.browser.post(Requests::CreateDataChannel{other_pc_id, channel_id, "filler", true, {}, {}, "", false, {}}));
    ASSERT_TRUE(session.browser.post(Requests::CreateDataChannel{other_pc_id, 9999, "one too many", true, {}, {}, "", false, {}}));
    auto const full = session.messages_through([](BrowserMessage const& message) {
        auto const* error = as<Client::DataChannelError>(message);
        return error && error->channel_id == 9999;
    });
    auto const* refusal = last_of<Client::DataChannelError>(full);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(text_of(refusal->message), "Too many data channels");

    peer.send({{"cmd", "open_and_send"}, {"label", "refused"}, {"count", 5}});
    EXPECT_TRUE(peer.wait_for([](nlohmann::json const& event) { return event["event"] == "close" && event["label"] == "refused"; }));
    auto const heard = sync();
    EXPECT_TRUE(all_of_kind<Client::RemoteDataChannel>(heard, [](auto const&) { return true; }).empty());
    EXPECT_TRUE(all_of_kind<Client::DataChannelTextMessage>(heard, [](auto const&) { return true; }).empty());
    EXPECT_EQ(session.count_in_log("refusing a data channel from the remote peer: too many data channels"), 1u) << session.service.standard_error();

    ASSERT_TRUE(session.browser.post(Requests::DataChannelClose{1}));
    sync();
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
    std::vector<BrowserMessage> since;
    for (auto const& [candidate, success] : {Case{"candidate:1 1 tcp 1518280447 192.0.2.1 9 typ host tcptype active", true}, Case{"candidate:garbage", false}}) {
        ASSERT_TRUE(session.browser.post(Requests::AddIceCandidate{pc_id, ++request_id, ak::String{candidate}, ak::String{"0"}, 0u, {}}));
        auto const answered = session.messages_through([&](BrowserMessage const& message) {
            auto const* result = as<Client::AddIceCandidateResult>(message);
            return result && result->request_id == request_id;
        });
        since.insert(since.end(), answered.begin(), answered.end());
        auto const* found = last_of<Client::AddIceCandidateResult>(answered);
        ASSERT_TRUE(found) << candidate;
        auto const& result = *found;
        EXPECT_EQ(result.success, success) << candidate;
        EXPECT_EQ(text_of(result.error_name), success ? "" : "OperationError") << candidate;
        EXPECT_EQ(result.error_message.empty(), success) << candidate;
    }
    // Still connected: the peer's channel echoes, and no state changed.
    ASSERT_TRUE(session.browser.post(Requests::DataChannelSendText{first_remote_channel, ak::String{"still connected"}}));
    auto const echoed = session.messages_through([](BrowserMessage const& message) {
        auto const* text = as<Client::DataChannelTextMessage>(message);
        return text && text->channel_id == first_remote_channel && text_of(text->text) == "still connected";
    });
    since.insert(since.end(), echoed.begin(), echoed.end());
    EXPECT_TRUE(all_of_kind<Client::PeerConnectionStateChanged>(since, [](auto const& changed) { return text_of(changed.state) != "Connected"; }).empty());
    session.end();
    EXPECT_EQ(session.count_in_log("ignoring a remote ICE candidate over tcp: only UDP is used"), 1u) << session.service.standard_error();
}
