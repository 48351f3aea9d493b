#include "../LibWebRTC/StackTestHelpers.h"
#include "IndependentPeer.h"
#include "SocketValve.h"
#include <LibWebRTC/Service/MediaTasks.h>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

using namespace TessalineTest;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t pc_id = 1;

// The independent peer offers the media the commands name ("audio",
// "video"); connection 1 of the service answers. Gives the answer.
std::string connect_sending_peer(ServiceWithBrowser& session, StackPeerProcess& peer, std::vector<char const*> const& media)
{
    std::vector<nlohmann::json> commands;
    for (auto const* kind : media)
        commands.push_back({{"cmd", kind}});
    return answer_the_peers_offer(session, peer, pc_id, commands);
}

// The media notifications the browser has read, in order.
struct MediaSeen {
    std::vector<Client::Track> tracks;
    std::vector<Client::RtpPacket> packets;
    std::vector<Client::RemoteTrackEnded> ended;

    // Reads what the service sends until `done` holds, or the time is up.
    template<typename Done>
    bool read_until(ServiceWithBrowser& session, Done done, std::chrono::milliseconds limit = 20s)
    {
        if (done())
            return true;
        auto const reached = session.await_in_record([&](BrowserMessage const& message) {
            keep(message);
            return done();
        },
            session.record.size(), limit);
        return reached.has_value();
    }

    void keep(BrowserMessage const& message)
    {
        if (auto const* track = as<Client::Track>(message))
            tracks.push_back(*track);
        else if (auto const* packet = as<Client::RtpPacket>(message))
            packets.push_back(*packet);
        else if (auto const* end = as<Client::RemoteTrackEnded>(message))
            ended.push_back(*end);
    }

    void read_for(ServiceWithBrowser& session, std::chrono::milliseconds time)
    {
        read_until(
            session, [] { return false; }, time);
    }

    std::optional<Client::Track> track(std::string_view kind) const
    {
        for (auto const& track : tracks) {
            if (std::string_view{track.kind} == kind)
                return track;
        }
        return {};
    }

    std::size_t packets_with_ssrc(std::uint32_t ssrc) const
    {
        return static_cast<std::size_t>(std::ranges::count(packets, ssrc, &Client::RtpPacket::ssrc));
    }
};

// The peer's Opus tone is announced and arriving.
Client::Track wait_for_audio(ServiceWithBrowser& session, MediaSeen& seen, std::size_t packets)
{
    EXPECT_TRUE(seen.read_until(session, [&] { return seen.track("audio") && seen.packets.size() >= packets; }))
        << session.service.standard_error();
    return seen.track("audio").value_or(Client::Track{});
}

// Closing the connection ends the audio track with one RemoteTrackEnded.
void close_and_expect_one_end(ServiceWithBrowser& session, MediaSeen& seen, std::uint64_t track_ssrc)
{
    ASSERT_TRUE(session.browser.post(Requests::ClosePeerConnection{pc_id}));
    EXPECT_TRUE(seen.read_until(session, [&] { return !seen.ended.empty(); }));
    seen.read_for(session, 500ms);
    ASSERT_EQ(seen.ended.size(), 1u);
    EXPECT_EQ(seen.ended[0].pc_id, pc_id);
    EXPECT_EQ(seen.ended[0].track_ssrc, track_ssrc);
}

}

// The peer's audio arrives packet by packet, in order and with the
// negotiated payload type; its video is announced and never forwarded.
TEST(TessalineRemoteMedia, AudioIsForwardedVideoIsOnlyAnnounced)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    ServiceWithBrowser session;
    auto const answer = connect_sending_peer(session, peer, {"audio", "video"});
    auto const payload_type = opus_payload_type(answer);
    ASSERT_GE(payload_type, 0) << answer;

    MediaSeen seen;
    ASSERT_TRUE(seen.read_until(session, [&] { return seen.tracks.size() == 2 && seen.packets.size() >= 50; }))
        << session.service.standard_error();
    auto const audio = seen.track("audio");
    auto const video = seen.track("video");
    ASSERT_TRUE(audio && video);
    EXPECT_NE(audio->track_ssrc, video->track_ssrc);
    for (auto const& track : seen.tracks) {
        EXPECT_EQ(track.pc_id, pc_id);
        EXPECT_EQ(track.transceiver_id, 0u);
        EXPECT_EQ(track.stream_ids.size(), 1u);
    }
    // A second of video goes by as well.
    seen.read_for(session, 1s);
    for (std::size_t index = 0; index < seen.packets.size(); ++index) {
        auto const& packet = seen.packets[index];
        ASSERT_EQ(packet.pc_id, pc_id);
        ASSERT_EQ(packet.track_ssrc, audio->track_ssrc);
        ASSERT_EQ(packet.ssrc, audio->track_ssrc);
        ASSERT_EQ(packet.payload_type, payload_type);
        ASSERT_FALSE(packet.payload.empty());
        if (index > 0) {
            ASSERT_EQ(packet.sequence_number, static_cast<std::uint16_t>(seen.packets[index - 1].sequence_number + 1)) << index;
            ASSERT_EQ(packet.timestamp, seen.packets[index - 1].timestamp + 960) << index;
        }
    }
    close_and_expect_one_end(session, seen, audio->track_ssrc);
}

// A peer may send under any number of SSRCs: every packet is forwarded, but
// only 64 SSRCs are recorded, and a new one is logged only while there is
// room for it.
TEST(TessalineRemoteMedia, AtMost64SsrcsAreRecordedAndLogged)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    ServiceWithBrowser session;
    connect_sending_peer(session, peer, {"audio"});
    MediaSeen seen;
    auto const audio = wait_for_audio(session, seen, 10);

    constexpr std::uint32_t first_invented = 0x10000000;
    constexpr std::uint32_t invented = 100;
    peer.send({{"cmd", "copies"}, {"count", invented}, {"ssrc", first_invented}, {"step", 1}});
    ASSERT_TRUE(peer.wait_for_event("copies"));
    ASSERT_TRUE(seen.read_until(session, [&] {
        return seen.packets_with_ssrc(first_invented + invented - 1) == 1;
    })) << session.service.standard_error();
    for (std::uint32_t ssrc = first_invented; ssrc < first_invented + invented; ++ssrc)
        EXPECT_EQ(seen.packets_with_ssrc(ssrc), 1u) << ssrc;
    close_and_expect_one_end(session, seen, audio.track_ssrc);
    session.end();

    // The track's own SSRC and the first 63 invented ones fill the record.
    std::set<std::uint32_t> expected{static_cast<std::uint32_t>(audio.track_ssrc)};
    for (std::uint32_t ssrc = first_invented; expected.size() < 64; ++ssrc)
        expected.insert(ssrc);
    auto const log = session.service.standard_error();
    std::smatch ended;
    ASSERT_TRUE(std::regex_search(log, ended, std::regex{"read_rtp ended pc_id=1 track_ssrc=" + std::to_string(audio.track_ssrc) + " after [0-9]+ pkts ssrcs=\\{([0-9, ]*)\\}"})) << log;
    std::set<std::uint32_t> recorded;
    std::istringstream list{ended[1]};
    for (std::string number; std::getline(list, number, ',');)
        recorded.insert(static_cast<std::uint32_t>(std::stoul(number)));
    EXPECT_EQ(recorded.size(), 64u);
    EXPECT_EQ(recorded, expected) << ended[0];

    // Each recorded SSRC was logged when it came; of the 37 unrecorded ones
    // only one may be logged, as a 200th packet.
    std::size_t unrecorded_logged = 0;
    for (std::uint32_t ssrc = first_invented; ssrc < first_invented + invented; ++ssrc) {
        auto const lines = session.count_in_log(" pkt_ssrc=" + std::to_string(ssrc) + " ");
        if (expected.contains(ssrc))
            EXPECT_EQ(lines, 1u) << ssrc;
        else
            unrecorded_logged += lines;
    }
    EXPECT_LE(unrecorded_logged, 1u);
}

// While the browser does not read its socket, packets past 2048 waiting
// messages are dropped rather than queued; once it reads again, the audio
// flows on.
TEST(TessalineRemoteMedia, PacketsAreDroppedWhileTheBrowserDoesNotRead)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    std::optional<SocketValve> valve;
    ServiceWithBrowser session{{{"TARNWICK_WEBRTC_LOG", "debug"}}, [&](int socket) { return valve.emplace(socket).release_browser_socket(); }};
    connect_sending_peer(session, peer, {"audio"});
    MediaSeen seen;
    auto const audio = wait_for_audio(session, seen, 10);

    valve->close();
    std::this_thread::sleep_for(200ms);
    seen.read_for(session, 100ms);
    auto const before_hold = seen.packets.size();
    // Far more packets than the queue and the socket hold, then a few under
    // another SSRC: its log line shows the service has read them all.
    constexpr std::uint32_t burst_ssrc = 0x20000000;
    constexpr std::uint32_t marker_ssrc = 0x30000000;
    constexpr std::size_t burst = 10000;
    peer.send({{"cmd", "copies"}, {"count", burst}, {"ssrc", burst_ssrc}});
    ASSERT_TRUE(peer.wait_for_event("copies", std::chrono::seconds(60)));
    peer.send({{"cmd", "copies"}, {"count", 3}, {"ssrc", marker_ssrc}});
    ASSERT_TRUE(peer.wait_for_event("copies"));
    auto const marker_line = " pkt_ssrc=" + std::to_string(marker_ssrc) + " ";
    for (int attempt = 0; attempt < 100 && session.count_in_log(marker_line) == 0; ++attempt)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(session.count_in_log(marker_line), 1u) << session.service.standard_error();
    std::this_thread::sleep_for(200ms);
    valve->open();

    // What waited comes first, then the tone again: 25 packets of it after
    // the last one of the burst.
    std::size_t tone_after_burst = 0;
    std::size_t read = seen.packets.size();
    ASSERT_TRUE(seen.read_until(session, [&] {
        for (; read < seen.packets.size(); ++read)
            tone_after_burst = seen.packets[read].ssrc == burst_ssrc ? 0 : tone_after_burst + 1;
        return tone_after_burst >= 25;
    })) << session.service.standard_error();

    auto const delivered = seen.packets_with_ssrc(burst_ssrc);
    EXPECT_GT(delivered, 0u);
    EXPECT_LT(delivered, burst / 2);
    EXPECT_EQ(seen.packets_with_ssrc(marker_ssrc), 0u);
    // The tone lost packets while the queue was full; after the one gap its
    // packets follow each other again. Everything before the gap's end was
    // held while the browser did not read: the queue up to the limit, and
    // the few hundred messages the socket takes.
    std::optional<std::size_t> gap_end;
    std::optional<std::uint16_t> last_sequence;
    for (std::size_t index = 0; index < seen.packets.size(); ++index) {
        auto const& packet = seen.packets[index];
        EXPECT_EQ(packet.track_ssrc, audio.track_ssrc);
        if (packet.ssrc != audio.track_ssrc)
            continue;
        if (last_sequence && packet.sequence_number != static_cast<std::uint16_t>(*last_sequence + 1)) {
            EXPECT_FALSE(gap_end) << "a second gap at " << index;
            gap_end = index;
        }
        last_sequence = packet.sequence_number;
    }
    ASSERT_TRUE(gap_end);
    EXPECT_GT(*gap_end - before_hold, webrtc::pending_message_limit);
    EXPECT_LT(*gap_end - before_hold, 2 * webrtc::pending_message_limit);
    close_and_expect_one_end(session, seen, audio.track_ssrc);
}
