#include "../LibWebRTC/ServiceTestHelpers.h"
#include "IndependentPeer.h"
#include "SocketValve.h"
#include <gtest/gtest.h>

using namespace TessalineTest;

namespace {

constexpr std::uint64_t first_remote = std::uint64_t{1} << 32;
constexpr std::size_t chunk = 65536;

ak::Vector<wire::Byte> bytes(std::size_t size, std::size_t fill) { return ak::Vector<wire::Byte>(size, static_cast<wire::Byte>(fill)); }

Requests::CreateDataChannel create_channel(std::uint64_t pc_id, std::uint64_t channel_id, char const* label, std::optional<std::uint16_t> negotiated_id = {})
{
    return Requests::CreateDataChannel{pc_id, channel_id, label, true, {}, {}, "", negotiated_id.has_value(), negotiated_id};
}

std::function<bool(Client::DataChannelOpen const&)> open_on(std::uint64_t channel_id)
{
    return [channel_id](auto const& open) { return open.channel_id == channel_id; };
}

std::function<bool(Client::DataChannelClosed const&)> closed_on(std::uint64_t channel_id)
{
    return [channel_id](auto const& closed) { return closed.channel_id == channel_id; };
}

std::function<bool(Client::DataChannelError const&)> error_on(std::uint64_t channel_id)
{
    return [channel_id](auto const& error) { return error.channel_id == channel_id; };
}

std::function<bool(Client::DataChannelTextMessage const&)> text_on(std::uint64_t channel_id, std::string const& text)
{
    return [channel_id, text](auto const& message) { return message.channel_id == channel_id && text_of(message.text) == text; };
}

// Connection 1 of the service answers the independent peer's offer, which
// carries the peer's channels with these labels; the service's candidates go
// to the peer with the answer. Returns once the peer is connected and every
// one of its channels announced and open on both sides.
void connect_to_peer(ServiceWithBrowser& session, StackPeerProcess& peer, std::vector<std::string> const& labels)
{
    std::vector<nlohmann::json> channels;
    for (auto const& label : labels)
        channels.push_back({{"cmd", "channel"}, {"label", label}});
    ASSERT_FALSE(answer_the_peers_offer(session, peer, 1, channels).empty());
    ASSERT_TRUE(peer_connected(peer)) << session.service.standard_error();
    // An echo shows the channel open at the peer as well.
    for (auto const& label : labels) {
        auto const channel_id = session.await_recorded<Client::RemoteDataChannel>([&](auto const& remote) { return text_of(remote.label) == label; }).channel_id;
        ASSERT_TRUE(session.browser.post(Requests::DataChannelSendText{channel_id, ak::String{"open " + label}}));
        session.await_recorded(text_on(channel_id, "open " + label));
    }
}

// The page's channel on connection 1, open at the independent peer too.
void open_to_peer(ServiceWithBrowser& session, StackPeerProcess& peer, std::uint64_t channel_id, char const* label)
{
    ASSERT_TRUE(session.browser.post(create_channel(1, channel_id, label)));
    session.await_recorded(open_on(channel_id));
    ASSERT_TRUE(peer.wait_for([&](auto const& event) { return event["event"] == "datachannel" && event["label"] == label; }));
}

void stop_reading(StackPeerProcess& peer)
{
    peer.send({{"cmd", "stop_reading"}});
    ASSERT_TRUE(peer.wait_for_event("reading_stopped"));
}

}

// Two connections of one service: a page's channel is announced to the other
// connection under the service's own ids, a negotiated one on both sides is
// not announced at all, and a close reaches both sides.
TEST(TessalineDataChannels, ChannelsBetweenTwoConnectionsOfOneService)
{
    ServiceWithBrowser session;
    ASSERT_EQ(session.create(1), "");
    ASSERT_EQ(session.create(2), "");
    ASSERT_TRUE(session.browser.post(create_channel(1, 10, "chat")));
    session.await_recorded<Client::NegotiationNeeded>([](auto const& needed) { return needed.pc_id == 1; });
    session.connect_through_browser(1, 2);
    session.await_recorded(open_on(10));
    auto const remote = session.await_recorded<Client::RemoteDataChannel>([](auto const& each) { return each.pc_id == 2; });
    EXPECT_EQ(remote.channel_id, first_remote);
    EXPECT_EQ(text_of(remote.label), "chat");
    EXPECT_TRUE(remote.ordered);
    EXPECT_TRUE(remote.id.has_value());
    ASSERT_TRUE(session.browser.post(Requests::DataChannelSendText{10, "hello"}));
    session.await_recorded(text_on(first_remote, "hello"));

    ASSERT_TRUE(session.browser.post(create_channel(1, 11, "second")));
    EXPECT_EQ(session.await_recorded<Client::RemoteDataChannel>([](auto const& each) { return text_of(each.label) == "second"; }).channel_id, first_remote + 1);

    ASSERT_TRUE(session.browser.post(create_channel(1, 20, "negotiated", 5)));
    ASSERT_TRUE(session.browser.post(create_channel(2, 21, "negotiated", 5)));
    session.await_recorded(open_on(20));
    session.await_recorded(open_on(21));
    ASSERT_TRUE(session.browser.post(Requests::DataChannelSendText{21, "over five"}));
    session.await_recorded(text_on(20, "over five"));
    session.sync_record();
    EXPECT_EQ(session.recorded<Client::RemoteDataChannel>().size(), 2u);

    ASSERT_TRUE(session.browser.post(Requests::DataChannelClose{10}));
    session.await_recorded(closed_on(10));
    session.await_recorded(closed_on(first_remote));
    EXPECT_EQ(session.count_in_log("handler error"), 0u) << session.service.standard_error();
}

// With the independent peer as the remote: a page's channel carries 1 MiB in
// 64 KiB messages there and back in order; a message above the peer's
// max-message-size is refused with the stack's reason and the channel goes
// on; a channel closed and at once created again under its id works; a close
// reaches the peer.
TEST(TessalineDataChannels, ChannelsWithTheIndependentPeer)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    ServiceWithBrowser session;
    connect_to_peer(session, peer, {"seed"});
    open_to_peer(session, peer, 10, "chat");

    for (std::size_t index = 0; index < 16; ++index)
        ASSERT_TRUE(session.browser.post(Requests::DataChannelSendBinary{10, bytes(chunk, index)}));
    session.await_recorded<Client::DataChannelBinaryMessage>([&](auto const& message) { return message.data == bytes(chunk, 15); });
    auto const echoes = session.recorded<Client::DataChannelBinaryMessage>();
    ASSERT_EQ(echoes.size(), 16u);
    for (std::size_t index = 0; index < echoes.size(); ++index) {
        EXPECT_EQ(echoes[index].channel_id, 10u);
        EXPECT_TRUE(echoes[index].data == bytes(chunk, index)) << index;
    }

    ASSERT_TRUE(session.browser.post(Requests::DataChannelSendBinary{10, bytes(70000, 1)}));
    auto const refused = session.await_recorded(error_on(10));
    EXPECT_EQ(text_of(refused.message), "the message of 70000 bytes is larger than the peer's max-message-size of 65536 bytes");
    ASSERT_TRUE(session.browser.post(Requests::DataChannelSendText{10, "after the refusal"}));
    session.await_recorded(text_on(10, "after the refusal"));

    // The old channel 5 closes while the new one opens; the old one's close
    // must not take the new one with it.
    open_to_peer(session, peer, 5, "old five");
    ASSERT_TRUE(session.browser.post(Requests::DataChannelClose{5}));
    ASSERT_TRUE(session.browser.post(create_channel(1, 5, "new five")));
    session.await_recorded(closed_on(5));
    session.await_recorded<Client::DataChannelOpen>([&](auto const&) { return session.recorded(open_on(5)).size() == 2; });
    ASSERT_TRUE(peer_closed(peer, "old five"));
    for (auto const* text : {"first on the new five", "second on the new five"}) {
        ASSERT_TRUE(session.browser.post(Requests::DataChannelSendText{5, text}));
        session.await_recorded(text_on(5, text));
    }

    ASSERT_TRUE(session.browser.post(Requests::DataChannelClose{10}));
    session.await_recorded(closed_on(10));
    EXPECT_TRUE(peer_closed(peer, "chat"));
    session.sync_record();
    EXPECT_EQ(session.recorded(error_on(10)).size(), 1u);
    EXPECT_EQ(session.count_in_log("handler error"), 0u) << session.service.standard_error();
}

// At 1024 registered channels a page's channel is refused: an error, then
// its close. (The remote side of the limit is checked with the remote
// channels.)
TEST(TessalineDataChannels, TheChannelLimitRefusesWithAnErrorThenAClose)
{
    ServiceWithBrowser session;
    ASSERT_EQ(session.create(1), "");
    for (std::uint64_t channel_id = 1000; channel_id < 1000 + 1024; ++channel_id)
        ASSERT_TRUE(session.browser.post(create_channel(1, channel_id, "filler")));
    ASSERT_TRUE(session.browser.post(create_channel(1, 9999, "one too many")));
    session.sync_record();
    EXPECT_TRUE(session.recorded<Client::DataChannelError>([](auto const& error) { return error.channel_id != 9999; }).empty());
    auto const error_at = session.await_in_record([](auto const& message) {
        auto const* error = as<Client::DataChannelError>(message);
        return error && error->channel_id == 9999 && text_of(error->message) == "Too many data channels";
    });
    auto const closed_at = session.await_in_record([](auto const& message) {
        auto const* closed = as<Client::DataChannelClosed>(message);
        return closed && closed->channel_id == 9999;
    });
    ASSERT_TRUE(error_at && closed_at);
    EXPECT_LT(*error_at, *closed_at);
}

// The remote peer stops reading: once a channel's unsent data would pass
// 16 MiB the page is told, the channel is closed, and later sends on its id do
// nothing.
TEST(TessalineDataChannels, ARemotePeerThatDoesNotReadClosesTheChannel)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    ServiceWithBrowser session;
    connect_to_peer(session, peer, {"seed"});
    open_to_peer(session, peer, 10, "chat");
    stop_reading(peer);
    // Beyond the peer's window and the transport's own buffer, 16 MiB and more
    // wait in the channel.
    for (std::size_t index = 0; index < 800; ++index)
        ASSERT_TRUE(session.browser.post(Requests::DataChannelSendBinary{10, bytes(chunk, index)}));
    auto const refused = session.await_recorded(error_on(10));
    EXPECT_EQ(text_of(refused.message), "Too much data is waiting to be sent");
    for (std::size_t index = 0; index < 3; ++index)
        ASSERT_TRUE(session.browser.post(Requests::DataChannelSendBinary{10, bytes(10, index)}));
    session.sync_record();
    EXPECT_EQ(session.recorded(error_on(10)).size(), 1u);
    EXPECT_EQ(session.count_in_log("closing data channel 10: Too much data is waiting to be sent"), 1u) << session.service.standard_error();
    EXPECT_EQ(session.count_in_log("data_channel_send_binary"), 0u) << session.service.standard_error();
}

// 16 MiB per channel must not admit 16 GiB over 1024 channels: past 256 MiB
// waiting in the whole service, a send on a channel far below its own limit
// is refused like one over it.
TEST(TessalineDataChannels, TheServiceWideBudgetOfWaitingData)
{
    constexpr std::uint64_t first_channel = 100;
    constexpr std::uint64_t channel_count = 20;
    // 15 MiB each: no channel ever comes near its own 16 MiB.
    constexpr std::size_t chunks_per_channel = 240;
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    ServiceWithBrowser session;
    connect_to_peer(session, peer, {"seed"});
    for (auto channel_id = first_channel; channel_id < first_channel + channel_count; ++channel_id)
        open_to_peer(session, peer, channel_id, ("budget " + std::to_string(channel_id)).c_str());
    stop_reading(peer);
    for (auto channel_id = first_channel; channel_id < first_channel + channel_count; ++channel_id) {
        for (std::size_t index = 0; index < chunks_per_channel; ++index)
            ASSERT_TRUE(session.browser.post(Requests::DataChannelSendBinary{channel_id, bytes(chunk, index)}));
    }
    session.sync_record();
    auto const refusals = session.recorded<Client::DataChannelError>();
    ASSERT_FALSE(refusals.empty()) << session.service.standard_error();
    for (auto const& refusal : refusals) {
        EXPECT_EQ(text_of(refusal.message), "Too much data is waiting to be sent");
        // Sixteen channels hold at most 240 MiB together.
        EXPECT_GE(refusal.channel_id, first_channel + 16);
    }
    // A later send on a refused channel does nothing.
    ASSERT_TRUE(session.browser.post(Requests::DataChannelSendBinary{refusals.front().channel_id, bytes(10, 0)}));
    session.sync_record();
    EXPECT_EQ(session.recorded(error_on(refusals.front().channel_id)).size(), 1u);
    EXPECT_EQ(session.count_in_log("data_channel_send_binary"), 0u) << session.service.standard_error();
}

// The browser stops reading its socket while the peer sends on two channels:
// past 2048 messages waiting for the browser, each channel is closed with one
// error, which comes after everything that waited.
TEST(TessalineDataChannels, ABrowserThatDoesNotReadClosesTheChannels)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    std::optional<SocketValve> valve;
    ServiceWithBrowser session{{{"TARNWICK_WEBRTC_LOG", "debug"}}, [&](int socket) { return valve.emplace(socket).release_browser_socket(); }};
    connect_to_peer(session, peer, {"first", "second"});
    auto const first = session.await_recorded<Client::RemoteDataChannel>([](auto const& remote) { return text_of(remote.label) == "first"; }).channel_id;
    auto const second = session.await_recorded<Client::RemoteDataChannel>([](auto const& remote) { return text_of(remote.label) == "second"; }).channel_id;
    constexpr int sent_on_each = 3000;
    valve->close();
    for (auto const* label : {"first", "second"})
        peer.send({{"cmd", "send"}, {"label", label}, {"count", sent_on_each}, {"size", 1024}});
    // The browser hears nothing meanwhile; the service's log tells when both
    // channels have been closed.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (session.count_in_log("closing data channel ") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    valve->open();
    // (Each close completes once the peer has answered it, which a flooded
    // peer may be slow to do; the error is what the page must hear.)
    for (auto const channel_id : {first, second}) {
        auto const error = session.await_recorded(error_on(channel_id));
        EXPECT_EQ(text_of(error.message), "The page isn't keeping up with incoming messages");
    }
    session.sync_record();
    auto const delivered = session.recorded<Client::DataChannelBinaryMessage>().size();
    EXPECT_GT(delivered, 2048u);
    EXPECT_LT(delivered, 2u * sent_on_each);
    for (auto const channel_id : {first, second}) {
        EXPECT_EQ(session.recorded(error_on(channel_id)).size(), 1u);
        // Nothing of the channel is forwarded after its error.
        bool erred = false;
        for (auto const& each : session.record) {
            if (auto const* error = as<Client::DataChannelError>(each.message); error && error->channel_id == channel_id)
                erred = true;
            if (auto const* message = as<Client::DataChannelBinaryMessage>(each.message); message && message->channel_id == channel_id) {
                EXPECT_FALSE(erred);
            }
        }
    }
    EXPECT_EQ(session.count_in_log("closing data channel "), 2u) << session.service.standard_error();
}
