#include "../LibWebRTC/OpusTone.h"
#include "../LibWebRTC/StackPeerProcess.h"
#include "ServiceWithBrowser.h"
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

using namespace TessalineTest;

namespace {

// Everything the browser gets, kept in order so that a test can wait for a
// message and look back. Once two connections are paired, each one's ICE
// candidates are passed to the other, as a page that connects two of its own
// connections would.
class BrowserRecord {
public:
    explicit BrowserRecord(ServiceWithBrowser& session)
        : m_session(session)
    {
    }

    void post(WebRTC::Request const& request) { EXPECT_TRUE(m_session.browser.post(request)); }

    // The first message of the kind, from the start, that the predicate
    // accepts; waits for it if it has not come yet.
    template<typename Kind, typename Channel = WebRTC::ClientMessage, typename Predicate>
    std::optional<Kind> wait_for(Predicate predicate, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        auto const deadline = std::chrono::steady_clock::now() + limit;
        for (std::size_t index = 0;; ++index) {
            while (index >= m_messages.size()) {
                if (!receive_one(deadline))
                    return std::nullopt;
            }
            auto const* channel = std::get_if<Channel>(&m_messages[index]);
            auto const* found = channel ? std::get_if<Kind>(channel) : nullptr;
            if (found && predicate(*found))
                return *found;
        }
    }

    template<typename Kind, typename Predicate>
    std::vector<Kind> all(Predicate predicate) const
    {
        std::vector<Kind> found;
        for (auto const& message : m_messages) {
            auto const* notification = std::get_if<WebRTC::ClientMessage>(&message);
            auto const* kind = notification ? std::get_if<Kind>(notification) : nullptr;
            if (kind && predicate(*kind))
                found.push_back(*kind);
        }
        return found;
    }

    // Posts a synchronous request and waits for its response, which comes
    // after those of every request posted before it.
    template<typename Response>
    std::optional<Response> respond(WebRTC::Request const& request)
    {
        std::size_t seen = 0;
        auto const before = count_responses<Response>();
        post(request);
        return wait_for<Response, WebRTC::Request>([&](auto const&) { return ++seen > before; });
    }

    // Every request posted so far has been handled.
    void sync() { EXPECT_TRUE(respond<Requests::InitTransportResponse>(Requests::InitTransport{0})); }

    std::uint32_t transceiver_ssrc(std::uint64_t transceiver_id)
    {
        auto const response = respond<Requests::GetTransceiverSsrcResponse>(Requests::GetTransceiverSsrc{transceiver_id});
        EXPECT_TRUE(response.has_value());
        return response ? response->ssrc : 0;
    }

    // Candidates gathered so far are passed on now, later ones as they come.
    void pair_candidates(std::uint64_t first, std::uint64_t second)
    {
        m_pairs[first] = second;
        m_pairs[second] = first;
        for (auto const& message : m_messages)
            forward_candidate(message);
    }

private:
    template<typename Response>
    std::size_t count_responses() const
    {
        return static_cast<std::size_t>(std::count_if(m_messages.begin(), m_messages.end(), [](BrowserMessage const& message) {
            auto const* response = std::get_if<WebRTC::Request>(&message);
            return response && std::holds_alternative<Response>(*response);
        }));
    }

    bool receive_one(std::chrono::steady_clock::time_point deadline)
    {
        auto const now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        auto message = m_session.browser.next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
        if (!message)
            return false;
        forward_candidate(*message);
        m_messages.push_back(std::move(*message));
        return true;
    }

    void forward_candidate(BrowserMessage const& message)
    {
        auto const* notification = std::get_if<WebRTC::ClientMessage>(&message);
        auto const* candidate = notification ? std::get_if<Client::IceCandidate>(notification) : nullptr;
        if (!candidate || !candidate->candidate)
            return;
        auto const pair = m_pairs.find(candidate->pc_id);
        if (pair == m_pairs.end())
            return;
        post(Requests::AddIceCandidate{pair->second, m_next_request_id++, *candidate->candidate, candidate->sdp_mid, candidate->sdp_mline_index, {}});
    }

    ServiceWithBrowser& m_session;
    std::vector<BrowserMessage> m_messages;
    std::map<std::uint64_t, std::uint64_t> m_pairs;
    std::uint64_t m_next_request_id{1000};
};

template<typename Result>
void expect_success(std::optional<Result> const& result)
{
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->success) << text_of(result->error_name) << ": " << text_of(result->error_message);
}

// The offerer's description and then the answerer's, through the service;
// both connections end connected.
void connect(BrowserRecord& record, std::uint64_t offerer, std::uint64_t answerer)
{
    auto const of = [](std::uint64_t pc_id) { return [pc_id](auto const& result) { return result.pc_id == pc_id; }; };
    record.post(Requests::CreateOffer{offerer, 1, false});
    auto const offer = record.wait_for<Client::CreateOfferResult>(of(offerer));
    ASSERT_TRUE(offer.has_value());
    record.post(Requests::SetLocalDescription{offerer, 2, "offer", offer->sdp});
    expect_success(record.wait_for<Client::SetLocalDescriptionResult>(of(offerer)));
    record.post(Requests::SetRemoteDescription{answerer, 3, "offer", offer->sdp});
    expect_success(record.wait_for<Client::SetRemoteDescriptionResult>(of(answerer)));
    record.post(Requests::CreateAnswer{answerer, 4});
    auto const answer = record.wait_for<Client::CreateAnswerResult>(of(answerer));
    ASSERT_TRUE(answer.has_value());
    record.post(Requests::SetLocalDescription{answerer, 5, "answer", answer->sdp});
    expect_success(record.wait_for<Client::SetLocalDescriptionResult>(of(answerer)));
    record.post(Requests::SetRemoteDescription{offerer, 6, "answer", answer->sdp});
    expect_success(record.wait_for<Client::SetRemoteDescriptionResult>(of(offerer)));
    record.pair_candidates(offerer, answerer);
    for (auto const pc_id : {offerer, answerer}) {
        ASSERT_TRUE(record.wait_for<Client::PeerConnectionStateChanged>([&](auto const& changed) { return changed.pc_id == pc_id && text_of(changed.state) == "Connected"; }))
            << "connection " << pc_id;
    }
}

// The SSRC of the next AudioTrackAdded for the sender.
std::uint32_t add_audio_track(BrowserRecord& record, std::uint64_t pc_id, std::uint64_t sender_id)
{
    auto const for_sender = [&](auto const& added) { return added.pc_id == pc_id && added.sender_id == sender_id; };
    auto const before = record.all<Client::AudioTrackAdded>(for_sender).size();
    std::size_t seen = 0;
    record.post(Requests::AddAudioTrack{pc_id, sender_id});
    auto const added = record.wait_for<Client::AudioTrackAdded>([&](auto const& added) { return for_sender(added) && ++seen > before; });
    EXPECT_TRUE(added.has_value());
    return added ? added->ssrc : 0;
}

// What the connection's statistics say it sent under the SSRC.
std::uint64_t packets_sent(BrowserRecord& record, std::uint64_t pc_id, std::uint32_t ssrc)
{
    record.post(Requests::GetStats{pc_id, 77});
    auto const report = record.wait_for<Client::StatsReport>([&](auto const& report) { return report.pc_id == pc_id && report.request_id == 77; });
    if (!report)
        return 0;
    auto const parsed = nlohmann::json::parse(text_of(report->json), nullptr, false);
    for (auto const& [id, entry] : parsed.items()) {
        if (entry.value("type", "") == "outbound-rtp" && entry.value("ssrc", 0u) == ssrc)
            return entry.value("packetsSent", std::uint64_t{0});
    }
    ADD_FAILURE() << "no outbound-rtp entry for " << ssrc << " in " << text_of(report->json);
    return 0;
}

// Frames 20 ms apart, as the browser's encoder hands them over.
void send_frames(BrowserRecord& record, std::uint64_t sender_id, std::vector<std::vector<std::uint8_t>> const& frames)
{
    for (auto const& frame : frames) {
        record.post(Requests::AudioTrackEncodedFrame{sender_id, 20000, ak::Vector<wire::Byte>(frame.begin(), frame.end())});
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
    BrowserRecord record{session};
    ASSERT_EQ(session.create(1), "");
    auto const ssrc = add_audio_track(record, 1, 5);
    EXPECT_NE(ssrc, 0u);
    EXPECT_EQ(record.transceiver_ssrc(5), ssrc);
    record.post(Requests::AddAudioTrack{1, 5});
    record.post(Requests::AddAudioTrack{99, 6});
    record.sync();
    EXPECT_EQ(record.all<Client::AudioTrackAdded>([](auto const&) { return true; }).size(), 1u);
    EXPECT_EQ(record.transceiver_ssrc(6), 0u);
    EXPECT_EQ(session.count_in_log("AddAudioTrack pc_id=1 sender_id=5 ssrc=" + std::to_string(ssrc) + "\n"), 1u) << session.service.standard_error();
    EXPECT_EQ(session.count_in_log("handler error"), 0u) << session.service.standard_error();

    // Removed, the sender's transceiver stays registered under its id: only
    // its own connection puts a track on it again, on the same sender.
    ASSERT_EQ(session.create(2), "");
    record.post(Requests::RemoveTrack{1, 5});
    record.post(Requests::AddAudioTrack{2, 5});
    record.sync();
    EXPECT_EQ(session.count_in_log("handler error: Sender belongs to another peer\n"), 1u) << session.service.standard_error();
    EXPECT_EQ(add_audio_track(record, 1, 5), ssrc);
    EXPECT_EQ(record.all<Client::AudioTrackAdded>([](auto const&) { return true; }).size(), 2u);
}

// The transceiver the page added under the sender's id carries the track,
// not the first free one the stack would pick, and no section is added.
TEST(TessalineAudioTracks, AddAudioTrackTakesTheTransceiverAddedUnderItsId)
{
    ServiceWithBrowser session;
    BrowserRecord record{session};
    ASSERT_EQ(session.create(1), "");
    record.post(Requests::AddTransceiver{1, 6, "audio", "sendrecv"});
    record.post(Requests::AddTransceiver{1, 7, "audio", "sendrecv"});
    auto const transceiver_ssrc = record.transceiver_ssrc(7);
    EXPECT_NE(transceiver_ssrc, 0u);
    EXPECT_NE(record.transceiver_ssrc(6), transceiver_ssrc);
    EXPECT_EQ(add_audio_track(record, 1, 7), transceiver_ssrc);
    record.post(Requests::CreateOffer{1, 1, false});
    auto const offer = record.wait_for<Client::CreateOfferResult>([](auto const&) { return true; });
    ASSERT_TRUE(offer.has_value());
    auto const sdp = text_of(offer->sdp);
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
    BrowserRecord record{session};
    ASSERT_EQ(session.create(1), "");
    ASSERT_EQ(session.create(2), "");
    auto const ssrc = add_audio_track(record, 1, 5);
    ASSERT_NO_FATAL_FAILURE(connect(record, 1, 2));

    auto const frames = encoded_tone(60);
    std::vector<std::vector<std::uint8_t>> const first(frames.begin(), frames.begin() + 50);
    send_frames(record, 5, first);
    auto const track = record.wait_for<Client::Track>([](auto const& track) { return track.pc_id == 2; });
    ASSERT_TRUE(track.has_value());
    EXPECT_EQ(text_of(track->kind), "audio");
    ASSERT_EQ(track->stream_ids.size(), 1u);
    EXPECT_EQ(text_of(track->stream_ids[0]), "tarnwick-stream-1");
    EXPECT_EQ(track->track_ssrc, ssrc);
    auto const packets_of_pc2 = [](auto const& packet) { return packet.pc_id == 2; };
    std::size_t arrived = 0;
    EXPECT_TRUE(record.wait_for<Client::RtpPacket>([&](auto const& packet) { return packets_of_pc2(packet) && ++arrived == first.size(); }));
    EXPECT_EQ(packets_sent(record, 1, ssrc), first.size());

    record.post(Requests::RemoveTrack{2, 5});
    record.sync();
    EXPECT_EQ(session.count_in_log("handler error: Sender belongs to another peer\n"), 1u) << session.service.standard_error();
    send_frames(record, 5, {frames.begin() + 50, frames.end()});
    arrived = 0;
    EXPECT_TRUE(record.wait_for<Client::RtpPacket>([&](auto const& packet) { return packets_of_pc2(packet) && ++arrived == frames.size(); }));

    record.post(Requests::RemoveTrack{1, 5});
    record.sync();
    EXPECT_EQ(session.count_in_log("RemoveTrack pc_id=1 sender_id=5\n"), 1u) << session.service.standard_error();
    send_frames(record, 5, {frames.front()});
    record.sync();
    EXPECT_EQ(session.count_in_log("audio_track_encoded_frame: no AudioSender for sender_id=5\n"), 1u) << session.service.standard_error();
    // The transceiver stays named by the sender's id.
    EXPECT_EQ(record.transceiver_ssrc(5), ssrc);

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    record.sync();
    auto const packets = record.all<Client::RtpPacket>(packets_of_pc2);
    ASSERT_EQ(packets.size(), frames.size());
    for (std::size_t index = 0; index < packets.size(); ++index) {
        EXPECT_EQ(packets[index].payload_type, 111) << index;
        EXPECT_EQ(packets[index].track_ssrc, ssrc) << index;
        EXPECT_EQ(packets[index].ssrc, ssrc) << index;
        EXPECT_EQ(packets[index].payload, ak::Vector<wire::Byte>(frames[index].begin(), frames[index].end())) << index;
    }

    record.post(Requests::ClosePeerConnection{1});
    EXPECT_TRUE(record.wait_for<Client::RemoteTrackEnded>([&](auto const& ended) { return ended.pc_id == 2 && ended.track_ssrc == ssrc; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    record.sync();
    EXPECT_EQ(record.all<Client::RemoteTrackEnded>([](auto const&) { return true; }).size(), 1u);
    EXPECT_EQ(session.count_in_log("write_sample failed"), 0u) << session.service.standard_error();
}

// Adding and removing tracks under fresh ids registers a transceiver each
// time; the table stops at its limit, while an id whose transceiver is
// already registered is still taken.
TEST(TessalineAudioTracks, AddAndRemoveCyclesStopAtTheTransceiverLimit)
{
    ServiceWithBrowser session{{{"TARNWICK_WEBRTC_LOG", "warn"}}};
    BrowserRecord record{session};
    ASSERT_EQ(session.create(1), "");
    constexpr std::uint64_t first_id = 1000;
    for (std::uint64_t sender_id = first_id; sender_id <= first_id + 1024; ++sender_id) {
        record.post(Requests::AddAudioTrack{1, sender_id});
        record.post(Requests::RemoveTrack{1, sender_id});
    }
    record.sync();
    EXPECT_EQ(record.all<Client::AudioTrackAdded>([](auto const&) { return true; }).size(), 1024u);
    EXPECT_TRUE(record.all<Client::AudioTrackAdded>([&](auto const& added) { return added.sender_id == first_id + 1024; }).empty());
    EXPECT_EQ(session.count_in_log("handler error: Too many transceivers\n"), 1u) << session.service.standard_error();
    EXPECT_EQ(record.transceiver_ssrc(first_id + 1024), 0u);
    EXPECT_NE(add_audio_track(record, 1, first_id), 0u);
    EXPECT_EQ(session.count_in_log("handler error"), 1u) << session.service.standard_error();
}

// The independent peer answers the service's offer and decodes the frames.
TEST(TessalineAudioTracks, TheIndependentPeerDecodesTheFrames)
{
    StackPeerProcess peer{STACK_PEER_SCRIPT};
    ServiceWithBrowser session;
    BrowserRecord record{session};
    ASSERT_EQ(session.create(1), "");
    add_audio_track(record, 1, 5);
    record.post(Requests::CreateOffer{1, 1, false});
    auto const offer = record.wait_for<Client::CreateOfferResult>([](auto const&) { return true; });
    ASSERT_TRUE(offer.has_value());
    record.post(Requests::SetLocalDescription{1, 2, "offer", offer->sdp});
    expect_success(record.wait_for<Client::SetLocalDescriptionResult>([](auto const&) { return true; }));
    // The peer takes no trickled candidates: they go into the offer.
    ASSERT_TRUE(record.wait_for<Client::IceCandidate>([](auto const& candidate) { return !candidate.candidate; }));
    auto sdp = text_of(offer->sdp);
    for (auto const& candidate : record.all<Client::IceCandidate>([](auto const& candidate) { return candidate.candidate.has_value(); }))
        sdp += "a=" + text_of(*candidate.candidate) + "\r\n";
    peer.send({{"cmd", "answer"}, {"sdp", sdp}});
    auto const answer = peer.wait_for_event("description");
    ASSERT_TRUE(answer);
    record.post(Requests::SetRemoteDescription{1, 3, "answer", ak::String{(*answer)["sdp"].get<std::string>()}});
    expect_success(record.wait_for<Client::SetRemoteDescriptionResult>([](auto const&) { return true; }));
    ASSERT_TRUE(record.wait_for<Client::PeerConnectionStateChanged>([](auto const& changed) { return text_of(changed.state) == "Connected"; }));

    // The peer's jitter buffer hands a frame to its decoder once four later
    // ones have come: four more frames bring out the fiftieth.
    send_frames(record, 5, encoded_tone(54));
    auto const decoded = peer.wait_for([](nlohmann::json const& event) { return event["event"] == "audio" && event["frames"] == 50; });
    ASSERT_TRUE(decoded);
    EXPECT_GT((*decoded)["loud"].get<int>(), 40);
}
