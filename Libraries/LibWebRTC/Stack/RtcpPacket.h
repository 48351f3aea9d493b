#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Error.h>
#include <cstdint>
#include <optional>
#include <span>

namespace webrtc::stack {

enum class RtcpType : std::uint8_t {
    SenderReport = 200,
    ReceiverReport = 201,
    SourceDescription = 202,
    Goodbye = 203,
    TransportFeedback = 205,
    PayloadFeedback = 206,
};

// The feedback message type of transport-wide congestion control.
inline constexpr std::uint8_t transport_cc_format = 15;

struct RtcpReportBlock {
    bool operator==(RtcpReportBlock const&) const = default;

    std::uint32_t ssrc{0};
    std::uint8_t fraction_lost{0};
    // 24 bits, signed.
    std::int32_t cumulative_lost{0};
    std::uint32_t highest_sequence{0};
    std::uint32_t jitter{0};
    std::uint32_t last_sender_report{0};
    std::uint32_t delay_since_last_sender_report{0};
};

// One packet of a compound RTCP packet (RFC 3550, 4585). Reports are read
// into their fields; feedback keeps its sender and media SSRC and the rest
// as it came, as do the other types.
struct RtcpPacket {
    bool operator==(RtcpPacket const&) const = default;

    std::uint8_t type{0};
    // Report count, or the feedback message type.
    std::uint8_t count{0};
    std::uint32_t sender_ssrc{0};
    // Sender reports.
    std::uint64_t ntp_time{0};
    std::uint32_t rtp_time{0};
    std::uint32_t packet_count{0};
    std::uint32_t octet_count{0};
    ak::Vector<RtcpReportBlock> report_blocks;
    // Feedback.
    std::uint32_t media_ssrc{0};
    // What follows the fields above, padding removed.
    ak::Vector<std::uint8_t> body;
};

// Every length is checked against the compound packet before reading; one
// bad packet refuses the whole.
Result<ak::Vector<RtcpPacket>> parse_rtcp_compound(std::span<std::uint8_t const>);
ak::Vector<std::uint8_t> serialize_rtcp(RtcpPacket const&);

// One packet's arrival for transport-wide feedback: its transport sequence
// number and its arrival in microseconds on any steady clock.
struct TransportCcArrival {
    std::uint16_t sequence{0};
    std::int64_t arrival_us{0};
};

// Transport-wide feedback for arrivals sorted by sequence number (gaps are
// reported as not received).
RtcpPacket build_transport_cc_feedback(std::uint32_t sender_ssrc, std::uint32_t media_ssrc, std::uint8_t feedback_count, std::span<TransportCcArrival const>);
// The sequence numbers a transport-wide feedback reports as received.
Result<ak::Vector<std::uint16_t>> read_transport_cc_feedback(RtcpPacket const&);

}
