#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Error.h>
#include <LibWebRTC/Stack/MediaEngine.h>
#include <LibWebRTC/Stack/PacketQueue.h>
#include <LibWebRTC/Stack/RtcpPacket.h>
#include <LibWebRTC/Stack/RtpPacket.h>
#include <LibWebRTC/Stack/SessionDescription.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace webrtc::stack {

class ConnectionCore;
class RtpSender;

// What one side's description says of a transceiver's section.
struct NegotiatedMedia {
    ak::Vector<RtpCodecParameters> codecs;
    // Extension URI and the id both sides use for it.
    ak::Vector<std::pair<ak::String, std::uint8_t>> extensions;
};

// One encoded frame and how long it plays.
struct MediaSample {
    ak::Vector<std::uint8_t> data;
    std::chrono::system_clock::time_point timestamp;
    std::chrono::nanoseconds duration{0};
    std::uint32_t packet_timestamp{0};
    std::uint16_t prev_dropped_packets{0};
    std::uint16_t prev_padding_packets{0};
};

// A local track fed with whole encoded frames; every sender bound to it
// sends each frame as one RTP packet.
class LocalSampleTrack : public std::enable_shared_from_this<LocalSampleTrack> {
public:
    // The largest frame that fits one packet below the path MTU.
    static constexpr std::size_t max_frame_size = 1100;

    LocalSampleTrack(RtpCodecCapability, ak::String id, ak::String stream_id);

    RtpCodecCapability const& codec() const { return m_codec; }
    std::string_view id() const { return m_id; }
    std::string_view stream_id() const { return m_stream_id; }
    RtpCodecKind kind() const;

    // Refuses an empty frame or one too large for a packet.
    Result<void> write_sample(MediaSample const&);

private:
    friend class RtpSender;
    void bind(std::shared_ptr<RtpSender> const&);
    void unbind(RtpSender const*);

    RtpCodecCapability m_codec;
    ak::String m_id;
    ak::String m_stream_id;
    std::mutex m_mutex;
    ak::Vector<std::weak_ptr<RtpSender>> m_senders;
};

struct RtpEncodingParameters {
    std::uint32_t ssrc{0};
};

struct RtpSendParameters {
    ak::Vector<RtpEncodingParameters> encodings;
};

// What a stopped sender or receiver's RTCP read fails with.
inline constexpr std::string_view rtcp_ended_reason = "the RTP sender or receiver is stopped";

class RtpSender : public std::enable_shared_from_this<RtpSender> {
public:
    RtpSender(std::weak_ptr<ConnectionCore>, std::shared_ptr<SerialQueue>, RtpCodecKind);

    std::shared_ptr<LocalSampleTrack> track() const;
    // Any track of the sender's kind, or none.
    Result<void> replace_track(std::shared_ptr<LocalSampleTrack>);
    RtpSendParameters get_parameters() const;
    // Starts sending; a second call fails with "Send has already been
    // called".
    Result<void> send(RtpSendParameters const&);
    bool has_started() const { return m_started.load(); }
    std::uint32_t ssrc() const { return m_ssrc; }
    // The packets of the next compound RTCP packet received.
    void read_rtcp(std::function<void(Result<ak::Vector<RtcpPacket>>)>);

    // Connection side.
    bool belongs_to(ConnectionCore const*) const;
    void stop();
    // Stack thread: the frame as an RTP packet with the negotiated payload
    // type, sequence number and timestamp.
    void send_sample(ak::Vector<std::uint8_t> frame, std::chrono::nanoseconds duration);
    void set_negotiated(NegotiatedMedia, ak::String mid, bool may_send);
    PacketQueue<ak::Vector<RtcpPacket>>& rtcp_queue() { return m_rtcp; }

    // Statistics, stack thread.
    std::uint64_t packets_sent{0};
    std::uint64_t bytes_sent{0};
    std::uint64_t header_bytes_sent{0};
    // What the peer last reported of our stream, and the round trips
    // measured from its reports.
    std::optional<RtcpReportBlock> remote_report;
    std::optional<double> round_trip_time;
    double total_round_trip_time{0};
    double remote_report_timestamp{0};
    NegotiatedMedia const& negotiated() const { return m_negotiated; }
    // The RTP timestamp the next frame takes.
    std::uint32_t current_timestamp() const { return m_timestamp; }
    // When our last sender report went: its NTP time's middle 32 bits.
    std::uint32_t last_sender_report{0};

private:
    std::weak_ptr<ConnectionCore> m_connection;
    RtpCodecKind m_kind;
    std::uint32_t const m_ssrc;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stopped{false};
    mutable std::mutex m_mutex;
    std::shared_ptr<LocalSampleTrack> m_track;
    PacketQueue<ak::Vector<RtcpPacket>> m_rtcp;

    // Stack thread.
    std::uint16_t m_sequence;
    std::uint32_t m_timestamp;
    // The part of a sample's duration below one clock tick, kept for the
    // next frame.
    std::chrono::nanoseconds m_duration_carry{0};
    NegotiatedMedia m_negotiated;
    ak::String m_mid;
    bool m_may_send{false};
};

// A track the peer sends, known from its first packet.
class RemoteTrack {
public:
    RemoteTrack(std::shared_ptr<SerialQueue>, std::uint32_t ssrc, RtpCodecKind, ak::String id, ak::String stream_id, ak::String rid, std::uint8_t payload_type);

    std::uint32_t ssrc() const { return m_ssrc; }
    RtpCodecKind kind() const { return m_kind; }
    std::string_view id() const { return m_id; }
    std::string_view stream_id() const { return m_stream_id; }
    std::string_view rid() const { return m_rid; }
    std::uint8_t payload_type() const { return m_payload_type; }

    // The next packet, or an error once the track ended.
    void read_rtp(std::function<void(Result<RtpPacket>)>);

    PacketQueue<RtpPacket>& queue() { return m_packets; }

    // Statistics, stack thread.
    std::uint64_t packets_received{0};
    std::uint64_t bytes_received{0};
    std::uint64_t header_bytes_received{0};
    std::optional<double> last_packet_received_timestamp;
    // Receive statistics for our reports (RFC 3550, appendix A.3).
    std::optional<std::uint16_t> base_sequence;
    std::uint32_t cycles{0};
    std::uint16_t max_sequence{0};
    std::uint64_t expected_prior{0};
    std::uint64_t received_prior{0};
    // The peer's last sender report: its NTP time's middle 32 bits, when it
    // came (steady microseconds), and what it said.
    std::uint32_t last_sender_report{0};
    std::int64_t last_sender_report_arrival_us{0};
    std::uint64_t remote_packets_sent{0};
    std::uint64_t remote_bytes_sent{0};
    std::uint64_t remote_reports{0};
    double remote_report_timestamp{0};

private:
    std::uint32_t m_ssrc;
    RtpCodecKind m_kind;
    ak::String m_id;
    ak::String m_stream_id;
    ak::String m_rid;
    std::uint8_t m_payload_type;
    PacketQueue<RtpPacket> m_packets;
};

class RtpReceiver {
public:
    explicit RtpReceiver(std::shared_ptr<SerialQueue>);

    std::shared_ptr<RemoteTrack> track() const;
    void read_rtcp(std::function<void(Result<ak::Vector<RtcpPacket>>)>);

    // Connection side.
    void set_track(std::shared_ptr<RemoteTrack>);
    void stop();
    PacketQueue<ak::Vector<RtcpPacket>>& rtcp_queue() { return m_rtcp; }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<RemoteTrack> m_track;
    PacketQueue<ak::Vector<RtcpPacket>> m_rtcp;
};

struct RtpTransceiverInit {
    MediaDirection direction{MediaDirection::SendRecv};
    ak::Vector<RtpEncodingParameters> send_encodings;
};


class RtpTransceiver {
public:
    RtpTransceiver(std::weak_ptr<ConnectionCore>, std::shared_ptr<SerialQueue>, RtpCodecKind, MediaDirection);

    RtpCodecKind kind() const { return m_kind; }
    std::optional<ak::String> mid() const;
    MediaDirection direction() const { return m_direction.load(); }
    void set_direction(MediaDirection);
    // Stops its sender and receiver; the next offer gives its section port 0.
    Result<void> stop();
    bool is_stopped() const { return m_stopped.load(); }
    // Read under the transceiver's lock.
    std::shared_ptr<RtpSender> sender() const;
    std::shared_ptr<RtpReceiver> receiver() const { return m_receiver; }

    // Connection side, stack thread.
    void set_mid(ak::String);
    // The direction our last local description gave, and the one the last
    // answer settled from our side.
    std::optional<MediaDirection> negotiated_direction;
    std::optional<MediaDirection> current_direction;
    NegotiatedMedia negotiated;
    ak::Vector<std::uint32_t> remote_ssrcs;
    ak::String remote_stream_id;
    ak::String remote_track_id;
    // Made by a remote offer rather than by the page: no track is sent
    // until the page adds one.
    bool created_by_remote{false};

private:
    std::weak_ptr<ConnectionCore> m_connection;
    RtpCodecKind m_kind;
    std::atomic<MediaDirection> m_direction;
    std::atomic<bool> m_stopped{false};
    mutable std::mutex m_mutex;
    std::optional<ak::String> m_mid;
    std::shared_ptr<RtpSender> m_sender;
    std::shared_ptr<RtpReceiver> m_receiver;
};

}
