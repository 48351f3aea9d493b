#include "../LibWebRTC/OpusTone.h"
#include "IndependentPeer.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace TessalineTest;

namespace {

// The SSRC of the next AudioTrackAdded for the sender.
std::uint32_t add_audio_track(ServiceWithBrowser& session, std::uint64_t pc_id, std::uint64_t sender_id)
{
    auto const from = session.record.size();
    session.post(Requests::AddAudioTrack{pc_id, sender_id});
    return session.await_recorded<Client::AudioTrackAdded>([&](auto const& added) { return added.pc_id == pc_id && added.sender_id == sender_id; }, from).ssrc;
}

// What the connection's statistics say it sent under the SSRC.
std::uint64_t packets_sent(ServiceWithBrowser& session, std::uint64_t pc_id, std::uint32_t ssrc)
{
    auto const report = session.stats_report(pc_id);
    auto const parsed = nlohmann::json::parse(text_of(report.json), nullptr, false);
    for (auto const& [id, entry] : parsed.items()) {
        if (entry.value("type", "") == "outbound-rtp" && entry.value("ssrc", 0u) == ssrc)
            return entry.value("packetsSent", std::uint64_t{0});
    }
    ADD_FAILURE() << "no outbound-rtp entry for " << ssrc << " in " << text_of(report.json);
    return 0;
}

// Frames 20 ms apart, as the browser's encoder hands them over.
void send_frames(ServiceWithBrowser& session, std::uint64_t sender_id, std::vector<std::vector<std::uint8_t>> const& frames)
{
    for (auto const& frame : frames) {
        session.post(Requests::AudioTrackEncodedFrame{sender_id, 20000, ak::Vector<wire::Byte>(frame.begin(), frame.end())});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}

// The sender is created once, for a created connection only, and the
// transceiver that carries it answers under the sender's id and carries the
// next track added under that id.
TEST(TessalineAudioTracks, AddAudioTrackAnswersItsSsrcOnce)
{
    ServiceWithBrowser session;
    ASSERT_EQ(session.create(1), "");
    auto const ssrc = add_audio_track(session, 1, 5);
    EXPECT_NE(ssrc, 0u);
    EXPECT_EQ(session.transceiver_ssrc(5), ssrc);
    session.post(Requests::AddAudioTrack{1, 5});
    session.post(Requests::AddAudioTrack{99, 6});
    session.sync_record();
    EXPECT_EQ(session.recorded<Client::AudioTrackAdded>().size(), 1u);
    EXPECT_EQ(session.transceiver_ssrc(6), 0u);
    EXPECT_EQ(session.count_in_log("AddAudioTrack pc_id=1 sender_id=5 ssrc=" + std::to_string(ssrc) + "\n"), 1u) << session.service.standard_error();
    EXPECT_EQ(session.count_in_log("handler error"), 0u) << session.service.standard_error();

    // Removed, the sender's transceiver stays registered under its id: only
    // its own connection puts a track on it again, on the same sender.
    ASSERT_EQ(session.create(2), "");
    session.post(Requests::RemoveTrack{1, 5});
    session.post(Requests::AddAudioTrack{2, 5});
    session.sync_record();
    EXPECT_EQ(session.count_in_log("handler error: Sender belongs to another peer\n"), 1u) << session.service.standard_error();
    EXPECT_EQ(add_audio_track(session, 1, 5), ssrc);
    EXPECT_EQ(session.recorded<Client::AudioTrackAdded>().size(), 2u);
}

// The transceiver the page added under the sender's id carries the track,
// not the first free one the stack would pick, and no section is added.
TEST(TessalineAudioTracks, AddAudioTrackTakesTheTransceiverAddedUnderItsId)
{
    ServiceWithBrowser session;
    ASSERT_EQ(session.create(1), "");
    session.post(Requests::AddTransceiver{1, 6, "audio", "sendrecv"});
    session.post(Requests::AddTransceiver{1, 7, "audio", "sendrecv"});
    auto const transceiver_ssrc = session.transceiver_ssrc(7);
    EXPECT_NE(transceiver_ssrc, 0u);
    EXPECT_NE(session.transceiver_ssrc(6), transceiver_ssrc);
    EXPECT_EQ(add_audio_track(session, 1, 7), transceiver_ssrc);
    auto const sdp = text_of(session.described<Client::CreateOfferResult>(Requests::CreateOffer{1, session.next_request_id(), false}).sdp);
    auto const second_section = sdp.find("m=audio", sdp.find("m=audio") + 1);
    ASSERT_NE(second_section, std::string::npos) << sdp;
    EXPECT_EQ(sdp.find("m=audio", second_section + 1), std::string::npos) << sdp;
    auto const track_line = sdp.find("a=msid:tarnwick-stream-1 audio-7");
    EXPECT_NE(track_line, std::string::npos) << sdp;
    EXPECT_GT(track_line, second_section) << sdp;
    EXPECT_NE(sdp.find("a=ssrc:" + std::to_string(transceiver_ssrc) + " "), std::string::npos) << sdp;
}

// Two connections of one service: the frames reach the other one unchanged,
// as RTP of the Opus payload type under the sender's SSRC. A RemoveTrack
// naming the wrong connection is refused and the sender goes on sending;
// naming its own, it stops. Closing the sending connection ends the track.
TEST(TessalineAudioTracks, FramesReachTheOtherConnectionUntilTheTrackIsRemoved)
{
    ServiceWithBrowser session;
    ASSERT_EQ(session.create(1), "");
    ASSERT_EQ(session.create(2), "");
    auto const ssrc = add_audio_track(session, 1, 5);
    session.connect_through_browser(1, 2);

    auto const frames = encoded_tone(60);
    std::vector<std::vector<std::uint8_t>> const first(frames.begin(), frames.begin() + 50);
    send_frames(session, 5, first);
    auto const track = session.try_await_recorded<Client::Track>([](auto const& track) { return track.pc_id == 2; });
    ASSERT_TRUE(track.has_value());
    EXPECT_EQ(text_of(track->kind), "audio");
    ASSERT_EQ(track->stream_ids.size(), 1u);
    EXPECT_EQ(text_of(track->stream_ids[0]), "tarnwick-stream-1");
    EXPECT_EQ(track->track_ssrc, ssrc);
    auto const packets_of_pc2 = [](auto const& packet) { return packet.pc_id == 2; };
    std::size_t arrived = 0;
    session.await_recorded<Client::RtpPacket>([&](auto const& packet) { return packets_of_pc2(packet) && ++arrived == first.size(); });
    EXPECT_EQ(packets_sent(session, 1, ssrc), first.size());

    session.post(Requests::RemoveTrack{2, 5});
    session.sync_record();
    EXPECT_EQ(session.count_in_log("handler error: Sender belongs to another peer\n"), 1u) << session.service.standard_error();
    send_frames(session, 5, {frames.begin() + 50, frames.end()});
    arrived = 0;
    session.await_recorded<Client::RtpPacket>([&](auto const& packet) { return packets_of_pc2(packet) && ++arrived == frames.size(); });

    session.post(Requests::RemoveTrack{1, 5});
    session.sync_record();
    EXPECT_EQ(session.count_in_log("RemoveTrack pc_id=1 sender_id=5\n"), 1u) << session.service.standard_error();
    send_frames(session, 5, {frames.front()});
    session.sync_record();
    EXPECT_EQ(session.count_in_log("audio_track_encoded_frame: no AudioSender for sender_id=5\n"), 1u) << session.service.standard_error();
    // The transceiver stays named by the sender's id.
    EXPECT_EQ(session.transceiver_ssrc(5), ssrc);

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session.sync_record();
    auto const packets = session.recorded<Client::RtpPacket>(packets_of_pc2);
    ASSERT_EQ(packets.size(), frames.size());
    for (std::size_t index = 0; index < packets.size(); ++index) {
        EXPECT_EQ(packets[index].payload_type, 111) << index;
        EXPECT_EQ(packets[index].track_ssrc, ssrc) << index;
        EXPECT_EQ(packets[index].ssrc, ssrc) << index;
        EXPECT_EQ(packets[index].payload, ak::Vector<wire::Byte>(frames[index].begin(), frames[index].end())) << index;
    }

    session.post(Requests::ClosePeerConnection{1});
    session.await_recorded<Client::RemoteTrackEnded>([&](auto const& ended) { return ended.pc_id == 2 && ended.track_ssrc == ssrc; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session.sync_record();
    EXPECT_EQ(session.recorded<Client::RemoteTrackEnded>().size(), 1u);
    EXPECT_EQ(session.count_in_log("write_sample failed"), 0u) << session.service.standard_error();
}

// Adding and removing tracks under fresh ids registers a transceiver each
// time; the table stops at its limit, while an id whose transceiver is
// already registered is still taken.
TEST(TessalineAudioTracks, AddAndRemoveCyclesStopAtTheTransceiverLimit)
{
    ServiceWithBrowser session{{{"TARNWICK_WEBRTC_LOG", "warn"}}};
    ASSERT_EQ(session.create(1), "");
    constexpr std::uint64_t first_id = 1000;
    for (std::uint64_t sender_id = first_id; sender_id <= first_id + 1024; ++sender_id) {
        session.post(Requests::AddAudioTrack{1, sender_id});
        session.post(Requests::RemoveTrack{1, sender_id});
    }
    session.sync_record();
    EXPECT_EQ(session.recorded<Client::AudioTrackAdded>().size(), 1024u);
    EXPECT_TRUE(session.recorded<Client::AudioTrackAdded>([&](auto const& added) { return added.sender_id == first_id + 1024; }).empty());
    EXPECT_EQ(session.count_in_log("handler error: Too many transceivers\n"), 1u) << session.service.standard_error();
    EXPECT_EQ(session.transceiver_ssrc(first_id + 1024), 0u);
    EXPECT_NE(add_audio_track(session, 1, first_id), 0u);
    EXPECT_EQ(session.count_in_log("handler error"), 1u) << session.service.standard_error();
}

// The independent peer answers the service's offer and decodes the frames.
TEST(TessalineAudioTracks, TheIndependentPeerDecodesTheFrames)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    ServiceWithBrowser session;
    ASSERT_EQ(session.create(1), "");
    add_audio_track(session, 1, 5);
    auto const answer = the_peers_answer(session, peer, 1);
    ASSERT_FALSE(answer.empty());
    session.apply<Client::SetRemoteDescriptionResult>(Requests::SetRemoteDescription{1, session.next_request_id(), "answer", ak::String{answer}});
    ASSERT_TRUE(session.try_await_recorded<Client::PeerConnectionStateChanged>([](auto const& changed) { return text_of(changed.state) == "Connected"; }));

    // The peer's jitter buffer hands a frame to its decoder once four later
    // ones have come: four more frames bring out the fiftieth.
    send_frames(session, 5, encoded_tone(54));
    auto const decoded = peer.wait_for([](nlohmann::json const& event) { return event["event"] == "audio" && event["frames"] == 50; });
    ASSERT_TRUE(decoded);
    EXPECT_GT((*decoded)["loud"].get<int>(), 40);
}
