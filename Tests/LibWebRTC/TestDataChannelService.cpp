#include "BrowserStandIn.h"
#include "ServiceLog.h"
#include "StackTestPeer.h"
#include <LibWebRTC/Service/ConnectionEvents.h>
#include <LibWebRTC/Service/DataChannelRequests.h>
#include <LibWebRTC/Service/IceServerFilter.h>
#include <LibWebRTC/Service/ServiceMain.h>
#include <LibWebRTC/Service/StackCallback.h>
#include <LibWebRTC/Service/TransportPair.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <atomic>
#include <future>
#include <utility>
#include <regex>

using namespace webrtc;
namespace Requests = Messages::PeerConnectionService;
namespace Notifications = Messages::PeerConnectionServiceClient;

namespace {

::testing::Environment* const s_network = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

constexpr std::string_view plain_configuration = R"({"ice_servers":[],"ice_transport_policy":"all","bundle_policy":"balanced","ice_candidate_pool_size":0,"host_candidates":"exposed"})";

// The connections the creation stand-in made, for the test to signal with
// directly through the stack, as the browser's description requests would.
std::mutex s_mutex;
// Filled on the service's side and read by the test's thread, hence the mutex. The map shares
// ownership with the registry, so a test can still use a connection the service has dropped.
std::map<std::uint64_t, std::shared_ptr<stack::PeerConnection>> s_connections;

// First half of a creation: it reserves the id and answers the browser. The stack connection does
// not exist yet when that answer goes out, so the answer alone does not mean connection(pc_id)
// will find it.
asio::awaitable<RegistrationOutcome> register_connection(std::shared_ptr<ServiceState> state, std::uint64_t pc_id, ak::String configuration)
{
    auto filtered = filter_ice_servers(configuration, state->network_disabled);
    {
        // The registry lock ends with this block, before the response is posted.
        auto registry = co_await state->registry.lock();
        registry->insert_peer_connection_id(pc_id);
    }
    auto const answered = sent(PeerConnectionServiceStub::post_create_peer_connection_response(state->client.transport(), ""));
    if (answered.is_error())
        co_return answered.error();
    co_return std::optional<PendingCreation>{PendingCreation{pc_id, filtered.release_value()}};
}

// Second half of a creation: it makes the stack connection, wires its events to the service, and
// publishes it both to the tests and to the registry.
asio::awaitable<Result<void>> create_connection(std::shared_ptr<ServiceState> state, PendingCreation creation)
{
    // One executor serves the connections of all the tests in the program. Being static, it
    // outlives each run, so a late stack callback still has somewhere to go.
    static TestExecutor executor;
    auto created = stack::PeerConnection::create({}, executor.executor());
    if (created.is_error())
        co_return Error{"the stack refused the connection"};
    auto connection = created.release_value();
    // Handlers are set before the connection is published; a test could otherwise start
    // negotiating while its events had no receiver.
    register_event_handlers(state, creation.pc_id, *connection);
    {
        // The block releases this mutex before the co_await below: a std::mutex must not be held
        // across a suspension, since the coroutine may resume on another thread.
        std::scoped_lock lock(s_mutex);
        s_connections[creation.pc_id] = connection;
    }
    auto registry = co_await state->registry.lock();
    registry->insert_peer_connection(creation.pc_id, std::move(connection));
    co_return Result<void>{};
}

// Handed to service_main in place of its own way of creating connections.
PeerConnectionCreation const creation{register_connection, create_connection};

// Returns a shared copy, so the mutex is not held while the caller uses the connection. An unknown
// id makes at() throw; the constructor's sync() comes before the first use.
std::shared_ptr<stack::PeerConnection> connection(std::uint64_t pc_id)
{
    std::scoped_lock lock(s_mutex);
    return s_connections.at(pc_id);
}

// Turns an operation that reports through a callback into a blocking call, and reports a failed
// result as a test failure. Value may be void, in which case there is nothing to return.
template<typename Value>
Value stack_result(std::function<void(std::function<void(stack::Result<Value>)>)> start)
{
    std::promise<stack::Result<Value>> promise;
    auto future = promise.get_future();
    start([&promise](stack::Result<Value> result) { promise.set_value(std::move(result)); });
    // A result later than 20 s is reported, but get() still waits for it, so the function does not
    // return while the callback has yet to use the promise it refers to.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto result = future.get();
    EXPECT_FALSE(result.is_error()) << stack_error_text(result);
    if constexpr (!std::is_void_v<Value>)
        return result.release_value();
}

// Sets a description on one connection and returns after the stack has completed it, so that calls
// made in a row take effect in that order.
void apply(bool local, std::uint64_t pc_id, stack::Description description)
{
    auto const pc = connection(pc_id);
    stack_result<void>([&](auto done) {
        if (local)
            pc->set_local_description(description, std::move(done));
        else
            pc->set_remote_description(description, std::move(done));
    });
}

// The view points into the string given, so it must not outlive it.
std::string_view text_of(ak::String const& text) { return {text.data(), text.size()}; }

// One repeated byte value lets a test recognise a message by its content.
ak::Vector<wire::Byte> bytes(std::size_t size, wire::Byte fill) { return ak::Vector<wire::Byte>(size, fill); }

// The service with two connections, on a runtime of its own; every message
// the browser gets is kept, so a test can wait for one and look back.
struct TwoConnections {
    // Starts the service and creates connections 1 and 2; when it returns, both can be used
    // through connection().
    TwoConnections()
    {
        auto pair = create_transport_pair().release_value();
        browser.emplace(std::move(pair.first));
        // The lambda is mutable because the transport is moved on into service_main, which
        // block_on keeps running on this thread until the service ends.
        service = std::thread([this, transport = std::move(pair.second)]() mutable {
            (void)runtime->block_on(service_main(*runtime, std::move(transport), false, creation));
        });
        for (std::uint64_t pc_id : {1, 2}) {
            // For connection 2 the wait below is already met by the first response, because
            // wait_for searches from the start; the sync() after the loop is what covers both.
            EXPECT_TRUE(browser->post(Requests::CreatePeerConnection{pc_id, ak::String{plain_configuration}}));
            wait_for<WebRTC::Request>([](auto const& message) { return std::holds_alternative<Requests::CreatePeerConnectionResponse>(message); });
        }
        sync();
    }

    // The runtime is stopped but kept: the shutdown may have abandoned
    // completions bound to its contexts.
    ~TwoConnections()
    {
        // Closing the browser's end is what lets service_main finish; without it the join would
        // block. The runtime is shut down only after that thread has left it.
        browser->close();
        service.join();
        runtime->shutdown_timeout(std::chrono::seconds(1));
        (void)runtime.release();
        // Drops the test's own references, so the next run cannot find a connection of this one
        // under the same id.
        std::scoped_lock lock(s_mutex);
        s_connections.clear();
    }

    void post(WebRTC::Request const& request) { EXPECT_TRUE(browser->post(request)); }

    // Every request sent so far has been handled: the answer to this
    // InitTransport, not an earlier one, has come.
    void sync()
    {
        post(Requests::InitTransport{0});
        // The search passes over the answers of earlier calls again, so they are counted: with
        // syncs at 2, the first two answers are skipped and the third is accepted.
        std::size_t answers = 0;
        wait_for<WebRTC::Request>([&](auto const& message) { return std::holds_alternative<Requests::InitTransportResponse>(message) && ++answers == syncs + 1; });
        ++syncs;
    }

    // The first message of the kind, from the start, that the predicate
    // accepts; waits for it if it has not come yet.
    template<typename Kind, typename Predicate>
    Kind wait_for(Predicate predicate, std::chrono::seconds limit = std::chrono::seconds(8))
    {
        // One deadline covers the whole wait, so a stream of other messages cannot extend it.
        auto const deadline = std::chrono::steady_clock::now() + limit;
        // Starting at 0 lets a test wait for something that came during an earlier wait. It also
        // means a predicate must tell a new message from an old one of the same kind.
        for (std::size_t index = 0;; ++index) {
            // New messages are read only once the kept ones are exhausted, and they are appended
            // before being examined, so none is lost to a later wait.
            while (index >= seen.size()) {
                auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                auto message = left.count() > 0 ? browser->next(left) : std::nullopt;
                if (!message) {
                    // Lists what did come as pairs of variant indexes, the outer kind and then the
                    // message within it.
                    std::string kinds;
                    for (auto const& each : seen)
                        kinds += std::to_string(each.index()) + ":" + std::to_string(std::visit([](auto const& inner) { return inner.index(); }, each)) + " ";
                    ADD_FAILURE() << "the awaited message did not come; seen " << kinds;
                    // The failure is recorded but does not stop the test; the caller goes on with
                    // a default value.
                    return Kind{};
                }
                seen.push_back(std::move(*message));
            }
            if (auto const* kind = std::get_if<Kind>(&seen[index]); kind && predicate(*kind))
                return *kind;
        }
    }

    // Waits for one kind of notification among the client messages. The limit and the search from
    // the start are those of wait_for.
    template<typename Notification>
    Notification notification(std::function<bool(Notification const&)> predicate, std::chrono::seconds limit = std::chrono::seconds(8))
    {
        auto const message = wait_for<WebRTC::ClientMessage>([&](auto const& message) {
            auto const* notification = std::get_if<Notification>(&message);
            return notification && predicate(*notification);
        },
            limit);
        auto const* notification = std::get_if<Notification>(&message);
        // After a timeout the message is a default one and may hold another kind; an empty
        // notification is returned then.
        return notification ? *notification : Notification{};
    }

    // The notifications of the kind that have arrived so far.
    template<typename Notification>
    std::vector<Notification> all(std::function<bool(Notification const&)> predicate = [](auto const&) { return true; })
    {
        // Looks only at messages already read and reads none itself. A test that expects nothing
        // more must call sync() first, or messages still under way would be missed.
        std::vector<Notification> found;
        for (auto const& message : seen) {
            auto const* client = std::get_if<WebRTC::ClientMessage>(&message);
            auto const* notification = client ? std::get_if<Notification>(client) : nullptr;
            if (notification && predicate(*notification))
                found.push_back(*notification);
        }
        return found;
    }

    void wait_for_gathering_end(std::uint64_t pc_id)
    {
        // The end of gathering is announced as a candidate notification with the candidate, mid
        // and line index all absent.
        notification<Notifications::IceCandidate>([&](auto const& candidate) { return candidate.pc_id == pc_id && !candidate.candidate && !candidate.sdp_mid && !candidate.sdp_mline_index; });
    }

    void wait_for_state(std::uint64_t pc_id, std::string_view state)
    {
        notification<Notifications::SignalingStateChanged>([&](auto const& change) { return change.pc_id == pc_id && text_of(change.state) == state; });
    }

    // pc 1 offers, once its first channel asks for it, pc 2 answers; each
    // description carries its candidates. The answer given to pc 1 may say
    // another max-message-size.
    void connect(std::optional<std::uint64_t> answer_max_message_size = {})
    {
        // Either a data channel or an added track raises this. The caller must have asked for one
        // of them, or the wait runs out.
        notification<Notifications::NegotiationNeeded>([](auto const& needed) { return needed.pc_id == 1; });
        auto offer = stack_result<stack::Description>([&](auto done) { connection(1)->create_offer({}, std::move(done)); });
        apply(true, 1, offer);
        wait_for_state(1, "HaveLocalOffer");
        wait_for_gathering_end(1);
        // The description is read again after gathering has ended, because the offer made above
        // lacks the candidates found since. No candidates have to be exchanged separately.
        apply(false, 2, *connection(1)->local_description());
        wait_for_state(2, "HaveRemoteOffer");
        auto answer = stack_result<stack::Description>([&](auto done) { connection(2)->create_answer(std::move(done)); });
        apply(true, 2, answer);
        wait_for_gathering_end(2);
        auto final_answer = *connection(2)->local_description();
        // Only the copy given to pc 1 changes, so pc 1 believes in the other limit while pc 2
        // keeps its own description. With 65536, pc 1 may not send a larger message.
        if (answer_max_message_size) {
            auto const replaced = std::regex_replace(std::string{text_of(final_answer.sdp)}, std::regex{"a=max-message-size:[0-9]+"}, "a=max-message-size:" + std::to_string(*answer_max_message_size));
            final_answer.sdp = ak::String{replaced};
        }
        apply(false, 1, final_answer);
        // Both sides are waited for, since one may report the connection before the other.
        for (std::uint64_t pc_id : {1, 2}) {
            wait_for_state(pc_id, "Stable");
            notification<Notifications::PeerConnectionStateChanged>([&](auto const& change) { return change.pc_id == pc_id && text_of(change.state) == "Connected"; });
        }
    }

    // Channel 10 on pc 1 asks for the negotiation, and is open once both
    // connections are.
    void connect_with_channel(char const* label, std::optional<std::uint64_t> answer_max_message_size = {})
    {
        // The channel exists before the offer is made, so the offer includes the data-channel
        // section.
        post(create_channel(1, 10, label));
        sync();
        connect(answer_max_message_size);
        notification<Notifications::DataChannelOpen>([](auto const& open) { return open.channel_id == 10; });
    }

    Requests::CreateDataChannel create_channel(std::uint64_t pc_id, std::uint64_t channel_id, char const* label, std::optional<std::uint16_t> negotiated_id = {})
    {
        // A given negotiated_id sets both the negotiated flag and the id; without one the flag is
        // false and the stack picks the id.
        return Requests::CreateDataChannel{pc_id, channel_id, ak::String{label}, true, {}, {}, ak::String{}, negotiated_id.has_value(), negotiated_id};
    }

    // Finds a message by its channel and size alone, and returns the earliest one, so a test
    // should use a size it has not used on that channel.
    Notifications::DataChannelBinaryMessage binary_on(std::uint64_t channel_id, std::size_t size)
    {
        return notification<Notifications::DataChannelBinaryMessage>([&](auto const& message) { return message.channel_id == channel_id && message.data.size() == size; });
    }

    std::unique_ptr<Runtime> runtime{Runtime::try_create(2).release_value()};
    std::optional<BrowserStandIn> browser;
    std::thread service;
    // Everything read from the service in order of arrival; it only grows during a run, as the
    // waits and all() rely on the full history.
    std::vector<BrowserMessage> seen;
    // Calls of sync() already completed, which is how many answers the next one has to skip.
    std::size_t syncs{0};
};

// Remote channels are numbered from 2^32 = 4294967296, above the small ids the tests choose for
// the page's channels, so the two ranges do not meet.
constexpr std::uint64_t first_remote = std::uint64_t{1} << 32;

}

TEST(DataChannelService, ChannelsOpenCarryMessagesBothWaysAndClose)
{
    TwoConnections run;
    run.connect_with_channel("chat");
    // The channel made on pc 1 shows up on pc 2 under an id the service chose; sends from pc 2
    // must use that id.
    auto const remote = run.notification<Notifications::RemoteDataChannel>([](auto const& channel) { return channel.pc_id == 2; });
    EXPECT_EQ(remote.channel_id, first_remote);
    EXPECT_EQ(text_of(remote.label), "chat");
    EXPECT_TRUE(remote.ordered);
    EXPECT_TRUE(remote.id.has_value());

    // The page answers the announcement at once; 1 MiB goes as 16 messages of
    // 64 KiB and arrives in order.
    run.post(Requests::DataChannelSendText{first_remote, ak::String{"hello"}});
    run.notification<Notifications::DataChannelTextMessage>([](auto const& message) { return message.channel_id == 10 && text_of(message.text) == "hello"; });
    // Each message is filled with its own number, so a swapped or repeated one shows in the
    // comparison below.
    for (wire::Byte index = 0; index < 16; ++index)
        run.post(Requests::DataChannelSendBinary{10, bytes(65536, index)});
    run.binary_on(first_remote, 65536);
    // The predicate ignores the message it is given and counts all those kept, so it is checked
    // again whenever another client message arrives.
    run.wait_for<WebRTC::ClientMessage>([&](auto const&) { return run.all<Notifications::DataChannelBinaryMessage>().size() == 16; });
    auto const chunks = run.all<Notifications::DataChannelBinaryMessage>();
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        EXPECT_EQ(chunks[index].channel_id, first_remote);
        EXPECT_EQ(chunks[index].data, bytes(65536, static_cast<wire::Byte>(index)));
    }

    // The next remote channel takes the next id; negotiated channels are
    // opened on both sides and never announced.
    run.post(run.create_channel(1, 11, "second"));
    EXPECT_EQ(run.notification<Notifications::RemoteDataChannel>([](auto const& channel) { return text_of(channel.label) == "second"; }).channel_id, first_remote + 1);
    // Both sides use stream id 5, which is what joins page channels 20 and 21.
    run.post(run.create_channel(1, 20, "negotiated", 5));
    run.post(run.create_channel(2, 21, "negotiated", 5));
    run.notification<Notifications::DataChannelOpen>([](auto const& open) { return open.channel_id == 20; });
    run.notification<Notifications::DataChannelOpen>([](auto const& open) { return open.channel_id == 21; });
    run.post(Requests::DataChannelSendText{20, ak::String{"over five"}});
    run.notification<Notifications::DataChannelTextMessage>([](auto const& message) { return message.channel_id == 21 && text_of(message.text) == "over five"; });
    // Gives a wrongly sent announcement the chance to be read before the count, which allows just
    // "chat" and "second".
    run.sync();
    EXPECT_EQ(run.all<Notifications::RemoteDataChannel>().size(), 2u);

    // Closing one side closes both.
    run.post(Requests::DataChannelClose{10});
    // The close was asked of channel 10 alone; the second wait shows that it reached the other
    // connection.
    run.notification<Notifications::DataChannelClosed>([](auto const& closed) { return closed.channel_id == 10; });
    run.notification<Notifications::DataChannelClosed>([](auto const& closed) { return closed.channel_id == first_remote; });
}

// The remote peer sends at once on a channel it opens: the stack holds what
// comes before the service's handlers, and nothing arrives before the
// channel's announcement; a page that answers the announcement at once finds
// the channel registered.
TEST(DataChannelService, MessagesSentAtOnceOnARemoteChannelAllArriveAfterItsAnnouncement)
{
    TwoConnections run;
    run.connect_with_channel("first");
    // Repeated rounds on the same connections vary the timing between the channel's opening, its
    // first messages and the page's answer.
    for (int round = 0; round < 50; ++round) {
        auto const label = "burst" + std::to_string(round);
        // Made on the stack directly, so the service does not know this end: its handlers and
        // sends belong to the test.
        auto channel = connection(1)->create_data_channel(label, {});
        ASSERT_FALSE(channel.is_error());
        // The page answers the announcement at once; the channel's opener
        // must receive that answer.
        auto reply = std::make_shared<std::promise<std::string>>();
        stack::DataChannel::Handlers handlers;
        handlers.on_message = [reply, answered = false](std::span<std::uint8_t const> bytes, bool) mutable {
            // A promise can be set only once and a second set_value would throw, so only the first
            // message is taken as the reply.
            if (!std::exchange(answered, true))
                reply->set_value(std::string{reinterpret_cast<char const*>(bytes.data()), bytes.size()});
        };
        channel.value()->set_handlers(std::move(handlers));
        auto reply_text = reply->get_future();
        std::thread sender([channel = channel.value()] {
            int sent = 0;
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (sent < 100 && std::chrono::steady_clock::now() < deadline) {
                // Polls until the channel opens, so the first text leaves as early as it can. The
                // deadline ends the loop if it never does.
                if (channel->ready_state() != stack::DataChannelState::Open)
                    continue;
                auto const text = std::to_string(sent);
                // Only an accepted send advances the number; a refused one is tried again with the
                // same text, so the receiver should see 0 to 99 without gaps.
                if (!channel->send_text(text).is_error())
                    ++sent;
            }
        });
        auto const announced = run.notification<Notifications::RemoteDataChannel>([&](auto const& remote) { return text_of(remote.label) == label; });
        run.post(Requests::DataChannelSendText{announced.channel_id, ak::String{"answer to " + label}});
        // The channel is ordered, so once "99" has arrived the 99 texts before it are in the kept
        // messages too.
        run.notification<Notifications::DataChannelTextMessage>([&](auto const& message) { return message.channel_id == announced.channel_id && text_of(message.text) == "99"; });
        sender.join();
        std::vector<std::string> texts;
        bool announced_first = false;
        // The waits above do not show which message came first, so the kept messages are walked in
        // order: a text met before the announcement fails.
        for (auto const& message : run.seen) {
            auto const* client = std::get_if<WebRTC::ClientMessage>(&message);
            if (!client)
                continue;
            if (auto const* remote = std::get_if<Notifications::RemoteDataChannel>(client); remote && remote->channel_id == announced.channel_id)
                announced_first = true;
            if (auto const* text = std::get_if<Notifications::DataChannelTextMessage>(client); text && text->channel_id == announced.channel_id) {
                EXPECT_TRUE(announced_first);
                texts.emplace_back(text_of(text->text));
            }
        }
        ASSERT_EQ(texts.size(), 100u);
        for (std::size_t index = 0; index < texts.size(); ++index)
            EXPECT_EQ(texts[index], std::to_string(index));
        EXPECT_TRUE(run.all<Notifications::DataChannelError>([&](auto const& error) { return error.channel_id == announced.channel_id; }).empty()) << label;
        // Checked before get(), which would otherwise block for good if no reply came.
        ASSERT_EQ(reply_text.wait_for(std::chrono::seconds(10)), std::future_status::ready) << label;
        EXPECT_EQ(reply_text.get(), "answer to " + label);
    }
}

TEST(DataChannelService, RefusedAndOverLimitSends)
{
    TwoConnections run;
    // The answer tells pc 1 that its peer takes at most 65536 bytes, so the 70000 bytes below are
    // too many while 1000 pass.
    run.connect_with_channel("chat", 65536);
    auto const remote = run.notification<Notifications::RemoteDataChannel>([](auto const&) { return true; });

    // Above the peer's max-message-size the stack refuses: the page is told
    // and the channel stays open.
    run.post(Requests::DataChannelSendBinary{10, bytes(70000, 1)});
    auto const refused = run.notification<Notifications::DataChannelError>([](auto const& error) { return error.channel_id == 10; });
    EXPECT_NE(text_of(refused.message).find("max-message-size"), std::string_view::npos);
    run.post(Requests::DataChannelSendBinary{10, bytes(1000, 2)});
    run.binary_on(remote.channel_id, 1000);

    // A message over the channel's limit closes the channel; later sends on
    // its id do nothing.
    run.post(Requests::DataChannelSendBinary{remote.channel_id, bytes(data_channel_send_limit + 1, 3)});
    // One byte above the limit is enough. This goes out on the remote channel of pc 2, whose
    // description was not altered.
    auto const closed_by_limit = run.notification<Notifications::DataChannelError>([&](auto const& error) { return error.channel_id == remote.channel_id; });
    EXPECT_EQ(text_of(closed_by_limit.message), too_much_data_waiting);
    run.post(Requests::DataChannelSendBinary{remote.channel_id, bytes(10, 4)});
    run.notification<Notifications::DataChannelClosed>([&](auto const& closed) { return closed.channel_id == remote.channel_id; });
    // The 10-byte send has been handled by now, so the single error counted below shows that it
    // raised none of its own.
    run.sync();
    EXPECT_EQ(run.all<Notifications::DataChannelError>([&](auto const& error) { return error.channel_id == remote.channel_id; }).size(), 1u);
    // Neither the message over the limit nor the one after it reached the other side.
    EXPECT_TRUE(run.all<Notifications::DataChannelBinaryMessage>([](auto const& message) { return message.channel_id == 10; }).empty());
}

// Browsers send TCP candidates that the stack does not use: they are taken
// and change nothing; a malformed candidate is refused with its reason.
TEST(DataChannelService, TcpCandidatesAreIgnoredAndMalformedOnesRefused)
{
    TwoConnections run;
    run.connect_with_channel("chat");
    // Static because the hook's functions capture nothing, and atomic because the stack may log
    // from a thread other than the test's.
    static std::atomic<int> s_ignored_tcp_lines{0};
    webrtc::stack::set_stack_log_hook({
        [](webrtc::stack::StackLogLevel level, std::string_view target) { return level == webrtc::stack::StackLogLevel::Debug && target == webrtc::stack::stack_log_target; },
        [](webrtc::stack::StackLogLevel, std::string_view, std::string_view message) {
            if (message == "ignoring a remote ICE candidate over tcp: only UDP is used")
                ++s_ignored_tcp_lines;
        },
    });
    struct Case {
        char const* candidate;
        bool success;
    };
    // Each request gets its own number, 101 and then 102; the search starts at the first message,
    // so a shared number would find the earlier result again.
    std::uint64_t request_id = 100;
    for (auto const& [candidate, success] : {Case{"candidate:1 1 tcp 1518280447 192.0.2.1 9 typ host tcptype active", true}, Case{"candidate:garbage", false}}) {
        run.post(Requests::AddIceCandidate{1, ++request_id, ak::String{candidate}, ak::String{"0"}, 0u, {}});
        auto const result = run.notification<Notifications::AddIceCandidateResult>([&](auto const& result) { return result.request_id == request_id; });
        EXPECT_EQ(result.success, success) << candidate;
        // A message is expected exactly when the request failed, so emptiness must equal success.
        EXPECT_EQ(result.error_message.empty(), success) << candidate;
    }
    // The hook is global to the program and would go on counting during later tests.
    webrtc::stack::set_stack_log_hook({});
    EXPECT_EQ(s_ignored_tcp_lines.load(), 1);
    run.post(Requests::DataChannelSendText{10, ak::String{"still connected"}});
    run.notification<Notifications::DataChannelTextMessage>([](auto const& message) { return text_of(message.text) == "still connected"; });
}

// A channel closed and at once created again under its id keeps working: the
// old channel's close removes only itself.
TEST(DataChannelService, AChannelReusingAClosedChannelsIdKeepsWorking)
{
    TwoConnections run;
    run.connect_with_channel("first");
    run.post(run.create_channel(1, 5, "old"));
    run.notification<Notifications::DataChannelOpen>([](auto const& open) { return open.channel_id == 5; });
    // The close and the new creation are posted without a wait between them, so the old channel's
    // closing can finish when the new one already holds id 5.
    run.post(Requests::DataChannelClose{5});
    run.post(run.create_channel(1, 5, "new"));
    auto const renewed = run.notification<Notifications::RemoteDataChannel>([](auto const& remote) { return text_of(remote.label) == "new"; });
    run.notification<Notifications::DataChannelClosed>([](auto const& closed) { return closed.channel_id == 5; });
    // The old channel's open notification also has id 5 and would match at once; requiring two of
    // them waits for the new channel's own.
    run.notification<Notifications::DataChannelOpen>([&](auto const& open) { return open.channel_id == 5 && run.all<Notifications::DataChannelOpen>([](auto const& o) { return o.channel_id == 5; }).size() == 2; });
    run.post(Requests::DataChannelSendText{5, ak::String{"still here"}});
    run.notification<Notifications::DataChannelTextMessage>([&](auto const& message) { return message.channel_id == renewed.channel_id && text_of(message.text) == "still here"; });
    // The second direction shows that id 5 still leads to the new channel for incoming messages as
    // well.
    run.post(Requests::DataChannelSendText{renewed.channel_id, ak::String{"and back"}});
    run.notification<Notifications::DataChannelTextMessage>([](auto const& message) { return message.channel_id == 5 && text_of(message.text) == "and back"; });
}

// DataChannelClose waits for the stack's close and logs its refusal: here the
// channel's connection was closed under it, as a failed transport does.
TEST(DataChannelService, AClosingRefusedByTheStackIsLogged)
{
    TwoConnections run;
    // The log is shared by the whole program, so the position is taken first and only lines
    // written during this test are searched.
    auto const log_start = service_log_end();
    run.post(run.create_channel(1, 10, "chat"));
    run.sync();
    std::promise<void> closed;
    connection(1)->close([&closed] { closed.set_value(); });
    // The connection must be fully closed before the channel is, or the stack could still accept
    // the close and log nothing.
    ASSERT_EQ(closed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    run.post(Requests::DataChannelClose{10});
    // Once this is answered the close has been handled, and its warning is in the log.
    run.sync();
    auto const log = service_log_since(log_start);
    EXPECT_NE(log.find("WARN  tarnwick_webrtc::service] data_channel_close: the peer connection is closed\n"), std::string::npos) << log;
}

// At 1024 channels a page's channel is refused with an error and a close, and
// a remote peer's channel is closed unannounced.
TEST(DataChannelService, TheChannelLimitRefusesPageAndRemoteChannels)
{
    TwoConnections run;
    run.connect_with_channel("chat");
    run.notification<Notifications::RemoteDataChannel>([](auto const&) { return true; });
    // "chat" already takes two places, its end on pc 1 and its remote end on pc 2, so 1024 - 2 =
    // 1022 fillers reach the limit exactly. They are negotiated, so none is announced to pc 2 and
    // takes a place there.
    for (std::uint16_t index = 0; index < max_data_channels - 2; ++index)
        run.post(run.create_channel(1, 1000 + index, "filler", static_cast<std::uint16_t>(100 + index)));
    run.post(run.create_channel(1, 9999, "one too many"));
    run.notification<Notifications::DataChannelError>([](auto const& error) { return error.channel_id == 9999 && text_of(error.message) == too_many_data_channels; });
    run.notification<Notifications::DataChannelClosed>([](auto const& closed) { return closed.channel_id == 9999; });

    // Opened on the stack of pc 2, past the service's check for the page's channels, so it reaches
    // pc 1 as a remote channel.
    auto refused = connection(2)->create_data_channel("refused", {});
    ASSERT_FALSE(refused.is_error());
    auto const channel = refused.value();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The opener's end has no handlers here, so its state is polled; it turns Closed when the
    // service closes the other end.
    while (channel->ready_state() != stack::DataChannelState::Closed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(channel->ready_state(), stack::DataChannelState::Closed);
    run.sync();
    EXPECT_TRUE(run.all<Notifications::RemoteDataChannel>([](auto const& remote) { return text_of(remote.label) == "refused"; }).empty());
}

// A remote audio track is announced and its packets forwarded in order; a
// video track is announced only; closing the connection ends the audio
// track once.
TEST(MediaTasks, RemoteAudioIsForwardedAndEndsOnceVideoIsOnlyAnnounced)
{
    TwoConnections run;
    stack::RtpCodecCapability opus{ak::String{"audio/opus"}, 48000, 2, {}, {}};
    stack::RtpCodecCapability vp8{ak::String{"video/VP8"}, 90000, 0, {}, {}};
    auto const audio = std::make_shared<stack::LocalSampleTrack>(opus, "audio-1", "stream-1");
    auto const video = std::make_shared<stack::LocalSampleTrack>(vp8, "video-1", "stream-1");
    // Adding a track before connect() raises the negotiation it waits for, so this test needs no
    // data channel.
    auto audio_sender = connection(1)->add_track(audio);
    auto video_sender = connection(1)->add_track(video);
    ASSERT_FALSE(audio_sender.is_error());
    ASSERT_FALSE(video_sender.is_error());
    run.connect();
    (void)audio_sender.value()->send(audio_sender.value()->get_parameters());
    (void)video_sender.value()->send(video_sender.value()->get_parameters());
    for (std::uint8_t frame = 0; frame < 20; ++frame) {
        stack::MediaSample sample;
        // The payload repeats the frame number, which lets the packets be matched to the frames
        // later.
        sample.data.assign(40, frame);
        sample.duration = std::chrono::milliseconds(20);
        sample.timestamp = std::chrono::system_clock::now();
        EXPECT_FALSE(audio->write_sample(sample).is_error());
        EXPECT_FALSE(video->write_sample(sample).is_error());
        // Frames are spaced out by 5 ms, less than the 20 ms they stand for, so the test runs
        // faster than real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto const audio_track = run.notification<Notifications::Track>([](auto const& track) { return track.pc_id == 2 && text_of(track.kind) == "audio"; });
    auto const video_track = run.notification<Notifications::Track>([](auto const& track) { return track.pc_id == 2 && text_of(track.kind) == "video"; });
    ASSERT_EQ(audio_track.stream_ids.size(), 1u);
    EXPECT_EQ(text_of(audio_track.stream_ids[0]), "stream-1");
    // The predicate counts the kept packets, so the wait goes on until there are 20, whichever
    // message comes last.
    run.wait_for<WebRTC::ClientMessage>([&](auto const&) { return run.all<Notifications::RtpPacket>().size() >= 20; });
    auto const packets = run.all<Notifications::RtpPacket>();
    for (std::size_t index = 0; index < packets.size(); ++index) {
        EXPECT_EQ(packets[index].pc_id, 2u);
        EXPECT_EQ(packets[index].track_ssrc, audio_track.track_ssrc);
        // Packet n must hold frame n, which rules out loss, reordering and a video packet in
        // between, as both tracks were given the same payloads.
        EXPECT_EQ(packets[index].payload, ak::Vector<wire::Byte>(40, static_cast<wire::Byte>(index)));
        if (index > 0) {
            // Sequence numbers have 16 bits; the cast makes 65535 + 1 equal 0, where plain int
            // arithmetic would give 65536 and fail at the wrap.
            EXPECT_EQ(static_cast<std::uint16_t>(packets[index - 1].sequence_number + 1), packets[index].sequence_number);
        }
    }

    run.post(Requests::ClosePeerConnection{2});
    run.notification<Notifications::RemoteTrackEnded>([&](auto const& ended) { return ended.pc_id == 2 && ended.track_ssrc == audio_track.track_ssrc; });
    run.sync();
    // A second end notification could come late, after the first sync(); the pause and another
    // sync() give it time to arrive and be read before the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.sync();
    EXPECT_EQ(run.all<Notifications::RemoteTrackEnded>().size(), 1u);
    EXPECT_TRUE(run.all<Notifications::RtpPacket>([&](auto const& packet) { return packet.track_ssrc == video_track.track_ssrc; }).empty());
}
