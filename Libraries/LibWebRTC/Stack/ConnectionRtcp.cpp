/*
 * Turns packet counters into RTCP reports and applies the peer's reports to the matching senders
 * and tracks. Arriving RTP advances a track's sequence range in note_received, and send_reports
 * later reads that range through report_block_for. In the other direction on_rtcp unprotects and
 * parses a compound, lets note_rtcp record loss, round trip and sender report times, then queues
 * the packets for senders and receivers. Reports and transport feedback both leave through
 * send_rtcp, which drops them quietly unless SRTP and ICE are in place and the connection is open.
 */
#include <LibWebRTC/Stack/ConnectionCore.h>
#include <LibWebRTC/Stack/MediaParameters.h>
#include <LibWebRTC/Stack/StackClock.h>
#include <LibWebRTC/Stack/StackLog.h>
#include <algorithm>

// RTCP of a connection: reading the peer's reports and feedback, sending
// ours, and the transport-wide sequence numbers that feedback refers to.
namespace webrtc::stack {

namespace {

    // NTP counts seconds from 1900 and the system clock from 1970; this is the distance between
    // them.
    constexpr std::uint64_t ntp_epoch_offset = 2208988800ull;

    // Seconds go in the upper 32 bits and the fraction of a second in the lower. Half a second is
    // 500000000 ns and becomes 0x80000000. The nanoseconds stay below 2^30, so shifting them by 32
    // cannot overflow.
    std::uint64_t ntp_now()
    {
        auto const since = std::chrono::system_clock::now().time_since_epoch();
        auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        auto const fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
        return (static_cast<std::uint64_t>(seconds.count()) + ntp_epoch_offset) << 32 | ((static_cast<std::uint64_t>(fraction) << 32) / 1000000000ull);
    }

    // Keeps the low 16 bits of the seconds and the high 16 of the fraction, so one unit is 1/65536
    // s. The value wraps after about 18 hours, so differences have to be taken modulo 2^32.
    std::uint32_t ntp_middle(std::uint64_t ntp)
    {
        return static_cast<std::uint32_t>(ntp >> 16);
    }

    // Needs a track with base_sequence set. It also moves the track's interval markers, so an
    // extra call would start a new loss interval and hide losses from the next report.
    RtcpReportBlock report_block_for(RemoteTrack& track)
    {
        RtcpReportBlock block;
        block.ssrc = track.ssrc();
        // With base 65530, one wrap and a highest sequence of 5 this is 65541, so 12 packets were
        // expected.
        auto const extended_max = std::uint64_t{track.cycles} + track.max_sequence;
        auto const expected = extended_max - *track.base_sequence + 1;
        auto const lost = static_cast<std::int64_t>(expected) - static_cast<std::int64_t>(track.packets_received);
        // The wire field is a signed 24-bit number. It goes negative when more packets were
        // counted than the range spans.
        block.cumulative_lost = static_cast<std::int32_t>(std::clamp<std::int64_t>(lost, -0x800000, 0x7FFFFF));
        auto const expected_interval = static_cast<std::int64_t>(expected - track.expected_prior);
        auto const received_interval = static_cast<std::int64_t>(track.packets_received - track.received_prior);
        auto const lost_interval = expected_interval - received_interval;
        track.expected_prior = expected;
        track.received_prior = track.packets_received;
        // Loss since the previous block in 256ths: 50 expected and 5 lost give 1280 / 50 = 25.
        // Losing everything would give 256, which does not fit the byte, hence the cap.
        block.fraction_lost = expected_interval == 0 || lost_interval <= 0 ? 0 : static_cast<std::uint8_t>(std::min<std::int64_t>((lost_interval << 8) / expected_interval, 255));
        block.highest_sequence = static_cast<std::uint32_t>(extended_max);
        if (track.last_sender_report) {
            block.last_sender_report = track.last_sender_report;
            // Microseconds become units of 1/65536 s, so 500000 us is 32768.
            block.delay_since_last_sender_report = static_cast<std::uint32_t>((steady_microseconds() - track.last_sender_report_arrival_us) * 65536 / 1000000);
        }
        return block;
    }

}

void ConnectionCore::note_received(RemoteTrack& track, RtpPacket const& packet)
{
    auto const sequence = packet.sequence_number;
    if (!track.base_sequence) {
        track.base_sequence = sequence;
        track.max_sequence = sequence;
        return;
    }
    // The distance modulo 65536 tells new from late. From 65534 to 2 it is 4, so the packet is new
    // and, being numerically smaller, marks a wrap. From 2 back to 65533 it is 65531, so the
    // packet is late and changes nothing.
    auto const ahead = static_cast<std::uint16_t>(sequence - track.max_sequence);
    if (ahead != 0 && ahead < 0x8000) {
        if (sequence < track.max_sequence)
            track.cycles += 65536;
        track.max_sequence = sequence;
    }
}

void ConnectionCore::send_rtp(RtpPacket packet, RtpSender& sender)
{
    if (!m_srtp || !m_ice || m_closed)
        return;
    if (auto const id = extension_id(sender.negotiated(), transport_cc_extension_uri)) {
        // One counter serves all senders of the connection. A number is used up even if protecting
        // or sending the packet then fails.
        auto const sequence = m_transport_sequence++;
        packet.extensions.push_back({*id, {static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence)}});
    }
    auto data = packet.serialize();
    // Taken before protection, which may change the length, so header_bytes_sent covers just the
    // serialized headers and extensions.
    auto const size = data.size();
    if (m_srtp->protect_rtp(data).is_error())
        return;
    if (m_ice->send(data).is_error())
        return;
    // Reached only after a successful send; send_reports relies on packets_sent to decide who owes
    // a sender report.
    sender.packets_sent += 1;
    sender.bytes_sent += packet.payload.size();
    sender.header_bytes_sent += size - packet.payload.size();
}

void ConnectionCore::on_rtcp(ak::Vector<std::uint8_t> data)
{
    if (auto unprotected = m_srtp->unprotect_rtcp(data); unprotected.is_error()) {
        drop_media_packet(unprotected.error().message());
        return;
    }
    auto packets = parse_rtcp_compound(data);
    if (packets.is_error()) {
        drop_media_packet(packets.error().message());
        return;
    }
    // Recorded before queueing, so a reader of the queues finds the senders and tracks already
    // updated.
    for (auto const& packet : packets.value())
        note_rtcp(packet);
    // Senders and receivers each read what came; what concerns them is
    // theirs to pick.
    for (auto const& transceiver : transceivers()) {
        if (transceiver->is_stopped())
            continue;
        transceiver->sender()->rtcp_queue().push(packets.value());
        transceiver->receiver()->rtcp_queue().push(packets.value());
    }
}

void ConnectionCore::note_rtcp(RtcpPacket const& packet)
{
    bool const is_sender_report = packet.type == static_cast<std::uint8_t>(RtcpType::SenderReport);
    if (!is_sender_report && packet.type != static_cast<std::uint8_t>(RtcpType::ReceiverReport))
        return;
    auto const now_ntp = ntp_now();
    for (auto const& transceiver : transceivers()) {
        auto const sender = transceiver->sender();
        for (auto const& block : packet.report_blocks) {
            if (block.ssrc != sender->ssrc())
                continue;
            sender->remote_report = block;
            sender->remote_report_timestamp = seconds_since_epoch();
            if (block.last_sender_report) {
                // If the peer got our report at 650000, held it for 43446 and now is 700000, 6554
                // units remain, about 0.1 s. A negative result wraps to a huge number and fails
                // the test below.
                auto const units = static_cast<std::uint32_t>(ntp_middle(now_ntp) - block.last_sender_report - block.delay_since_last_sender_report);
                // A report from the future or of more than a minute is not a
                // round trip.
                if (units < 60u * 65536u) {
                    sender->round_trip_time = units / 65536.0;
                    sender->total_round_trip_time += *sender->round_trip_time;
                }
            }
        }
        if (!is_sender_report)
            continue;
        auto const track = transceiver->receiver()->track();
        if (track && track->ssrc() == packet.sender_ssrc) {
            // Kept in the middle form because report_block_for echoes it to the peer; the arrival
            // time beside it uses the steady clock, so wall clock jumps do not distort the delay.
            track->last_sender_report = ntp_middle(packet.ntp_time);
            track->last_sender_report_arrival_us = steady_microseconds();
            track->remote_packets_sent = packet.packet_count;
            track->remote_bytes_sent = packet.octet_count;
            track->remote_reports += 1;
            track->remote_report_timestamp = seconds_since_epoch();
        }
    }
}

void ConnectionCore::send_rtcp(ak::Vector<RtcpPacket> const& packets)
{
    if (!m_srtp || !m_ice || m_closed || packets.empty())
        return;
    // The packets are joined back to back and protected once, as a single compound.
    ak::Vector<std::uint8_t> compound;
    for (auto const& packet : packets) {
        auto const bytes = serialize_rtcp(packet);
        compound.insert(compound.end(), bytes.begin(), bytes.end());
    }
    if (m_srtp->protect_rtcp(compound).is_error())
        return;
    (void)m_ice->send(compound);
}

void ConnectionCore::send_reports()
{
    ak::Vector<RtcpReportBlock> blocks;
    std::uint32_t reporter = 0;
    ak::Vector<std::shared_ptr<RtpSender>> senders;
    for (auto const& transceiver : transceivers()) {
        auto const sender = transceiver->sender();
        // Chosen before the stopped check, so a receiver report has a source even when the first
        // transceiver is stopped.
        if (!reporter)
            reporter = sender->ssrc();
        if (transceiver->is_stopped())
            continue;
        if (sender->packets_sent > 0)
            senders.push_back(sender);
        // The RTCP count field has five bits, so a packet holds at most 31 blocks. Tracks past
        // that are not passed to report_block_for and keep their interval open.
        if (auto const track = transceiver->receiver()->track(); track && track->base_sequence && blocks.size() < 31)
            blocks.push_back(report_block_for(*track));
    }
    ak::Vector<RtcpPacket> packets;
    auto const ntp = ntp_now();
    for (auto const& sender : senders) {
        RtcpPacket report;
        report.type = static_cast<std::uint8_t>(RtcpType::SenderReport);
        report.sender_ssrc = sender->ssrc();
        report.ntp_time = ntp;
        report.rtp_time = sender->current_timestamp();
        report.packet_count = static_cast<std::uint32_t>(sender->packets_sent);
        report.octet_count = static_cast<std::uint32_t>(sender->bytes_sent);
        // Only the first sender report carries the blocks, so the peer does not get them twice.
        if (packets.empty()) {
            report.report_blocks = blocks;
            report.count = static_cast<std::uint8_t>(blocks.size());
        }
        sender->last_sender_report = ntp_middle(ntp);
        packets.push_back(std::move(report));
    }
    // With nothing sent yet, a receiver report carries the blocks instead.
    if (packets.empty() && !blocks.empty()) {
        RtcpPacket report;
        report.type = static_cast<std::uint8_t>(RtcpType::ReceiverReport);
        report.sender_ssrc = reporter;
        report.report_blocks = std::move(blocks);
        report.count = static_cast<std::uint8_t>(report.report_blocks.size());
        packets.push_back(std::move(report));
    }
    send_rtcp(packets);
}

void ConnectionCore::send_transport_feedback()
{
    if (m_arrivals.empty())
        return;
    auto arrivals = std::move(m_arrivals);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    m_arrivals.clear();
    // Sequence numbers in order from the first one, across a wrap.
    auto const first = arrivals.front().sequence;
    // Ordering by distance from the first puts 65534, 1, 65535 as 65534, 65535, 1. The sort must
    // come before unique, which drops only neighbouring duplicates.
    std::ranges::sort(arrivals, [&](TransportCcArrival const& a, TransportCcArrival const& b) {
        return static_cast<std::uint16_t>(a.sequence - first) < static_cast<std::uint16_t>(b.sequence - first);
    });
    auto const same_sequence = [](TransportCcArrival const& a, TransportCcArrival const& b) { return a.sequence == b.sequence; };
    arrivals.erase(std::unique(arrivals.begin(), arrivals.end(), same_sequence), arrivals.end());
    std::uint32_t reporter = 0;
    if (auto const all = transceivers(); !all.empty())
        reporter = all.front()->sender()->ssrc();
    send_rtcp({build_transport_cc_feedback(reporter, m_feedback_media_ssrc, m_feedback_count++, arrivals)});
}

}
