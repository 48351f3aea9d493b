#pragma once

#include "PrivateNetworkSetup.h"
#include "StackTestHelpers.h"
#include "TestExecutor.h"
#include <LibWebRTC/Stack/PeerConnection.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

namespace stack = webrtc::stack;

// Gives the test process a network namespace of its own before any thread
// starts: loopback, a veth pair 10.200.0.1/10.200.0.2 and a multicast route.
// Nothing leaves the machine.
class PrivateNetwork : public ::testing::Environment {
public:
    void SetUp() override
    {
        auto const failed = enter_private_network();
        ASSERT_TRUE(failed.empty()) << failed;
        // TARNWICK_STACK_TEST_LOG=1 shows the stack's lines, and GLib's and
        // libnice's, on standard error.
        if (auto const* log = std::getenv("TARNWICK_STACK_TEST_LOG"); log && *log && std::string_view{log} != "0") {
            stack::set_stack_log_hook({
                [](stack::StackLogLevel, std::string_view) { return true; },
                [](stack::StackLogLevel, std::string_view target, std::string_view message) {
                    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(target.size()), target.data(), static_cast<int>(message.size()), message.data());
                },
            });
        }
    }
};

// A description event of the independent peer.
inline stack::Description description_from(nlohmann::json const& event)
{
    auto const type = stack::sdp_type_from_name(event["type"].get<std::string>());
    return {*type, ak::String{event["sdp"].get<std::string>()}};
}

// What one data channel saw, in order.
struct ChannelLog {
    bool open{false};
    bool closed{false};
    std::vector<std::string> errors;
    std::vector<std::pair<std::vector<std::uint8_t>, bool>> messages;
};

// A local Opus track, as a page's microphone gives one.
inline std::shared_ptr<stack::LocalSampleTrack> opus_track()
{
    stack::RtpCodecCapability codec;
    codec.mime_type = "audio/opus";
    codec.clock_rate = 48000;
    codec.channels = 2;
    return std::make_shared<stack::LocalSampleTrack>(codec, "audio-1", "tarnwick-stream-1");
}

// One of our peer connections with every event recorded.
class TestPeer {
public:
    explicit TestPeer(TestExecutor& executor, stack::Configuration configuration = {})
    {
        auto created = stack::PeerConnection::create(std::move(configuration), executor.executor());
        EXPECT_FALSE(created.is_error()) << stack_error_text(created);
        connection = created.release_value();
        stack::PeerConnectionHandlers handlers;
        handlers.on_peer_connection_state_change = [this](stack::PeerConnectionState state) { record([&] { connection_states.push_back(state); }); };
        handlers.on_signaling_state_change = [this](stack::SignalingState state) { record([&] { signaling_states.push_back(state); }); };
        handlers.on_ice_gathering_state_change = [this](stack::IceGatheringState state) { record([&] { gathering_states.push_back(state); }); };
        handlers.on_ice_candidate = [this](std::optional<stack::IceCandidateInit> const& candidate) {
            record([&] {
                if (candidate)
                    candidates.push_back(*candidate);
                else
                    gathering_done = true;
            });
        };
        handlers.on_negotiation_needed = [this] { record([&] { ++negotiation_needed; }); };
        handlers.on_track = [this](std::shared_ptr<stack::RemoteTrack> const& track, std::shared_ptr<stack::RtpReceiver> const&, std::shared_ptr<stack::RtpTransceiver> const&) {
            record([&] { remote_tracks.push_back(track); });
        };
        handlers.on_data_channel = [this](std::shared_ptr<stack::DataChannel> const& channel) {
            record([&] { remote_channels.push_back(channel); });
            watch(channel);
        };
        connection->set_handlers(std::move(handlers));
    }

    // Handlers point at this peer: they are taken away, and the close waited
    // for, before it goes.
    ~TestPeer()
    {
        connection->set_handlers({});
        {
            // A channel announced meanwhile is watched on the executor's
            // thread: under the lock it is either in the list or not watched.
            std::lock_guard lock{mutex};
            going = true;
            for (auto const& channel : watched)
                channel->set_handlers({});
        }
        std::mutex closed_mutex;
        std::condition_variable closed_changed;
        bool closed = false;
        connection->close([&] {
            std::lock_guard lock{closed_mutex};
            closed = true;
            closed_changed.notify_all();
        });
        std::unique_lock lock{closed_mutex};
        closed_changed.wait_for(lock, std::chrono::seconds(20), [&] { return closed; });
    }

    void watch(std::shared_ptr<stack::DataChannel> const& channel)
    {
        // The log map is read under the lock by the waiting test, and the
        // list of watched channels by the destructor. Handlers only queue
        // their events, so they are set under the lock too.
        std::lock_guard lock{mutex};
        if (going)
            return;
        watched.push_back(channel);
        auto* log = &logs[std::string{channel->label()}];
        stack::DataChannel::Handlers handlers;
        handlers.on_open = [this, log] { record([&] { log->open = true; }); };
        handlers.on_close = [this, log] { record([&] { log->closed = true; }); };
        handlers.on_error = [this, log](std::string_view error) { record([&] { log->errors.emplace_back(error); }); };
        handlers.on_message = [this, log](std::span<std::uint8_t const> bytes, bool is_text) { record([&] { log->messages.emplace_back(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), is_text); }); };
        channel->set_handlers(std::move(handlers));
    }

    std::shared_ptr<stack::DataChannel> create_channel(std::string const& label, stack::DataChannelInit init = {})
    {
        {
            std::lock_guard lock{mutex};
            logs[label];
        }
        auto created = connection->create_data_channel(label, std::move(init));
        EXPECT_FALSE(created.is_error()) << stack_error_text(created);
        auto channel = created.release_value();
        watch(channel);
        return channel;
    }

    template<typename Function>
    void record(Function&& function)
    {
        std::lock_guard lock{mutex};
        function();
        changed.notify_all();
    }

    // Waits (a generous bound, never a measured time) until the condition
    // holds under the peer's lock.
    template<typename Condition>
    bool wait_until(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock{mutex};
        return changed.wait_for(lock, limit, condition);
    }

    template<typename T>
    stack::Result<T> await_result(std::function<void(stack::PeerConnection::Completion<T>)> operation)
    {
        std::mutex result_mutex;
        std::condition_variable done;
        std::optional<stack::Result<T>> result;
        operation([&](stack::Result<T> value) {
            std::lock_guard lock{result_mutex};
            result.emplace(std::move(value));
            done.notify_all();
        });
        std::unique_lock lock{result_mutex};
        done.wait_for(lock, std::chrono::seconds(20), [&] { return result.has_value(); });
        if (!result)
            return stack::StackError{"no result"};
        return std::move(*result);
    }

    stack::Result<stack::Description> create_offer(stack::OfferOptions options = {})
    {
        return await_result<stack::Description>([&](auto done) { connection->create_offer(options, std::move(done)); });
    }
    stack::Result<stack::Description> create_answer()
    {
        return await_result<stack::Description>([&](auto done) { connection->create_answer(std::move(done)); });
    }
    stack::Result<void> set_local(stack::Description description)
    {
        return await_result<void>([&](auto done) { connection->set_local_description(description, std::move(done)); });
    }
    stack::Result<void> set_remote(stack::Description description)
    {
        return await_result<void>([&](auto done) { connection->set_remote_description(description, std::move(done)); });
    }
    stack::Result<void> add_candidate(stack::IceCandidateInit candidate)
    {
        return await_result<void>([&](auto done) { connection->add_ice_candidate(candidate, std::move(done)); });
    }

    // Applies a fresh offer or answer and waits for the end of gathering:
    // the independent peer does not trickle.
    std::string local_description_after_gathering(bool offer)
    {
        auto description = offer ? create_offer() : create_answer();
        EXPECT_FALSE(description.is_error()) << stack_error_text(description);
        auto applied = set_local(description.value());
        EXPECT_FALSE(applied.is_error()) << stack_error_text(applied);
        EXPECT_TRUE(wait_until([&] { return gathering_done; }));
        return std::string{connection->local_description()->sdp};
    }

    bool connected()
    {
        return wait_until([&] { return !connection_states.empty() && connection_states.back() == stack::PeerConnectionState::Connected; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<stack::PeerConnection> connection;
    std::vector<stack::PeerConnectionState> connection_states;
    std::vector<stack::SignalingState> signaling_states;
    std::vector<stack::IceGatheringState> gathering_states;
    std::vector<stack::IceCandidateInit> candidates;
    bool gathering_done{false};
    int negotiation_needed{0};
    std::vector<std::shared_ptr<stack::DataChannel>> remote_channels;
    std::vector<std::shared_ptr<stack::RemoteTrack>> remote_tracks;
    std::vector<std::shared_ptr<stack::DataChannel>> watched;
    // Set by the destructor: no channel is watched any more.
    bool going{false};
    std::map<std::string, ChannelLog> logs;
};

// One offer and answer between two of our peers, the first offering: the
// offer's text, or nothing once a step failed (each failure is reported).
inline std::optional<std::string> negotiate(TestPeer& offerer, TestPeer& answerer)
{
    auto const succeeded = [](auto const& result) {
        EXPECT_FALSE(result.is_error()) << stack_error_text(result);
        return !result.is_error();
    };
    auto offer = offerer.create_offer();
    if (!succeeded(offer) || !succeeded(offerer.set_local(offer.value())) || !succeeded(answerer.set_remote(offer.value())))
        return std::nullopt;
    auto answer = answerer.create_answer();
    if (!succeeded(answer) || !succeeded(answerer.set_local(answer.value())) || !succeeded(offerer.set_remote(answer.value())))
        return std::nullopt;
    return std::string{offer.value().sdp};
}

// Connects two of our peers, the first offering, and waits for both.
inline void connect_pair(TestPeer& offerer, TestPeer& answerer)
{
    ASSERT_TRUE(negotiate(offerer, answerer));
    ASSERT_TRUE(offerer.wait_until([&] { return offerer.gathering_done; }));
    ASSERT_TRUE(answerer.wait_until([&] { return answerer.gathering_done; }));
    std::vector<stack::IceCandidateInit> offerer_candidates, answerer_candidates;
    {
        std::lock_guard lock{offerer.mutex};
        offerer_candidates = offerer.candidates;
    }
    {
        std::lock_guard lock{answerer.mutex};
        answerer_candidates = answerer.candidates;
    }
    for (auto const& candidate : offerer_candidates)
        EXPECT_FALSE(answerer.add_candidate(candidate).is_error());
    for (auto const& candidate : answerer_candidates)
        EXPECT_FALSE(offerer.add_candidate(candidate).is_error());
    ASSERT_TRUE(offerer.connected());
    ASSERT_TRUE(answerer.connected());
}
