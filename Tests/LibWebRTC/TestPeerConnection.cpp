// The stack hands message bytes between its thread and the test's: with the
// base allocator over malloc, ThreadSanitizer sees each block freed on one
// thread before another reuses it (Meta/tsan.sh).
#include "../ZazUri/MallocBackedAllocator.h"
#include "StackPeerProcess.h"
#include "StackTestPeer.h"
#include <LibWebRTC/Stack/SessionDescription.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <atomic>
#include <dirent.h>
#include <future>

namespace {

::testing::Environment* const s_network = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

// The size equals the largest message the peer accepts, so a full chunk just fits and one byte
// more is refused. Sixteen chunks of 65536 bytes make 1 MiB.
constexpr std::size_t chunk_size = 65536;
constexpr std::size_t chunk_count = 16;

// Each byte of a chunk holds its index, so a swapped, cut or mixed message shows up in a plain
// comparison. The index is narrowed to a byte, which keeps chunks distinct up to 256 of them.
std::vector<std::uint8_t> numbered_chunk(std::size_t index)
{
    return std::vector<std::uint8_t>(chunk_size, static_cast<std::uint8_t>(index));
}

// Leaving both limits empty asks for a reliable channel, and the tests set at most one of the two.
// With a negotiated id, both ends must create the channel themselves under the same id.
stack::DataChannelInit channel_init(bool ordered, std::optional<std::uint16_t> max_retransmits, std::optional<std::uint16_t> max_packet_life_time, char const* protocol = "", std::optional<std::uint16_t> negotiated_id = {})
{
    stack::DataChannelInit init;
    init.ordered = ordered;
    init.max_retransmits = max_retransmits;
    init.max_packet_life_time = max_packet_life_time;
    init.protocol = protocol;
    init.negotiated_id = negotiated_id;
    return init;
}

stack::IceCandidateInit candidate_in_first_section(char const* text)
{
    stack::IceCandidateInit init;
    init.candidate = text;
    init.sdp_mid = "0";
    return init;
}

// Whether a line of the stack's log, GLib's or libnice's ever held the TURN
// credential.
std::atomic<bool> s_credential_logged{false};
// Counts the lines that came from libnice. Finding no credential would mean little if none of its
// lines had reached the hook, so the test also asks for a count above zero.
std::atomic<std::size_t> s_nice_lines{0};

// Names starting with a dot, such as "." and "..", are left out, and a directory that can't be
// opened counts as empty. On "/proc/self/fd" the total includes the descriptor opendir holds
// during the count. That adds the same one to each count, so comparisons stay valid.
std::size_t count_entries(char const* directory)
{
    std::size_t count = 0;
    if (auto* dir = opendir(directory)) {
        while (auto* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// Asks the stack to close the channel; the outcome comes later.
std::future<stack::Result<void>> start_closing(stack::DataChannel& channel)
{
    // The callback shares ownership of the promise, because it may run after this function has
    // returned.
    auto outcome = std::make_shared<std::promise<stack::Result<void>>>();
    auto future = outcome->get_future();
    channel.close([outcome](stack::Result<void> result) { outcome->set_value(std::move(result)); });
    return future;
}

// Empty for a close that the stack carried out, else the refusal's text.
std::string close_outcome(std::future<stack::Result<void>> future)
{
    // The limit turns a callback that never comes into a readable text instead of a test that
    // hangs. The caller's comparison then fails and shows it.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return "no outcome came";
    auto const outcome = future.get();
    return outcome.is_error() ? std::string{outcome.error().message()} : std::string{};
}

}

class PeerConnectionTest : public ::testing::Test {
protected:
    // Peers created in a test's body are destroyed before the fixture's members, so the executor
    // they refer to outlives them.
    TestExecutor executor;
};

// Follows one connection from the offer to the closing of channels, with each channel made under
// different options. The steps build on each other: the answer is also the source of the broken
// descriptions, and the good one is applied only after those have been refused.
TEST_F(PeerConnectionTest, OurOfferWithTheIndependentPeersAnswerCarriesChannelsBothWays)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    TestPeer ours{executor};
    ours.create_channel("reliable");
    ours.create_channel("unordered", channel_init(false, {}, {}));
    ours.create_channel("retransmits", channel_init(true, 2, {}));
    ours.create_channel("lifetime", channel_init(false, {}, 500));
    auto const chat = ours.create_channel("chat", channel_init(true, {}, {}, "chat-v1"));
    auto const negotiated = ours.create_channel("negotiated", channel_init(true, {}, {}, "", 5));
    // A negotiated channel isn't announced over the connection, so the peer is told to create its
    // own end under the same id, 5.
    peer.send({{"cmd", "channel"}, {"label", "negotiated"}, {"options", {{"negotiated", true}, {"id", 5}}}});
    // Six channels were created, yet exactly one request for negotiation is expected.
    ASSERT_TRUE(ours.wait_until([&] { return ours.negotiation_needed == 1; }));

    auto const offer = ours.local_description_after_gathering(true);
    peer.send({{"cmd", "answer"}, {"sdp", offer}});
    auto const answer = peer.wait_for_event("description");
    ASSERT_TRUE(answer);
    auto const answer_sdp = (*answer)["sdp"].get<std::string>();

    // Bad descriptions and candidates are refused with a reason and leave
    // the connection usable.
    struct BadDescription {
        std::string sdp;
        char const* reason;
    };
    // Returns the answer without the first line that begins with the prefix, line feed included.
    // The rest stays intact, so the refusal can be tied to that one missing attribute.
    auto without = [&](std::string const& prefix) {
        auto text = answer_sdp;
        auto const at = text.find(prefix);
        EXPECT_NE(at, std::string::npos) << prefix;
        return text.erase(at, text.find('\n', at) + 1 - at);
    };
    // Each row pairs a broken text with a part of the reason it must be refused for. Cutting off
    // the last 7 characters removes the final line end and leaves the last line incomplete.
    BadDescription const bad_descriptions[] = {
        {"this is not sdp at all", "not a session description: it does not start with \"v=0\""},
        {"", "empty session description"},
        {answer_sdp.substr(0, answer_sdp.size() - 7), "no line end (the description is cut short)"},
        {without("a=ice-ufrag:"), "missing a=ice-ufrag"},
        {without("a=fingerprint:"), "missing a=fingerprint"},
    };
    for (auto const& bad : bad_descriptions) {
        auto const refused = ours.set_remote({stack::SdpType::Answer, ak::String{bad.sdp}});
        ASSERT_TRUE(refused.is_error()) << bad.sdp;
        EXPECT_NE(std::string{refused.error().message()}.find(bad.reason), std::string::npos) << refused.error().message();
    }
    // The refused answers must not have moved the state on, or the real answer applied next would
    // no longer fit.
    EXPECT_EQ(ours.connection->signaling_state(), stack::SignalingState::HaveLocalOffer);
    ASSERT_FALSE(ours.set_remote(description_from(*answer)).is_error());
    // These come after the good answer, so that a refusal is due to the text. The first lacks the
    // fields, the second has a port that isn't a number, and the third has an address part above
    // 255.
    for (auto const* bad : {"candidate:garbage", "candidate:1 1 udp 1 10.200.0.2 notaport typ host", "candidate:1 1 udp 1 999.1.1.1 9 typ host"})
        EXPECT_TRUE(ours.add_candidate(candidate_in_first_section(bad)).is_error()) << bad;

    ASSERT_TRUE(ours.connected());
    ASSERT_TRUE(ours.wait_until([&] { return std::ranges::all_of(ours.logs, [](auto const& entry) { return entry.second.open; }); }));

    // The peer sees each channel with the options it was made with.
    struct Expected {
        // The limits are JSON values so that an unset one can be written as null, which is how the
        // peer reports it.
        char const* label;
        bool ordered;
        nlohmann::json max_retransmits;
        nlohmann::json max_packet_life_time;
        char const* protocol;
    };
    // The negotiated channel is absent because the peer made it itself and gets no event for it.
    Expected const expected[] = {
        {"reliable", true, nullptr, nullptr, ""},
        {"unordered", false, nullptr, nullptr, ""},
        {"retransmits", true, 2, nullptr, ""},
        {"lifetime", false, nullptr, 500, ""},
        {"chat", true, nullptr, nullptr, "chat-v1"},
    };
    for (auto const& channel : expected) {
        // The event is picked by its label, so the check doesn't tie a channel to its place in the
        // order of arrival.
        auto const seen = peer.wait_for([&](nlohmann::json const& event) { return event["event"] == "datachannel" && event["label"] == channel.label; });
        ASSERT_TRUE(seen) << channel.label;
        EXPECT_EQ((*seen)["ordered"], channel.ordered) << channel.label;
        EXPECT_EQ((*seen)["maxRetransmits"], channel.max_retransmits) << channel.label;
        EXPECT_EQ((*seen)["maxPacketLifeTime"], channel.max_packet_life_time) << channel.label;
        EXPECT_EQ((*seen)["protocol"], channel.protocol) << channel.label;
        EXPECT_EQ((*seen)["negotiated"], false) << channel.label;
    }

    // 1 MiB as 16 numbered binary messages, then text, empty text and empty
    // binary: everything echoes back as it was sent, in order.
    for (std::size_t index = 0; index < chunk_count; ++index)
        ASSERT_FALSE(chat->send_binary(numbered_chunk(index)).is_error());
    ASSERT_FALSE(chat->send_text("hello").is_error());
    ASSERT_FALSE(chat->send_text("").is_error());
    // Empty messages must keep their kind. The last two echoes both have no bytes and differ just
    // in the flag that marks text.
    ASSERT_FALSE(chat->send_binary({}).is_error());
    // 16 chunks and three short messages make 19 echoes. The longer limit allows for a mebibyte in
    // each direction.
    ASSERT_TRUE(ours.wait_until([&] { return ours.logs["chat"].messages.size() == chunk_count + 3; }, std::chrono::seconds(60)));
    {
        // The lock is held while the log is read through a reference.
        std::lock_guard lock{ours.mutex};
        auto const& messages = ours.logs["chat"].messages;
        for (std::size_t index = 0; index < chunk_count; ++index) {
            EXPECT_EQ(messages[index].first, numbered_chunk(index)) << index;
            EXPECT_FALSE(messages[index].second);
        }
        EXPECT_EQ(messages[chunk_count], (std::pair{std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}, true}));
        EXPECT_EQ(messages[chunk_count + 1], (std::pair{std::vector<std::uint8_t>{}, true}));
        EXPECT_EQ(messages[chunk_count + 2], (std::pair{std::vector<std::uint8_t>{}, false}));
    }

    // Above the peer's max-message-size: refused, and the next one arrives.
    auto const oversized = negotiated->send_binary(std::vector<std::uint8_t>(chunk_size + 1, 1));
    ASSERT_TRUE(oversized.is_error());
    EXPECT_EQ(oversized.error().message(), "the message of 65537 bytes is larger than the peer's max-message-size of 65536 bytes");
    // The refusal must not harm the channel. The one message that comes back is chunk 7, so no
    // part of the oversized one was delivered.
    ASSERT_FALSE(negotiated->send_binary(numbered_chunk(7)).is_error());
    ASSERT_TRUE(ours.wait_until([&] { return ours.logs["negotiated"].messages.size() == 1; }));
    EXPECT_EQ(ours.logs["negotiated"].messages[0].first, numbered_chunk(7));

    // 1 MiB from the peer to us, in order.
    peer.send({{"cmd", "send"}, {"label", "reliable"}, {"size", chunk_size}, {"count", chunk_count}});
    // The peer fills its messages by the same numbering, so the helper also builds the values
    // expected here.
    ASSERT_TRUE(ours.wait_until([&] { return ours.logs["reliable"].messages.size() == chunk_count; }, std::chrono::seconds(60)));
    for (std::size_t index = 0; index < chunk_count; ++index)
        EXPECT_EQ(ours.logs["reliable"].messages[index].first, numbered_chunk(index));

    // Closing one end closes both: ours, then the peer's.
    chat->close();
    EXPECT_TRUE(peer.wait_for([](nlohmann::json const& event) { return event["event"] == "close" && event["label"] == "chat"; }));
    EXPECT_TRUE(ours.wait_until([&] { return ours.logs["chat"].closed; }));
    // This time the peer starts the close, on another channel, and our end has to learn of it.
    peer.send({{"cmd", "close_channel"}, {"label", "unordered"}});
    EXPECT_TRUE(ours.wait_until([&] { return ours.logs["unordered"].closed; }));
}

// Here the peer makes the offer and we answer, so its channel options must arrive through the
// announcement of each channel and be readable on our side.
TEST_F(PeerConnectionTest, TheIndependentPeersOfferWithOurAnswerKeepsItsChannelOptions)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    TestPeer ours{executor};
    // Zero retransmissions is a limit that has been set and must not be confused with none. The
    // check below therefore expects 0 for it and an empty value for the lifetime.
    peer.send({{"cmd", "channel"}, {"label", "unordered"}, {"options", {{"ordered", false}, {"maxRetransmits", 0}}}});
    peer.send({{"cmd", "channel"}, {"label", "lifetime"}, {"options", {{"maxPacketLifeTime", 250}, {"protocol", "p"}}}});
    peer.send({{"cmd", "channel"}, {"label", "negotiated"}, {"options", {{"negotiated", true}, {"id", 5}}}});
    auto const negotiated = ours.create_channel("negotiated", channel_init(true, {}, {}, "", 5));
    peer.send({{"cmd", "offer"}});
    auto const offer = peer.wait_for_event("description");
    ASSERT_TRUE(offer);
    ASSERT_FALSE(ours.set_remote(description_from(*offer)).is_error());
    auto const answer = ours.local_description_after_gathering(false);
    peer.send({{"cmd", "remote"}, {"type", "answer"}, {"sdp", answer}});
    ASSERT_TRUE(ours.connected());
    // Two remote channels are expected although the peer made three. The negotiated one isn't
    // announced, so its opening is watched through the log of our own end.
    ASSERT_TRUE(ours.wait_until([&] { return ours.remote_channels.size() == 2 && ours.logs["negotiated"].open; }));

    std::lock_guard lock{ours.mutex};
    // The two channels may arrive in either order, so each is told apart by its label.
    for (auto const& channel : ours.remote_channels) {
        if (channel->label() == "unordered") {
            EXPECT_FALSE(channel->ordered());
            EXPECT_EQ(channel->max_retransmits(), 0);
            EXPECT_EQ(channel->max_packet_life_time(), std::nullopt);
        } else {
            EXPECT_EQ(channel->label(), "lifetime");
            EXPECT_TRUE(channel->ordered());
            EXPECT_EQ(channel->max_packet_life_time(), 250);
            EXPECT_EQ(channel->protocol(), "p");
        }
        // The offerer is the DTLS server here, so its streams are odd.
        ASSERT_TRUE(channel->id());
        EXPECT_EQ(*channel->id() % 2, 1);
        EXPECT_FALSE(channel->negotiated());
    }
    EXPECT_EQ(negotiated->id(), 5);
}

TEST_F(PeerConnectionTest, ATamperedFingerprintFailsTheConnectionBeforeAnythingIsDelivered)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    TestPeer ours{executor};
    ours.create_channel("data");
    peer.send({{"cmd", "answer"}, {"sdp", ours.local_description_after_gathering(true)}});
    auto answer = peer.wait_for_event("description");
    ASSERT_TRUE(answer);
    auto sdp = (*answer)["sdp"].get<std::string>();
    // Points at the first hexadecimal digit after the prefix.
    auto const at = sdp.find("a=fingerprint:sha-256 ") + std::string_view{"a=fingerprint:sha-256 "}.size();
    // A '0' becomes '1' and any other digit becomes '0', so the value does change and stays well
    // formed. The description is therefore accepted, and the failure has to come from comparing
    // the fingerprint with the peer's certificate.
    sdp[at] = sdp[at] == '0' ? '1' : '0';
    ASSERT_FALSE(ours.set_remote({stack::SdpType::Answer, ak::String{sdp}}).is_error());
    ASSERT_TRUE(ours.wait_until([&] { return !ours.connection_states.empty() && ours.connection_states.back() == stack::PeerConnectionState::Failed; }));
    std::lock_guard lock{ours.mutex};
    // These are read after the state has become Failed. An open channel or a message at this point
    // would mean that the connection was used before the check.
    EXPECT_FALSE(ours.logs["data"].open);
    EXPECT_TRUE(ours.logs["data"].messages.empty());
}

TEST_F(PeerConnectionTest, RelayOnlyGathersRelayCandidatesAndConnectsThroughTheTurnServer)
{
    // The TURN server runs as a child process so that the test can stop it and collect it at the
    // end.
    pid_t const turn = fork();
    if (turn == 0) {
        // The server is told to log to its standard output, which would otherwise be mixed into
        // the test's own.
        auto const quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        // The address, port, user and credential must agree with the ICE server configured below,
        // or no relay can be allocated.
        execl("/usr/bin/turnserver", "turnserver", "-n", "--listening-ip=10.200.0.1", "--relay-ip=10.200.0.1", "--listening-port=3478", "--min-port=49152", "--max-port=49200",
            "--lt-cred-mech", "--user=tester:secret-credential", "--realm=tarnwick.test", "--no-tls", "--no-dtls", "--no-tcp-relay", "--no-cli", "--allow-loopback-peers",
            "--log-file=stdout", "--simple-log", "--pidfile=/tmp/tarnwick-turn.pid", static_cast<char*>(nullptr));
        // Reached only when the program couldn't be started. Leaving at once keeps the child from
        // going on with the test as a second copy.
        _exit(127);
    }
    // Every line at trace level, libnice's included, is searched for the
    // credential.
    stack::set_stack_log_hook({
        [](stack::StackLogLevel, std::string_view) { return true; },
        [](stack::StackLogLevel, std::string_view target, std::string_view message) {
            if (target == stack::nice_log_target)
                ++s_nice_lines;
            if (message.find("secret-credential") != std::string_view::npos)
                s_credential_logged = true;
        },
    });
    // The peers are created after the hook is in place, so lines from their setup are searched
    // too.
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    stack::Configuration configuration;
    // Under this policy the connection may use relay candidates alone, so getting connected shows
    // that the path through the server works.
    configuration.ice_transport_policy = stack::IceTransportPolicy::Relay;
    configuration.ice_servers.push_back({stack::IceServerKind::Turn, "10.200.0.1", 3478, "tester", "secret-credential"});
    TestPeer ours{executor, configuration};
    ours.create_channel("data");
    // The TURN server needs a moment to listen; gathering retries its
    // allocation until it answers.
    auto const offer = ours.local_description_after_gathering(true);
    peer.send({{"cmd", "answer"}, {"sdp", offer}});
    auto const answer = peer.wait_for_event("description");
    ASSERT_TRUE(answer);
    ASSERT_FALSE(ours.set_remote(description_from(*answer)).is_error());
    EXPECT_TRUE(ours.connected());
    {
        std::lock_guard lock{ours.mutex};
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(ours.candidates.empty());
        for (auto const& candidate : ours.candidates)
            EXPECT_NE(std::string{candidate.candidate}.find(" typ relay"), std::string::npos) << candidate.candidate;
    }
    // Closing comes before the hook is removed, so what the stack logs while closing is searched
    // as well.
    ours.connection->close();
    stack::set_stack_log_hook({});
    EXPECT_GT(s_nice_lines.load(), 0u);
    EXPECT_FALSE(s_credential_logged.load());
    kill(turn, SIGTERM);
    // Waiting for the server after the signal collects its exit status, so that no zombie process
    // is left.
    waitpid(turn, nullptr, 0);
}

// A close completes once the stack has carried it out; a channel that is
// already closing or closed, or whose connection is closed, is refused with
// the reason.
TEST_F(PeerConnectionTest, ClosingAChannelCompletesWithItsOutcome)
{
    TestPeer offerer{executor};
    TestPeer answerer{executor};
    auto const open = offerer.create_channel("open");
    auto const kept = offerer.create_channel("kept");
    connect_pair(offerer, answerer);
    ASSERT_TRUE(offerer.wait_until([&] { return offerer.logs["open"].open && offerer.logs["kept"].open; }));

    // Of two closes at once the first goes on, and the second is refused.
    auto first = start_closing(*open);
    // Requested before the first outcome has been awaited, so that it meets a channel whose close
    // is still under way.
    auto second = start_closing(*open);
    EXPECT_EQ(close_outcome(std::move(first)), "");
    EXPECT_EQ(close_outcome(std::move(second)), "the data channel is already closing");
    // The next attempt must find the channel closed and not still closing, since the two states
    // give different reasons.
    ASSERT_TRUE(offerer.wait_until([&] { return offerer.logs["open"].closed; }));
    EXPECT_EQ(close_outcome(start_closing(*open)), "the data channel is closed");

    // Without an association the channel is closed by the time the close
    // completes.
    TestPeer alone{executor};
    // This peer never connects, so there is no other end to wait for.
    auto const unopened = alone.create_channel("unopened");
    EXPECT_EQ(close_outcome(start_closing(*unopened)), "");
    EXPECT_EQ(unopened->ready_state(), stack::DataChannelState::Closed);

    // The channel "kept" is still open when its connection closes. Waiting for the completion
    // makes sure that the refusal below names the connection as the reason.
    ASSERT_FALSE(offerer.await_result<void>([&](auto done) { offerer.connection->close([done] { done({}); }); }).is_error());
    EXPECT_EQ(close_outcome(start_closing(*kept)), "the peer connection is closed");
}

// Relay candidates are demanded but no server is configured, and host candidates are turned off,
// so there is nothing to gather from.
TEST_F(PeerConnectionTest, WithoutNetworkAConnectionIsCreatedAndGathersNothing)
{
    stack::Configuration configuration;
    configuration.ice_transport_policy = stack::IceTransportPolicy::Relay;
    configuration.host_candidates = stack::HostCandidateMode::None;
    TestPeer ours{executor, configuration};
    ours.create_channel("data");
    // The call must still return without any candidate to wait for. Its text isn't needed here.
    ours.local_description_after_gathering(true);
    // Gathering has to reach Complete even though it found nothing, or a caller waiting for that
    // state would be stuck.
    EXPECT_TRUE(ours.wait_until([&] { return !ours.gathering_states.empty() && ours.gathering_states.back() == stack::IceGatheringState::Complete; }));
    std::lock_guard lock{ours.mutex};
    EXPECT_TRUE(ours.candidates.empty());
}

TEST_F(PeerConnectionTest, ConnectionsHaveTheirOwnFingerprintsAndLeaveNoThreadsOrDescriptorsBehind)
{
    // One full life of a connected pair: connect, deliver a message, close. The fingerprints go
    // out through a parameter because the ASSERT macros need a function that returns void.
    auto const cycle = [&](std::vector<std::string>& fingerprints) {
        TestPeer offerer{executor};
        TestPeer answerer{executor};
        auto const channel = offerer.create_channel("cycle");
        connect_pair(offerer, answerer);
        ASSERT_TRUE(answerer.wait_until([&] { return answerer.remote_channels.size() == 1; }));
        ASSERT_FALSE(channel->send_text("ping").is_error());
        ASSERT_TRUE(answerer.wait_until([&] { return answerer.logs["cycle"].messages.size() == 1; }));
        fingerprints.emplace_back(offerer.connection->fingerprint());
        fingerprints.emplace_back(answerer.connection->fingerprint());
        offerer.connection->close();
        answerer.connection->close();
    };
    std::vector<std::string> fingerprints;
    // The first cycle runs before the baseline is measured, so threads and descriptors that are
    // created once and then kept belong to the baseline.
    cycle(fingerprints);
    // Looks up to 100 times with 50 ms between, about five seconds in all, as closed connections
    // may need a moment to clean up. The number of threads must match exactly, while the
    // descriptors may be fewer.
    auto const settled = [](std::size_t threads, std::size_t descriptors) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Fewer descriptors is fine: an earlier test's may still be going.
            if (count_entries("/proc/self/task") == threads && count_entries("/proc/self/fd") <= descriptors)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // The agents of a closed connection let go of their sockets shortly
    // after: the baseline is taken once the counts stop changing.
    auto threads = count_entries("/proc/self/task");
    auto descriptors = count_entries("/proc/self/fd");
    // Five samples in a row, 100 ms apart, must equal the one before them. Any change sets the
    // count back to zero, so the baseline has been steady for about half a second.
    for (int stable = 0; stable < 5;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto const now_threads = count_entries("/proc/self/task");
        auto const now_descriptors = count_entries("/proc/self/fd");
        stable = now_threads == threads && now_descriptors == descriptors ? stable + 1 : 0;
        threads = now_threads;
        descriptors = now_descriptors;
    }
    // Something left behind by each cycle would add up over 30 of them and exceed the baseline
    // clearly.
    for (int index = 0; index < 30; ++index)
        cycle(fingerprints);
    EXPECT_TRUE(settled(threads, descriptors)) << count_entries("/proc/self/task") << " threads (" << threads << " before), " << count_entries("/proc/self/fd") << " descriptors (" << descriptors << " before)";
    // Sorting puts equal fingerprints next to each other, where adjacent_find can see them. The 31
    // cycles give 62 fingerprints, and no two may be the same, even between the two ends of a
    // pair.
    std::ranges::sort(fingerprints);
    EXPECT_EQ(std::ranges::adjacent_find(fingerprints), fingerprints.end());
}
