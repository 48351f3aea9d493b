/*
 * Plain records that carry a statistics snapshot from the stack to its consumer. Each kind of
 * statistic has its own struct with an id and a timestamp, and a report is a flat list of variants
 * over them. Records refer to one another by id string, not by pointer, so a consumer resolves
 * links by searching the report. A plain number left at 0 cannot be told from a measured zero;
 * only the optional members show absence.
 */
#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace webrtc {

// A peer connection's statistics as the stack reports them, in the members of
// the W3C statistics identifiers. Times are seconds since the Unix epoch; a
// time the stack has no value for is absent.

enum class StatsIceCandidatePairState : std::uint8_t {
    Unspecified,
    Waiting,
    InProgress,
    Failed,
    Succeeded,
};

enum class StatsIceCandidateType : std::uint8_t {
    Unspecified,
    Host,
    ServerReflexive,
    PeerReflexive,
    Relay,
};

enum class StatsNetworkType : std::uint8_t {
    Unspecified,
    Udp4,
    Udp6,
    Tcp4,
    Tcp6,
};

// Not interchangeable by cast with DataChannelState in States.h: the leading Unspecified shifts
// the values, so Open is 2 here and 1 there.
enum class StatsDataChannelState : std::uint8_t {
    Unspecified,
    Connecting,
    Open,
    Closing,
    Closed,
};

struct CandidatePairStats {
    ak::String id;
    double timestamp{0};
    // This and the next member name the id of a CandidateStats record, one for each side.
    ak::String local_candidate_id;
    ak::String remote_candidate_id;
    StatsIceCandidatePairState state{StatsIceCandidatePairState::Unspecified};
    bool nominated{false};
    std::uint32_t packets_sent{0};
    std::uint32_t packets_received{0};
    std::uint64_t bytes_sent{0};
    std::uint64_t bytes_received{0};
    // Empty until there is such a packet; a 0 would read as the start of 1970.
    std::optional<double> last_packet_sent_timestamp;
    std::optional<double> last_packet_received_timestamp;
    // A sum in seconds over all the responses measured. Divided by responses_received it gives the
    // mean: 0.6 over 12 responses is 0.05 s.
    double total_round_trip_time{0};
    double current_round_trip_time{0};
    double available_outgoing_bitrate{0};
    double available_incoming_bitrate{0};
    std::uint64_t requests_received{0};
    std::uint64_t requests_sent{0};
    std::uint64_t responses_received{0};
    std::uint64_t responses_sent{0};
    std::uint64_t consent_requests_sent{0};
    std::uint32_t circuit_breaker_trigger_count{0};
    std::optional<double> consent_expired_timestamp;
    std::optional<double> first_request_timestamp;
    std::optional<double> last_request_timestamp;
    std::uint64_t retransmissions_sent{0};
};

struct CertificateStats {
    ak::String id;
    double timestamp{0};
    ak::String fingerprint;
    ak::String fingerprint_algorithm;
};

struct CodecStats {
    ak::String id;
    double timestamp{0};
    // The default is no sign of an unset value, as 0 is a valid RTP payload type.
    std::uint8_t payload_type{0};
    ak::String mime_type;
    std::uint16_t channels{0};
    std::uint32_t clock_rate{0};
    ak::String sdp_fmtp_line;
};

struct DataChannelStats {
    ak::String id;
    double timestamp{0};
    std::uint64_t bytes_received{0};
    std::uint64_t bytes_sent{0};
    std::int32_t data_channel_identifier{0};
    ak::String label;
    std::uint32_t messages_received{0};
    std::uint32_t messages_sent{0};
    ak::String protocol;
    StatsDataChannelState state{StatsDataChannelState::Unspecified};
};

// Local and remote candidates share one record.
struct CandidateStats {
    enum class Side : std::uint8_t {
        Local,
        Remote,
    };

    // Local unless set, so whoever fills in a remote candidate must change it.
    Side side{Side::Local};
    ak::String id;
    double timestamp{0};
    StatsIceCandidateType candidate_type{StatsIceCandidateType::Unspecified};
    bool deleted{false};
    ak::String ip;
    StatsNetworkType network_type{StatsNetworkType::Unspecified};
    std::uint16_t port{0};
    std::uint32_t priority{0};
    ak::String relay_protocol;
    ak::String url;
};

struct PeerConnectionStats {
    ak::String id;
    double timestamp{0};
    std::uint32_t data_channels_closed{0};
    std::uint32_t data_channels_opened{0};
    std::uint32_t data_channels_accepted{0};
    std::uint32_t data_channels_requested{0};
};

// The ICE transport and the SCTP transport.
struct TransportStats {
    enum class Kind : std::uint8_t {
        Ice,
        Sctp,
    };

    // Tells which of the two transports the byte counts belong to; it is Ice unless set.
    Kind kind{Kind::Ice};
    ak::String id;
    double timestamp{0};
    std::uint64_t bytes_received{0};
    std::uint64_t bytes_sent{0};
};

struct InboundRtpStats {
    ak::String id;
    double timestamp{0};
    std::uint32_t ssrc{0};
    ak::String kind;
    std::uint64_t packets_received{0};
    ak::String track_identifier;
    ak::String mid;
    std::optional<double> last_packet_received_timestamp;
    // Counted apart from bytes_received, which in the W3C statistics covers payload only; the two
    // have to be added for the whole RTP volume.
    std::uint64_t header_bytes_received{0};
    std::uint64_t bytes_received{0};
};

struct OutboundRtpStats {
    ak::String id;
    double timestamp{0};
    std::uint32_t ssrc{0};
    ak::String kind;
    std::uint64_t packets_sent{0};
    std::uint64_t bytes_sent{0};
    ak::String track_identifier;
    ak::String mid;
    ak::String rid;
    std::uint64_t header_bytes_sent{0};
    // In the W3C statistics, this and the next two count feedback that came back from the receiver
    // of this stream.
    std::uint32_t nack_count{0};
    std::uint32_t fir_count{0};
    std::uint32_t pli_count{0};
};

// The far end's view of a stream sent from here, as its RTCP reports describe it.
struct RemoteInboundRtpStats {
    ak::String id;
    double timestamp{0};
    std::uint32_t ssrc{0};
    ak::String kind;
    std::uint64_t packets_received{0};
    // Signed, because RTCP's count of lost packets goes below zero when duplicates arrive.
    std::int64_t packets_lost{0};
    // The id of the OutboundRtpStats record for the same stream.
    ak::String local_id;
    std::optional<double> round_trip_time;
    double total_round_trip_time{0};
    // In W3C terms a ratio, not a percentage: an RTCP field of 64 out of 256 is 0.25.
    double fraction_lost{0};
};

// The far end's account of a stream received here; its local_id names the matching
// InboundRtpStats.
struct RemoteOutboundRtpStats {
    ak::String id;
    double timestamp{0};
    std::uint32_t ssrc{0};
    ak::String kind;
    std::uint64_t packets_sent{0};
    std::uint64_t bytes_sent{0};
    ak::String local_id;
    std::optional<double> round_trip_time;
    std::uint64_t reports_sent{0};
    double total_round_trip_time{0};
    // The divisor for the mean round trip: a total of 0.9 s over 3 measurements is 0.3 s.
    std::uint64_t round_trip_time_measurements{0};
};

using StatsEntry = std::variant<CandidatePairStats, CertificateStats, CodecStats, DataChannelStats, CandidateStats,
    PeerConnectionStats, TransportStats, InboundRtpStats, OutboundRtpStats, RemoteInboundRtpStats, RemoteOutboundRtpStats>;

// Statistics identifier and entry, in no particular order.
struct StatsReport {
    // The identifier is held twice, as the pair's first half and as the id inside the entry, so a
    // producer has to fill in both. The vector does not refuse duplicates.
    ak::Vector<std::pair<ak::String, StatsEntry>> entries;
};

}
