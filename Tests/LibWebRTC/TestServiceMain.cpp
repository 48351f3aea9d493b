#include "BrowserStandIn.h"
#include "ServiceLog.h"
#include <LibWebRTC/Runtime/OneShot.h>
#include <LibWebRTC/Service/IceUrl.h>
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/RequestQueue.h>
#include <LibWebRTC/Service/ServiceMain.h>
#include <LibWebRTC/Service/TransportPair.h>
#include <LibWebRTC/Stack/PeerConnection.h>
#include <LibWebRTC/Stack/Transceiver.h>
#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace webrtc;
namespace Requests = Messages::PeerConnectionService;
namespace Notifications = Messages::PeerConnectionServiceClient;

namespace {

// The configurations of the stand-in creation: one that asks the browser to
// look a host up, and one that needs no lookup.
constexpr std::string_view configuration_with_host_name = R"({"ice_servers":[{"urls":["stun:stun.example.org"],"username":"","credential":""}],"ice_transport_policy":"all","bundle_policy":"balanced","ice_candidate_pool_size":0,"host_candidates":"exposed"})";
constexpr std::string_view configuration_with_two_host_names = R"({"ice_servers":[{"urls":["stun:stun.example.org","stun:stun2.example.org"],"username":"","credential":""}],"ice_transport_policy":"all","bundle_policy":"balanced","ice_candidate_pool_size":0,"host_candidates":"exposed"})";
constexpr std::string_view configuration_with_address = R"({"ice_servers":[{"urls":["stun:192.0.2.1:3478"],"username":"","credential":""}],"ice_transport_policy":"all","bundle_policy":"balanced","ice_candidate_pool_size":0,"host_candidates":"exposed"})";

// The creation stand-in makes real stack connections; when the stack's tasks
// never run, their close never ends.
std::atomic<bool> s_stack_runs_tasks{true};
std::mutex s_state_mutex;
std::weak_ptr<ServiceState> s_state;

stack::StackExecutor stack_executor()
{
    if (s_stack_runs_tasks)
        return [](stack::StackTask task) { task(); };
    return [](stack::StackTask) {};
}

asio::awaitable<RegistrationOutcome> register_stand_in(std::shared_ptr<ServiceState> state, std::uint64_t pc_id, ak::String configuration)
{
    {
        std::scoped_lock lock(s_state_mutex);
        s_state = state;
    }
    auto outcome = co_await register_peer_connection(std::move(state), pc_id, std::move(configuration));
    co_return outcome;
}

// Asks the browser for every host name, one after the other, then makes the
// connection, a data channel that it owns under pc_id * 10 and a
// transceiver under pc_id * 100.
asio::awaitable<Result<void>> create_stand_in(std::shared_ptr<ServiceState> state, PendingCreation creation)
{
    for (auto const& server : creation.configuration.configuration.ice_servers) {
        for (auto const& url : server.urls) {
            auto const parsed = IceUrl::parse(url);
            if (parsed.is_error() || parsed.value().host_kind != IceHostKind::Name)
                continue;
            auto lookup = state->host_lookups.begin();
            auto const asked = sent(state->client.post_look_up_host(lookup.id, parsed.value().host));
            if (asked.is_error())
                co_return asked;
            co_await lookup.answer.receive();
        }
    }
    auto created = stack::PeerConnection::create({}, stack_executor());
    if (created.is_error())
        co_return Error{"the stack refused the connection"};
    auto connection = created.release_value();
    auto channel = connection->create_data_channel("owned", {});
    if (channel.is_error())
        co_return Error{"the stack refused the channel"};
    auto transceiver = connection->add_transceiver(stack::RtpCodecKind::Audio, {});
    if (transceiver.is_error())
        co_return Error{"the stack refused the transceiver"};
    auto registry = co_await state->registry.lock();
    if (registry->has_peer_connection_id(creation.pc_id)) {
        registry->insert_peer_connection(creation.pc_id, std::move(connection));
        registry->insert_data_channel(creation.pc_id * 10, creation.pc_id, channel.release_value());
        registry->insert_transceiver(creation.pc_id * 100, {creation.pc_id, transceiver.release_value()});
    }
    co_return Result<void>{};
}

PeerConnectionCreation const stand_in_creation{register_stand_in, create_stand_in};

std::size_t count_of(std::string const& text, std::string_view part)
{
    std::size_t count = 0;
    for (auto position = text.find(part); position != std::string::npos; position = text.find(part, position + 1))
        ++count;
    return count;
}

// service_main on a runtime of its own, on a thread that plays the main
// thread, with the browser on the other end of a transport pair.
struct ServiceMainRun {
    ServiceMainRun()
    {
        auto pair = create_transport_pair().release_value();
        browser.emplace(std::move(pair.first));
        service = std::thread([this, transport = std::move(pair.second)]() mutable {
            auto outcome = runtime->block_on(service_main(*runtime, std::move(transport), false, stand_in_creation));
            EXPECT_FALSE(outcome.is_error());
            std::scoped_lock lock(mutex);
            ended = std::chrono::steady_clock::now();
        });
    }

    // As the service does when its main loop has ended, the runtime is
    // stopped but left in place: what the shutdown abandoned may still hold
    // completions bound to its contexts, and the next run's runtime must not
    // take its place in memory.
    ~ServiceMainRun()
    {
        browser->close();
        service.join();
        runtime->shutdown_timeout(std::chrono::seconds(1));
        (void)runtime.release();
    }

    void expect_next(BrowserMessage const& expected)
    {
        auto const message = browser->next();
        ASSERT_TRUE(message.has_value()) << service_log_since(log_start);
        EXPECT_TRUE(*message == expected) << "message " << (message->index() == 0 ? std::get<0>(*message).index() : std::get<1>(*message).index()) << "\n"
                                          << service_log_since(log_start);
    }

    void expect_nothing_for(std::chrono::milliseconds wait)
    {
        EXPECT_FALSE(browser->next(wait).has_value());
    }

    // Every request sent so far has been handled.
    void sync()
    {
        ASSERT_TRUE(browser->post(Requests::InitTransport{0}));
        expect_next(WebRTC::Request{Requests::InitTransportResponse{::getpid()}});
    }

    // The next message is the StatsReport of a connection that exists: the
    // creation had made it when the request ran.
    void expect_report_of_a_connection(std::uint64_t pc_id, std::uint64_t request_id)
    {
        auto const message = browser->next();
        ASSERT_TRUE(message.has_value()) << service_log_since(log_start);
        auto const* notification = std::get_if<WebRTC::ClientMessage>(&*message);
        auto const* report = notification ? std::get_if<Notifications::StatsReport>(notification) : nullptr;
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->pc_id, pc_id);
        EXPECT_EQ(report->request_id, request_id);
        EXPECT_NE(std::string_view{report->error}, "Unknown peer connection");
    }

    // The lookup id of the first host name that the creation asks for.
    std::uint64_t create_waiting_for_lookup(std::uint64_t pc_id, std::string_view configuration = configuration_with_host_name)
    {
        EXPECT_TRUE(browser->post(Requests::CreatePeerConnection{pc_id, ak::String{configuration}}));
        expect_next(WebRTC::Request{Requests::CreatePeerConnectionResponse{""}});
        return expect_lookup_of("stun.example.org");
    }

    // The next message asks the browser to look the host up; gives its id.
    std::uint64_t expect_lookup_of(std::string_view host)
    {
        auto const message = browser->next();
        EXPECT_TRUE(message.has_value());
        auto const* notification = message ? std::get_if<WebRTC::ClientMessage>(&*message) : nullptr;
        auto const* lookup = notification ? std::get_if<Notifications::LookUpHost>(notification) : nullptr;
        EXPECT_NE(lookup, nullptr);
        EXPECT_EQ(lookup ? std::string_view{lookup->host} : "", host);
        return lookup ? lookup->lookup_id : 0;
    }

    std::optional<std::chrono::steady_clock::time_point> end_time()
    {
        std::scoped_lock lock(mutex);
        return ended;
    }

    off_t const log_start{service_log_end()};
    std::unique_ptr<Runtime> runtime{Runtime::try_create(2).release_value()};
    std::optional<BrowserStandIn> browser;
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> ended;
    std::thread service;
};

std::shared_ptr<ServiceState> service_state()
{
    std::scoped_lock lock(s_state_mutex);
    return s_state.lock();
}

asio::awaitable<void> inspect_registry(std::shared_ptr<ServiceState> state, std::function<void(PeerConnectionRegistry&)> inspect, std::promise<void>* inspected)
{
    {
        auto registry = co_await state->registry.lock();
        inspect(*registry);
    }
    inspected->set_value();
}

// Runs the inspection under the registry's lock, in a task on the runtime's
// workers, as the stack's event handlers take it.
void with_registry(ServiceMainRun& run, std::function<void(PeerConnectionRegistry&)> inspect)
{
    auto const state = service_state();
    ASSERT_NE(state, nullptr);
    std::promise<void> inspected;
    auto done = inspected.get_future();
    run.runtime->spawn(inspect_registry(state, std::move(inspect), &inspected));
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

asio::awaitable<void> hold_registry(std::shared_ptr<ServiceState> state, std::promise<void>* held, OneShotReceiver<bool> release)
{
    auto registry = co_await state->registry.lock();
    held->set_value();
    (void)co_await release.receive();
}

WebRTC::ClientMessage stats_report(std::uint64_t pc_id, std::uint64_t request_id, std::string_view error)
{
    return Notifications::StatsReport{pc_id, request_id, "", ak::String{error}};
}

}

TEST(ServiceMain, ClosingAPeerConnectionRemovesWhatItOwns)
{
    s_stack_runs_tasks = true;
    ServiceMainRun run;
    for (std::uint64_t pc_id : {1, 2}) {
        ASSERT_TRUE(run.browser->post(Requests::CreatePeerConnection{pc_id, ak::String{configuration_with_address}}));
        run.expect_next(WebRTC::Request{Requests::CreatePeerConnectionResponse{""}});
    }
    run.sync();
    std::shared_ptr<stack::PeerConnection> first;
    std::shared_ptr<stack::DataChannel> first_channel;
    std::uint32_t first_ssrc = 0;
    with_registry(run, [&](PeerConnectionRegistry& registry) {
        first = registry.find_peer_connection(1);
        first_channel = registry.find_data_channel(10);
        auto const transceiver = registry.find_transceiver(100);
        if (transceiver.has_value())
            first_ssrc = transceiver->transceiver->sender()->get_parameters().encodings.at(0).ssrc;
    });
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first_channel, nullptr);
    ASSERT_NE(first_ssrc, 0u);
    // A registered transceiver answers its sender's SSRC, whichever
    // connection asks.
    ASSERT_TRUE(run.browser->post(Requests::GetTransceiverSsrc{100}));
    run.expect_next(WebRTC::Request{Requests::GetTransceiverSsrcResponse{first_ssrc}});

    // A second close of the same id does nothing more.
    for (int close = 0; close < 2; ++close) {
        ASSERT_TRUE(run.browser->post(Requests::ClosePeerConnection{1}));
        run.sync();
        with_registry(run, [](PeerConnectionRegistry& registry) {
            EXPECT_FALSE(registry.has_peer_connection_id(1));
            EXPECT_EQ(registry.find_peer_connection(1), nullptr);
            EXPECT_EQ(registry.find_data_channel(10), nullptr);
            EXPECT_FALSE(registry.find_transceiver(100).has_value());
            EXPECT_TRUE(registry.has_peer_connection_id(2));
            EXPECT_NE(registry.find_peer_connection(2), nullptr);
            EXPECT_NE(registry.find_data_channel(20), nullptr);
            EXPECT_TRUE(registry.find_transceiver(200).has_value());
        });
        ASSERT_TRUE(run.browser->post(Requests::GetTransceiverSsrc{100}));
        run.expect_next(WebRTC::Request{Requests::GetTransceiverSsrcResponse{0}});
    }
    // The stack closed the connection before the request ended.
    EXPECT_EQ(first->signaling_state(), stack::SignalingState::Closed);
    EXPECT_EQ(first_channel->ready_state(), stack::DataChannelState::Closed);

    ASSERT_TRUE(run.browser->post(Requests::CreatePeerConnection{1, ak::String{configuration_with_address}}));
    run.expect_next(WebRTC::Request{Requests::CreatePeerConnectionResponse{""}});
    run.sync();
    with_registry(run, [](PeerConnectionRegistry& registry) {
        EXPECT_NE(registry.find_peer_connection(1), nullptr);
        EXPECT_EQ(registry.peer_connection_id_count(), 2u);
    });
}

// While a creation waits for the browser's lookups, the synchronous requests
// that need no connection are answered at once, a new creation is
// registered at once, and the rest wait; then they run in the order sent.
TEST(ServiceMain, RequestsWaitForACreationsHostLookups)
{
    s_stack_runs_tasks = true;
    ServiceMainRun run;
    auto const lookup_id = run.create_waiting_for_lookup(1);
    ASSERT_TRUE(run.browser->post(Requests::GetStats{1, 1}));
    ASSERT_TRUE(run.browser->post(Requests::ClosePeerConnection{1}));
    ASSERT_TRUE(run.browser->post(Requests::GetStats{1, 2}));
    ASSERT_TRUE(run.browser->post(Requests::InitTransport{5}));
    ASSERT_TRUE(run.browser->post(Requests::GetTransceiverSsrc{3}));
    ASSERT_TRUE(run.browser->post(Requests::CreatePeerConnection{2, ak::String{configuration_with_address}}));
    ASSERT_TRUE(run.browser->post(Requests::GetStats{2, 3}));
    run.expect_next(WebRTC::Request{Requests::InitTransportResponse{::getpid()}});
    run.expect_next(WebRTC::Request{Requests::GetTransceiverSsrcResponse{0}});
    run.expect_next(WebRTC::Request{Requests::CreatePeerConnectionResponse{""}});
    run.expect_nothing_for(std::chrono::milliseconds(300));

    ASSERT_TRUE(run.browser->post(Requests::HostLookupResult{lookup_id, {"192.0.2.7"}}));
    // The first report finds the connection that the creation made; the
    // close runs before the second.
    run.expect_report_of_a_connection(1, 1);
    run.expect_next(stats_report(1, 2, "Unknown peer connection"));
    // The second creation waited in the queue, and ran before its request.
    run.expect_report_of_a_connection(2, 3);
    EXPECT_EQ(count_of(service_log_since(run.log_start), "handler error"), 0u) << service_log_since(run.log_start);
}

// A creation that waits for its lookups holds still while a request is
// handled, even when its answer comes meanwhile: here the request waits for
// the registry's lock, which the test holds. The creation asks for its second
// host only once the request has been answered.
TEST(ServiceMain, ACreationWaitingForLookupsHoldsStillWhileARequestIsHandled)
{
    s_stack_runs_tasks = true;
    ServiceMainRun run;
    auto const first_lookup = run.create_waiting_for_lookup(1, configuration_with_two_host_names);
    auto [release, released] = make_one_shot<bool>();
    std::promise<void> held;
    run.runtime->spawn(hold_registry(service_state(), &held, std::move(released)));
    ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    ASSERT_TRUE(run.browser->post(Requests::GetTransceiverSsrc{3}));
    // The loop has taken the request and waits for the lock before the
    // answer arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(run.browser->post(Requests::HostLookupResult{first_lookup, {"192.0.2.7"}}));
    run.expect_nothing_for(std::chrono::milliseconds(300));

    (void)release.send(true);
    run.expect_next(WebRTC::Request{Requests::GetTransceiverSsrcResponse{0}});
    auto const second_lookup = run.expect_lookup_of("stun2.example.org");
    ASSERT_TRUE(run.browser->post(Requests::HostLookupResult{second_lookup, {"192.0.2.8"}}));
    ASSERT_TRUE(run.browser->post(Requests::GetStats{1, 1}));
    run.expect_report_of_a_connection(1, 1);
}

// Past 1024 waiting requests each new one is dropped, and the browser gets
// the failure of every request that it waits for an answer to.
TEST(ServiceMain, RequestsBeyondTheQueueAreAnsweredWithTheirFailure)
{
    s_stack_runs_tasks = true;
    ServiceMainRun run;
    auto const lookup_id = run.create_waiting_for_lookup(1);
    for (std::uint64_t queued = 0; queued + 1 < RequestQueue::max_pending_requests; ++queued)
        ASSERT_TRUE(run.browser->post(Requests::ClosePeerConnection{1000 + queued}));
    ASSERT_TRUE(run.browser->post(Requests::GetStats{1, 99}));

    auto const failure = ak::String{dropped_request_failure};
    struct Case {
        WebRTC::Request dropped;
        std::vector<BrowserMessage> answers;
    };
    Case const cases[] = {
        {Requests::CreateOffer{1, 1, false}, {WebRTC::ClientMessage{Notifications::CreateOfferResult{1, 1, false, "", "", "OperationError", failure}}}},
        {Requests::CreateAnswer{1, 2}, {WebRTC::ClientMessage{Notifications::CreateAnswerResult{1, 2, false, "", "", "OperationError", failure}}}},
        {Requests::SetLocalDescription{1, 3, "offer", "v=0"}, {WebRTC::ClientMessage{Notifications::SetLocalDescriptionResult{1, 3, false, "OperationError", failure}}}},
        {Requests::SetRemoteDescription{1, 4, "answer", "v=0"}, {WebRTC::ClientMessage{Notifications::SetRemoteDescriptionResult{1, 4, false, "OperationError", failure}}}},
        {Requests::AddIceCandidate{1, 5, "candidate:1", {}, {}, {}}, {WebRTC::ClientMessage{Notifications::AddIceCandidateResult{1, 5, false, "OperationError", failure}}}},
        {Requests::GetStats{1, 6}, {WebRTC::ClientMessage{Notifications::StatsReport{1, 6, "", failure}}}},
        {Requests::CreateDataChannel{1, 9, "chat", true, {}, {}, "", false, {}}, {WebRTC::ClientMessage{Notifications::DataChannelError{9, failure}}, WebRTC::ClientMessage{Notifications::DataChannelClosed{9}}}},
        // Registered at once, then dropped as a creation that failed.
        {Requests::CreatePeerConnection{2, ak::String{configuration_with_address}},
            {WebRTC::Request{Requests::CreatePeerConnectionResponse{""}}, WebRTC::ClientMessage{Notifications::IceConnectionStateChanged{2, "failed"}},
                WebRTC::ClientMessage{Notifications::PeerConnectionStateChanged{2, "failed"}}}},
        // Nothing to answer: only logged.
        {Requests::ClosePeerConnection{3}, {}},
        {Requests::AddTransceiver{1, 4, "audio", "sendrecv"}, {}},
    };
    for (auto const& test_case : cases)
        ASSERT_TRUE(run.browser->post(test_case.dropped));
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.dropped.index());
        for (auto const& answer : test_case.answers)
            run.expect_next(answer);
    }
    run.sync();
    EXPECT_EQ(count_of(service_log_since(run.log_start), "WARN  tarnwick_webrtc::service] dropping a request: too many are waiting for a peer connection's host lookups\n"), std::size(cases))
        << service_log_since(run.log_start);

    // The requests that found room all run once the lookup is answered.
    ASSERT_TRUE(run.browser->post(Requests::HostLookupResult{lookup_id, {"192.0.2.7"}}));
    run.expect_report_of_a_connection(1, 99);
    run.sync();
    // The dropped creation's id stays registered until the browser closes it.
    with_registry(run, [](PeerConnectionRegistry& registry) {
        EXPECT_TRUE(registry.has_peer_connection_id(2));
        EXPECT_EQ(registry.find_peer_connection(2), nullptr);
    });
}

// The browser goes away: every connection is closed, but a close that never
// ends holds the end of the service up for a bounded time only.
TEST(ServiceMain, ShutdownClosesConnectionsWithinItsLimit)
{
    struct Case {
        bool stack_runs_tasks;
        bool gives_up;
    };
    for (auto const test_case : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(test_case.stack_runs_tasks ? "closes" : "never closes");
        s_stack_runs_tasks = test_case.stack_runs_tasks;
        ServiceMainRun run;
        ASSERT_TRUE(run.browser->post(Requests::CreatePeerConnection{1, ak::String{configuration_with_address}}));
        run.expect_next(WebRTC::Request{Requests::CreatePeerConnectionResponse{""}});
        run.sync();
        auto const closed = std::chrono::steady_clock::now();
        run.browser->close();
        auto const give_up = closed + std::chrono::seconds(10);
        while (!run.end_time().has_value() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto const ended = run.end_time();
        ASSERT_TRUE(ended.has_value());
        auto const took = *ended - closed;
        EXPECT_LT(took, std::chrono::seconds(3));
        if (test_case.gives_up) {
            EXPECT_GE(took, peer_connection_close_limit);
        }
        EXPECT_EQ(count_of(service_log_since(run.log_start), "WARN  tarnwick_webrtc::service] gave up closing peer connections\n"), test_case.gives_up ? 1u : 0u)
            << service_log_since(run.log_start);
    }
}
