// Descriptions, candidates and media bytes cross between the stack's thread
// and the test's: with the base allocator over malloc, ThreadSanitizer sees
// each block freed on one thread before another reuses it (Meta/tsan.sh).
#include "../ZazUri/MallocBackedAllocator.h"
#include "OpusTone.h"
#include "StackPeerProcess.h"
#include "StackTestPeer.h"
#include <LibWebRTC/Stack/SessionDescription.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <map>
#include <numbers>
#include <opus/opus.h>
#include <regex>
#include <set>
#include <type_traits>

namespace {

::testing::Environment* const s_network = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

// At 20 ms a frame this is one second of sound.
constexpr std::size_t tone_frames = 50;

// Reads a remote track's packets one at a time, as the service does.
struct RtpReader {
    void start(std::shared_ptr<stack::RemoteTrack> track)
    {
        m_track = std::move(track);
        read_next();
    }

    // Each successful read starts the next one from its own callback, so one read is outstanding
    // at a time and packets are stored in the order they are delivered. An error sets the end flag
    // and starts no further read.
    void read_next()
    {
        m_track->read_rtp([this](stack::Result<stack::RtpPacket> packet) {
            std::lock_guard lock{mutex};
            if (packet.is_error()) {
                ended = true;
                changed.notify_all();
                return;
            }
            packets.push_back(packet.release_value());
            changed.notify_all();
            read_next();
        });
    }

    // The end of the track also wakes the waiter, so a track that ends early fails at once instead
    // of after 20 seconds. The count is tested again afterwards because waking up alone does not
    // mean enough packets came.
    bool wait_for(std::size_t count)
    {
        std::unique_lock lock{mutex};
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return packets.size() >= count || ended; }) && packets.size() >= count;
    }

    // Guards the packets and the end flag, which the read callback changes while the test looks at
    // them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<stack::RtpPacket> packets;
    bool ended{false};
    std::shared_ptr<stack::RemoteTrack> m_track;
};

// Asks the peer for fresh statistics and returns the first entry of the given type. No answer and
// no such entry both give an empty result, so callers that poll can treat them alike.
std::optional<nlohmann::json> peer_stats_entry(StackPeerProcess& peer, std::string const& type)
{
    peer.send({{"cmd", "stats"}});
    auto const stats = peer.wait_for_event("stats");
    if (!stats)
        return std::nullopt;
    for (auto const& entry : (*stats)["stats"]) {
        if (entry["type"] == type)
            return entry;
    }
    return std::nullopt;
}

}

namespace {

// Turns the callback-based statistics call into a blocking one and keys the entries by id, so that
// references between entries can be looked up. If no report comes within 20 seconds the
// expectation fails and the map is empty.
std::map<std::string, webrtc::StatsEntry> stats_of(TestPeer& peer)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<webrtc::StatsReport> report;
    peer.connection->get_stats([&](webrtc::StatsReport value) {
        std::lock_guard lock{mutex};
        report = std::move(value);
        changed.notify_all();
    });
    std::unique_lock lock{mutex};
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return report.has_value(); }));
    std::map<std::string, webrtc::StatsEntry> by_id;
    if (report) {
        for (auto const& [id, entry] : report->entries)
            by_id.emplace(std::string{id}, entry);
    }
    return by_id;
}

// The entries of one kind, each under its own id, at a real time.
template<typename T>
std::vector<T> entries_of(std::map<std::string, webrtc::StatsEntry> const& by_id)
{
    std::vector<T> found;
    for (auto const& [id, entry] : by_id) {
        // The entry is a variant, so asking for T skips the other kinds of statistics.
        if (auto const* value = std::get_if<T>(&entry)) {
            EXPECT_EQ(std::string{value->id}, id);
            EXPECT_GT(value->timestamp, 1.6e9);
            found.push_back(*value);
        }
    }
    return found;
}

}

// The parameter says whether our side makes the offer. The executor is a fixture member, so it
// outlives the peers created inside the test body.
class PeerConnectionMediaTest : public ::testing::TestWithParam<bool> {
protected:
    TestExecutor executor;
};

// Runs one call from negotiation to statistics: our tone goes out and is counted by the peer, the
// peer's tone comes in and is checked packet by packet, bad packets are injected, and the data
// channel echoes text. The statistics come last because their expected numbers depend on all the
// earlier traffic.
TEST_P(PeerConnectionMediaTest, OpusToneTravelsBothWaysWithTheIndependentPeer)
{
    bool const we_offer = GetParam();
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    peer.send({{"cmd", "audio"}});
    TestPeer ours{executor};
    auto const track = opus_track();
    auto added = ours.connection->add_track(track);
    ASSERT_FALSE(added.is_error()) << stack_error_text(added);
    auto const sender = added.release_value();
    // Read before negotiation, since the same number must turn up later in our SDP, in the
    // receiver reports and in the outbound statistics.
    auto const ssrc = sender->get_parameters().encodings.at(0).ssrc;
    EXPECT_NE(ssrc, 0u);

    // A data channel beside the audio, for the statistics.
    if (we_offer)
        ours.create_channel("chat");
    else
        peer.send({{"cmd", "channel"}, {"label", "chat"}});

    // Both descriptions are kept beyond the negotiation, because the certificate fingerprints are
    // compared with them at the end.
    std::string peer_sdp;
    std::string our_sdp;
    if (we_offer) {
        our_sdp = ours.local_description_after_gathering(true);
        peer.send({{"cmd", "answer"}, {"sdp", our_sdp}});
        auto const answer = peer.wait_for_event("description");
        ASSERT_TRUE(answer);
        peer_sdp = (*answer)["sdp"];
        ASSERT_FALSE(ours.set_remote(description_from(*answer)).is_error());
    } else {
        peer.send({{"cmd", "offer"}});
        auto const offer = peer.wait_for_event("description");
        ASSERT_TRUE(offer);
        peer_sdp = (*offer)["sdp"];
        // The remote offer has to be applied before our answer is produced, as the answer is built
        // from it.
        auto const applied = ours.set_remote(description_from(*offer));
        ASSERT_FALSE(applied.is_error()) << stack_error_text(applied);
        our_sdp = ours.local_description_after_gathering(false);
        peer.send({{"cmd", "remote"}, {"type", "answer"}, {"sdp", our_sdp}});
    }
    // Our section names our sender's SSRC; the answer keeps the offerer's
    // payload type.
    EXPECT_NE(our_sdp.find("a=ssrc:" + std::to_string(ssrc) + " cname:"), std::string::npos) << our_sdp;
    EXPECT_NE(our_sdp.find("a=sendrecv"), std::string::npos) << our_sdp;
    // Taken from the peer's SDP in both directions, then required in ours, in the received packets
    // and in the codec statistics.
    auto const payload_type = opus_payload_type(peer_sdp);
    ASSERT_GE(payload_type, 0) << peer_sdp;
    EXPECT_EQ(opus_payload_type(our_sdp), payload_type);
    ASSERT_TRUE(ours.connected());

    // A sender can be started once: the first call succeeds, and the same call with the same
    // parameters is then refused.
    EXPECT_FALSE(sender->send(sender->get_parameters()).is_error());
    auto const again = sender->send(sender->get_parameters());
    ASSERT_TRUE(again.is_error());
    EXPECT_EQ(again.error().message(), "Send has already been called");

    // Frames written in real time, 20 ms apart, as the browser writes them.
    for (auto const& frame : encoded_tone(tone_frames)) {
        stack::MediaSample sample;
        sample.data.assign(frame.begin(), frame.end());
        sample.duration = std::chrono::milliseconds(20);
        sample.timestamp = std::chrono::system_clock::now();
        ASSERT_FALSE(track->write_sample(sample).is_error());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::optional<nlohmann::json> inbound;
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Packets may still be on their way after the last write, so the peer is asked up to 50
        // times, 100 ms apart. The last answer is kept, and the assertions below then show the
        // count that was reached.
        inbound = peer_stats_entry(peer, "inbound-rtp");
        if (inbound && (*inbound)["packetsReceived"] == tone_frames)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(inbound);
    EXPECT_EQ((*inbound)["packetsReceived"], tone_frames);
    // A packet count says nothing about the content, so the peer must also report audio with a
    // loud value above zero.
    EXPECT_TRUE(peer.wait_for([](nlohmann::json const& event) { return event["event"] == "audio" && event["loud"].get<int>() > 0; }));

    // The peer's tone reaches our remote track.
    ASSERT_TRUE(ours.wait_until([&] { return !ours.remote_tracks.empty(); }));
    auto const remote = ours.remote_tracks.front();
    EXPECT_EQ(remote->kind(), stack::RtpCodecKind::Audio);
    EXPECT_EQ(remote->payload_type(), payload_type);
    RtpReader reader;
    reader.start(remote);
    ASSERT_TRUE(reader.wait_for(20));
    // Held through the whole loop, because the reader's callback keeps appending and a growing
    // vector would invalidate the references to its elements.
    std::unique_lock lock{reader.mutex};
    for (std::size_t index = 1; index < reader.packets.size(); ++index) {
        auto const& previous = reader.packets[index - 1];
        auto const& packet = reader.packets[index];
        EXPECT_EQ(packet.payload_type, payload_type);
        EXPECT_EQ(packet.ssrc, remote->ssrc());
        // Sequence numbers are 16 bits wide but are subtracted as int. The cast makes the wrap
        // count as one step: 0 - 65535 is -65535, which becomes 1.
        EXPECT_EQ(static_cast<std::uint16_t>(packet.sequence_number - previous.sequence_number), 1);
        // Opus uses a 48 kHz RTP clock, so 20 ms are 48000 * 0.02 = 960 ticks. The unsigned
        // subtraction also holds across a wrap of the timestamp.
        EXPECT_EQ(packet.timestamp - previous.timestamp, 960u);
        EXPECT_FALSE(packet.payload.empty());
    }

    // Garbage, forged and replayed packets on our port are dropped and
    // counted; the tone keeps arriving.
    auto const dropped_before = ours.connection->dropped_media_packets();
    auto const received_before = reader.packets.size();
    // The reader's wait below locks the same mutex, which is not recursive, and its callback needs
    // it to store further packets. The received count above is therefore read before letting go.
    lock.unlock();
    peer.send({{"cmd", "inject"}});
    auto const injected = peer.wait_for_event("injected");
    ASSERT_TRUE(injected);
    auto const count = (*injected)["count"].get<std::uint64_t>();
    // The counter is read, not signalled: poll it within a generous bound.
    for (int attempt = 0; attempt < 400 && ours.connection->dropped_media_packets() < dropped_before + count; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The poll above ends after at most 400 * 50 ms, that is 20 seconds. A lower bound is enough
    // here, as other packets may be dropped in the same time.
    EXPECT_GE(ours.connection->dropped_media_packets(), dropped_before + count);
    // Ten packets beyond the earlier count show that the injected ones did not break the incoming
    // stream.
    EXPECT_TRUE(reader.wait_for(received_before + 10));

    // Statistics after the tone and an echo on the data channel.
    std::shared_ptr<stack::DataChannel> chat;
    // The channel is in a different list depending on who opened it: ours is among the watched
    // ones, the peer's among the remote ones. The predicate assigns it, so the pointer from the
    // last successful check is the one used below.
    ASSERT_TRUE(ours.wait_until([&] {
        if (we_offer)
            chat = ours.watched.empty() ? nullptr : ours.watched.front();
        else
            chat = ours.remote_channels.empty() ? nullptr : ours.remote_channels.front();
        return chat && ours.logs["chat"].open;
    }));
    for (char const* text : {"one", "two", "three"})
        ASSERT_FALSE(chat->send_text(text).is_error());
    // The peer echoes each text, so three received messages mean that all three were also
    // delivered.
    ASSERT_TRUE(ours.wait_until([&] { return ours.logs["chat"].messages.size() == 3; }));

    // Our sender reports reach the peer; its receiver reports reach us.
    std::optional<nlohmann::json> remote_outbound;
    for (int attempt = 0; attempt < 100 && !remote_outbound; ++attempt) {
        remote_outbound = peer_stats_entry(peer, "remote-outbound-rtp");
        // A report from before the last frame counts fewer than 50 packets. Such an entry is
        // discarded and asked for again, so after the loop the value is either the full count or
        // absent.
        if (!remote_outbound || (*remote_outbound)["packetsSent"] != tone_frames)
            remote_outbound.reset(), std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(remote_outbound) << "the peer never read a sender report counting our packets";
    std::map<std::string, webrtc::StatsEntry> by_id;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Each attempt replaces the whole map, so the checks below all read one snapshot. Both
        // kinds of entry depend on RTCP reports from the peer, which arrive some time after the
        // media.
        by_id = stats_of(ours);
        if (entries_of<webrtc::RemoteInboundRtpStats>(by_id).size() == 1 && entries_of<webrtc::RemoteOutboundRtpStats>(by_id).size() == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto const remote_inbound = entries_of<webrtc::RemoteInboundRtpStats>(by_id);
    ASSERT_EQ(remote_inbound.size(), 1u);
    EXPECT_EQ(remote_inbound[0].ssrc, ssrc);
    EXPECT_EQ(remote_inbound[0].packets_lost, 0);
    // The entry about the peer's view points back to our own outbound entry by id: for SSRC 1234
    // that is "outbound-rtp-1234".
    EXPECT_EQ(std::string{remote_inbound[0].local_id}, "outbound-rtp-" + std::to_string(ssrc));
    auto const their_reports = entries_of<webrtc::RemoteOutboundRtpStats>(by_id);
    ASSERT_EQ(their_reports.size(), 1u);
    EXPECT_EQ(their_reports[0].ssrc, remote->ssrc());
    EXPECT_GT(their_reports[0].packets_sent, 0u);

    // The empty argument lets the compiler deduce T, which spares the calls below the explicit
    // operator syntax of a templated lambda.
    auto const find = [&]<typename T>(std::type_identity<T>) { return entries_of<T>(by_id); };
    auto const outbound = find(std::type_identity<webrtc::OutboundRtpStats>{});
    ASSERT_EQ(outbound.size(), 1u);
    EXPECT_EQ(outbound[0].ssrc, ssrc);
    EXPECT_EQ(outbound[0].packets_sent, tone_frames);
    EXPECT_EQ(outbound[0].kind, "audio");
    auto const inbound_ours = find(std::type_identity<webrtc::InboundRtpStats>{});
    ASSERT_EQ(inbound_ours.size(), 1u);
    EXPECT_EQ(inbound_ours[0].ssrc, remote->ssrc());
    // The peer's tone may go on while the report is made, so only a lower bound can be stated.
    EXPECT_GE(inbound_ours[0].packets_received, received_before + 10);
    auto const pairs = find(std::type_identity<webrtc::CandidatePairStats>{});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].state, webrtc::StatsIceCandidatePairState::Succeeded);
    EXPECT_GT(pairs[0].bytes_sent, 0u);
    EXPECT_GT(pairs[0].bytes_received, 0u);
    // The candidate ids named by the pair must resolve within the same report.
    EXPECT_TRUE(by_id.contains(std::string{pairs[0].local_candidate_id}));
    EXPECT_TRUE(by_id.contains(std::string{pairs[0].remote_candidate_id}));
    auto const channels = find(std::type_identity<webrtc::DataChannelStats>{});
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].label, "chat");
    EXPECT_EQ(channels[0].messages_sent, 3u);
    EXPECT_EQ(channels[0].messages_received, 3u);
    // "one", "two" and "three" are 3 + 3 + 5 = 11 bytes, so only the text itself is counted.
    EXPECT_EQ(channels[0].bytes_sent, 11u);
    auto const connection = find(std::type_identity<webrtc::PeerConnectionStats>{});
    ASSERT_EQ(connection.size(), 1u);
    EXPECT_TRUE(std::string_view{connection[0].id}.starts_with("PeerConnection-"));
    EXPECT_EQ(connection[0].data_channels_opened, 1u);
    // Which of the two counters goes up depends on who opened the channel, so the sum holds for
    // both parameters.
    EXPECT_EQ(connection[0].data_channels_requested + connection[0].data_channels_accepted, 1u);
    auto const certificates = find(std::type_identity<webrtc::CertificateStats>{});
    // One certificate is ours and one the peer's. Each fingerprint is searched for in the
    // description of its own side, so swapped entries would fail.
    ASSERT_EQ(certificates.size(), 2u);
    for (auto const& certificate : certificates) {
        auto const& sdp = certificate.id == "certificate-local" ? our_sdp : peer_sdp;
        EXPECT_NE(sdp.find("a=fingerprint:sha-256 " + std::string{certificate.fingerprint}), std::string::npos) << certificate.fingerprint;
        EXPECT_EQ(certificate.fingerprint_algorithm, "sha-256");
    }
    auto const codecs = find(std::type_identity<webrtc::CodecStats>{});
    // The codec list may hold other entries, so one match is enough.
    EXPECT_TRUE(std::ranges::any_of(codecs, [&](webrtc::CodecStats const& codec) { return codec.payload_type == payload_type && codec.mime_type == "audio/opus"; }));
}

INSTANTIATE_TEST_SUITE_P(WhoOffers, PeerConnectionMediaTest, ::testing::Values(true, false), [](auto const& info) { return info.param ? std::string{"OurOffer"} : std::string{"TheirOffer"}; });

namespace {

// Cuts one media section out of an SDP, from its "m=" to the next one. The second search starts
// two characters on, so as not to find the same "m=" again. In the last section it finds nothing,
// and the huge length that results is clamped by substr to the end of the text. A missing section
// gives an empty string.
std::string section_of(std::string const& sdp, std::string const& media)
{
    auto const start = sdp.find("m=" + media);
    if (start == std::string::npos)
        return {};
    return sdp.substr(start, sdp.find("m=", start + 2) - start);
}

}

// Takes one pair of peers through three negotiations and checks after each that the change made
// before it shows in the SDP, while the sender's SSRC stays the same. The steps build on each
// other: the direction, the stopped video and the negotiation counts carry over.
TEST(TransceiverNegotiation, DirectionsStopsAndSsrcsShowInTheNextOffer)
{
    TestExecutor executor;
    TestPeer ours{executor};
    TestPeer theirs{executor};
    auto audio = ours.connection->add_transceiver(stack::RtpCodecKind::Audio, {});
    auto video = ours.connection->add_transceiver(stack::RtpCodecKind::Video, {stack::MediaDirection::RecvOnly, {}});
    ASSERT_FALSE(audio.is_error());
    ASSERT_FALSE(video.is_error());
    // One event covers both additions. The counts of 2 and 3 further down build on this one, with
    // one more for each later change.
    ASSERT_TRUE(ours.wait_until([&] { return ours.negotiation_needed == 1; }));
    auto const sender = ours.connection->add_track(opus_track());
    ASSERT_FALSE(sender.is_error());
    // The track goes on the free audio transceiver rather than a new one.
    EXPECT_EQ(sender.value(), audio.value()->sender());
    EXPECT_EQ(ours.connection->transceivers().size(), 2u);
    // A track already sent on this connection gets no second sender.
    auto const again = ours.connection->add_track(sender.value()->track());
    ASSERT_TRUE(again.is_error());
    EXPECT_EQ(again.error().message(), "the track already has a sender on this connection");
    EXPECT_EQ(ours.connection->transceivers().size(), 2u);
    // The trailing space ends the number, so that SSRC 12 would not match a line for 123.
    auto const ssrc = "a=ssrc:" + std::to_string(sender.value()->get_parameters().encodings.at(0).ssrc) + " ";

    // A failed negotiation becomes an empty text, which makes the searches below fail with a
    // message instead of reading a missing value.
    auto const first = negotiate(ours, theirs).value_or("");
    EXPECT_NE(section_of(first, "audio").find("a=sendrecv"), std::string::npos) << first;
    EXPECT_NE(section_of(first, "audio").find(ssrc), std::string::npos) << first;
    EXPECT_NE(section_of(first, "video").find("a=recvonly"), std::string::npos) << first;
    // The answering side made transceivers for the offered sections.
    EXPECT_EQ(theirs.connection->transceivers().size(), 2u);

    audio.value()->set_direction(stack::MediaDirection::SendOnly);
    ASSERT_TRUE(ours.wait_until([&] { return ours.negotiation_needed == 2; }));
    auto const second = negotiate(ours, theirs).value_or("");
    EXPECT_NE(section_of(second, "audio").find("a=sendonly"), std::string::npos) << second;
    EXPECT_NE(section_of(second, "audio").find(ssrc), std::string::npos) << second;

    // A stopped transceiver keeps its section in the SDP, which is why the next text is searched
    // for a video line and not for its absence.
    ASSERT_FALSE(video.value()->stop().is_error());
    ASSERT_TRUE(ours.wait_until([&] { return ours.negotiation_needed == 3; }));
    auto const third = negotiate(ours, theirs).value_or("");
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. Port 0 marks a media section as not in use.
    EXPECT_EQ(section_of(third, "video").rfind("m=video 0 ", 0), 0u) << third;
    EXPECT_NE(section_of(third, "audio").find(ssrc), std::string::npos) << third;
    // The m= lines keep their order and mids.
    EXPECT_LT(third.find("m=audio"), third.find("m=video"));

    // Removing the track leaves a receiving transceiver; another
    // connection's sender is refused.
    TestPeer other{executor};
    auto const foreign = other.connection->add_track(opus_track());
    ASSERT_FALSE(foreign.is_error());
    auto const refused = ours.connection->remove_track(foreign.value());
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "RtpSender not created by this PeerConnection");
    EXPECT_FALSE(ours.connection->remove_track(sender.value()).is_error());
    // The direction was SendOnly by now, so taking away the sending half leaves Inactive. From
    // SendRecv the receiving half would remain.
    EXPECT_EQ(audio.value()->direction(), stack::MediaDirection::Inactive);
    std::promise<void> closed_promise;
    other.connection->close([&] { closed_promise.set_value(); });
    // Closing is asynchronous. Without this wait the next call could still meet an open
    // connection.
    ASSERT_EQ(closed_promise.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The sender does belong to this connection, so the refusal can only come from its being
    // closed.
    auto const closed = other.connection->remove_track(foreign.value());
    ASSERT_TRUE(closed.is_error());
    EXPECT_EQ(closed.error().message(), "connection closed");
}

TEST(TransceiverNegotiation, APayloadTypeRegisteredTwiceIsWrittenOnce)
{
    TestExecutor executor;
    // The codecs are registered on an engine of the test's own, which reaches the connection
    // through the configuration.
    auto engine = std::make_shared<stack::MediaEngine>();
    ASSERT_FALSE(engine->register_default_codecs().is_error());
    stack::Configuration configuration;
    configuration.media_engine = engine;
    TestPeer ours{executor, configuration};
    ASSERT_FALSE(ours.connection->add_transceiver(stack::RtpCodecKind::Video, {}).is_error());
    auto const offer = ours.create_offer();
    ASSERT_FALSE(offer.is_error());
    std::string const sdp{offer.value().sdp};
    // The default set names 127 twice.
    std::size_t count = 0;
    // Each search starts one character after the last hit, so every occurrence is counted once.
    // The space after 127 keeps longer numbers out.
    for (auto at = sdp.find("a=rtpmap:127 "); at != std::string::npos; at = sdp.find("a=rtpmap:127 ", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << sdp;
    // SDP lines end in a carriage return and a line feed, so the two characters must be equally
    // frequent.
    EXPECT_EQ(std::count(sdp.begin(), sdp.end(), '\n'), std::count(sdp.begin(), sdp.end(), '\r'));
    // The payload type must not be repeated side by side in the list of the m= line either.
    EXPECT_EQ(section_of(sdp, "video").find(" 127 127"), std::string::npos) << sdp;
}

// Sends the tone from one peer to the other and collects the transport-wide sequence numbers that
// come back over RTCP. The track is added before the two are connected, so that the negotiation
// covers it.
TEST(TransportFeedback, EveryPacketSentIsReportedBackToTheSender)
{
    TestExecutor executor;
    TestPeer sending{executor};
    TestPeer receiving{executor};
    auto const track = opus_track();
    auto const sender = sending.connection->add_track(track);
    ASSERT_FALSE(sender.is_error());
    connect_pair(sending, receiving);

    std::mutex mutex;
    std::condition_variable changed;
    // A set, because feedback packets may repeat a number: its size counts distinct packets, and
    // its order gives the lowest and highest at the two ends.
    std::set<std::uint16_t> reported;
    // Held in a std::function so that the callback can call it by name to start the next read. An
    // error ends the chain.
    std::function<void()> read_next = [&] {
        sender.value()->read_rtcp([&](stack::Result<ak::Vector<stack::RtcpPacket>> packets) {
            if (packets.is_error())
                return;
            std::lock_guard lock{mutex};
            for (auto const& packet : packets.value()) {
                // In feedback packets the count field of the RTCP header carries the format, and
                // several kinds of feedback share one type. Both must match before the body is
                // parsed as transport-wide feedback.
                if (packet.type != static_cast<std::uint8_t>(stack::RtcpType::TransportFeedback) || packet.count != stack::transport_cc_format)
                    continue;
                auto const sequences = stack::read_transport_cc_feedback(packet);
                EXPECT_FALSE(sequences.is_error());
                if (!sequences.is_error())
                    reported.insert(sequences.value().begin(), sequences.value().end());
            }
            changed.notify_all();
            read_next();
        });
    };
    read_next();
    for (auto const& frame : encoded_tone(tone_frames)) {
        stack::MediaSample sample;
        sample.data.assign(frame.begin(), frame.end());
        sample.duration = std::chrono::milliseconds(20);
        ASSERT_FALSE(track->write_sample(sample).is_error());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::unique_lock lock{mutex};
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return reported.size() >= tone_frames; })) << reported.size();
    // Transport-wide numbers count from 1, one per packet.
    EXPECT_EQ(reported.size(), tone_frames);
    if (!reported.empty()) {
        EXPECT_EQ(*reported.begin(), 1);
        EXPECT_EQ(*reported.rbegin(), tone_frames);
    }
    // A callback that brings packets takes this mutex, so it is released before the connection is
    // closed.
    lock.unlock();
    // Stop reading before the peers go.
    sending.connection->close();
}

// Tries the three sizes at the edges: empty and one byte too many are refused, the exact maximum
// is accepted. No connection is needed for this, since the track checks the size itself.
TEST(LocalSampleTrack, RefusesFramesThatDoNotFitOnePacket)
{
    auto const track = opus_track();
    stack::MediaSample sample;
    sample.duration = std::chrono::milliseconds(20);
    // The sample has a duration but no data yet.
    EXPECT_TRUE(track->write_sample(sample).is_error());
    sample.data.assign(stack::LocalSampleTrack::max_frame_size + 1, 0x55);
    EXPECT_TRUE(track->write_sample(sample).is_error());
    // Drops the single excess byte, so this sample differs from the refused one only in its
    // length.
    sample.data.resize(stack::LocalSampleTrack::max_frame_size);
    EXPECT_FALSE(track->write_sample(sample).is_error());
}
