/*
 * Turns RTCP datagrams into RtcpPacket values and back, and builds and reads transport-wide
 * congestion control feedback on top of them. Parsing splits a datagram by the length in each
 * header, strips padding and hands one packet at a time to parse_one, which fills the fields its
 * type has and leaves the rest in the body. Serializing writes the same layout in the same order.
 * The feedback functions work on that body alone, so a built packet still has to go through
 * serialize_rtcp to be sent.
 */
#include <LibWebRTC/Stack/RtcpPacket.h>
#include <LibWebRTC/Stack/BigEndian.h>
#include <algorithm>

namespace webrtc::stack {

namespace {

    // Six 32-bit words, in the order the two functions below read and write them.
    constexpr std::size_t report_block_size = 24;

    RtcpReportBlock read_report_block(std::span<std::uint8_t const> data)
    {
        RtcpReportBlock block;
        block.ssrc = read_u32(data, 0);
        block.fraction_lost = data[4];
        // The loss count is a signed 24-bit number sharing its word with the fraction lost. Bit 23
        // is the sign, so 0xFFFFFF is 16777215 - 16777216 = -1; duplicates can make it negative.
        auto lost = static_cast<std::int32_t>(read_u32(data, 4) & 0x00FFFFFF);
        if (lost & 0x00800000)
            lost -= 0x01000000;
        block.cumulative_lost = lost;
        block.highest_sequence = read_u32(data, 8);
        block.jitter = read_u32(data, 12);
        block.last_sender_report = read_u32(data, 16);
        block.delay_since_last_sender_report = read_u32(data, 20);
        return block;
    }

    void write_report_block(ak::Vector<std::uint8_t>& out, RtcpReportBlock const& block)
    {
        write_u32(out, block.ssrc);
        // The mask keeps the sign bits of a negative count out of the fraction's byte: -1 becomes
        // 0x00FFFFFF. The field holds -8388608 to 8388607.
        write_u32(out, static_cast<std::uint32_t>(block.fraction_lost) << 24 | (static_cast<std::uint32_t>(block.cumulative_lost) & 0x00FFFFFF));
        write_u32(out, block.highest_sequence);
        write_u32(out, block.jitter);
        write_u32(out, block.last_sender_report);
        write_u32(out, block.delay_since_last_sender_report);
    }

    // Expects one packet with its padding removed and at least the four header bytes, which
    // parse_rtcp_compound checks first. The header's length field is not looked at again here; the
    // span's size is what counts.
    Result<RtcpPacket> parse_one(std::span<std::uint8_t const> data)
    {
        RtcpPacket packet;
        packet.count = data[0] & 0x1F;
        packet.type = data[1];
        bool const names_sender = packet.type == static_cast<std::uint8_t>(RtcpType::SenderReport) || packet.type == static_cast<std::uint8_t>(RtcpType::ReceiverReport)
            || packet.type == static_cast<std::uint8_t>(RtcpType::TransportFeedback) || packet.type == static_cast<std::uint8_t>(RtcpType::PayloadFeedback);
        if (names_sender && data.size() < 8)
            return StackError{"RTCP packet shorter than its sender SSRC"};
        // Reached by types that need no sender SSRC, such as a BYE that names no source. What
        // follows the header, possibly nothing, becomes the body.
        if (data.size() < 8) {
            packet.body.assign(data.begin() + 4, data.end());
            return packet;
        }
        packet.sender_ssrc = read_u32(data, 4);
        std::size_t offset = 8;
        auto const read_blocks = [&]() -> Result<void> {
            // The count comes from the sender, so the room for the blocks is checked before any is
            // read. A receiver report with 2 blocks needs 8 + 2 * 24 = 56 bytes. The loop leaves
            // offset behind the last block, so any extension after it ends up in the body.
            if (offset + std::uint64_t{packet.count} * report_block_size > data.size())
                return StackError{"RTCP report shorter than its report blocks"};
            for (std::size_t index = 0; index < packet.count; ++index, offset += report_block_size)
                packet.report_blocks.push_back(read_report_block(data.subspan(offset, report_block_size)));
            return {};
        };
        switch (packet.type) {
        case static_cast<std::uint8_t>(RtcpType::SenderReport):
            if (data.size() < 28)
                return StackError{"RTCP sender report shorter than its sender information"};
            packet.ntp_time = std::uint64_t{read_u32(data, 8)} << 32 | read_u32(data, 12);
            packet.rtp_time = read_u32(data, 16);
            packet.packet_count = read_u32(data, 20);
            packet.octet_count = read_u32(data, 24);
            // The blocks of a sender report follow its 20 bytes of sender information, so offset
            // must move before read_blocks uses it.
            offset = 28;
            WIRE_TRY(read_blocks());
            break;
        case static_cast<std::uint8_t>(RtcpType::ReceiverReport):
            WIRE_TRY(read_blocks());
            break;
        case static_cast<std::uint8_t>(RtcpType::TransportFeedback):
        case static_cast<std::uint8_t>(RtcpType::PayloadFeedback):
            if (data.size() < 12)
                return StackError{"RTCP feedback shorter than its header"};
            packet.media_ssrc = read_u32(data, 8);
            offset = 12;
            break;
        default:
            // SDES and BYE carry chunks of sources from the first word on.
            offset = 4;
            // Undoes the read above: here the first word belongs to the body. serialize_rtcp
            // writes no sender SSRC for these types, so the word is not written twice.
            packet.sender_ssrc = 0;
            break;
        }
        packet.body.assign(data.begin() + offset, data.end());
        return packet;
    }

}

// One malformed packet fails the whole datagram, and the packets parsed before it are dropped with
// it.
Result<ak::Vector<RtcpPacket>> parse_rtcp_compound(std::span<std::uint8_t const> data)
{
    ak::Vector<RtcpPacket> packets;
    if (data.empty())
        return StackError{"empty RTCP packet"};
    std::size_t offset = 0;
    while (offset < data.size()) {
        if (data.size() - offset < 4)
            return StackError{"RTCP packet shorter than its header"};
        auto const header = data.subspan(offset);
        if ((header[0] >> 6) != 2)
            return StackError{"RTCP packet of another version than 2"};
        // The field counts 32-bit words less one, so 6 means (6 + 1) * 4 = 28 bytes. The result is
        // at least 4, which keeps the loop moving and the header inside the packet.
        std::uint64_t const length = (std::uint64_t{read_u16(header, 2)} + 1) * 4;
        if (length > header.size())
            return StackError{"RTCP packet longer than the datagram"};
        auto body = header.first(length);
        if (header[0] & 0x20) {
            // Padding ends the packet; its last byte counts it.
            auto const padding = body.back();
            // The count includes its own byte, so zero is invalid, and it may not reach into the
            // header. A 12-byte packet can have at most 8 bytes of padding.
            if (padding == 0 || padding > length - 4)
                return StackError{"RTCP packet with invalid padding"};
            body = body.first(length - padding);
        }
        packets.push_back(WIRE_TRY(parse_one(body)));
        // Steps by the full length, padding included, as the next packet starts after the padding.
        offset += length;
    }
    return packets;
}

// Writes fixed fields by type and then the body. For other types the body has to hold everything
// after the four header bytes.
ak::Vector<std::uint8_t> serialize_rtcp(RtcpPacket const& packet)
{
    ak::Vector<std::uint8_t> out;
    bool const is_report = packet.type == static_cast<std::uint8_t>(RtcpType::SenderReport) || packet.type == static_cast<std::uint8_t>(RtcpType::ReceiverReport);
    // A report counts the blocks it carries, at most 31.
    auto const count = is_report ? std::min<std::size_t>(packet.report_blocks.size(), 31) : packet.count & 0x1F;
    out.push_back(static_cast<std::uint8_t>(0x80 | count));
    out.push_back(packet.type);
    // Holds the place of the length, which is filled in once the size is known.
    write_u16(out, 0);
    bool const is_feedback = packet.type == static_cast<std::uint8_t>(RtcpType::TransportFeedback) || packet.type == static_cast<std::uint8_t>(RtcpType::PayloadFeedback);
    if (is_report || is_feedback)
        write_u32(out, packet.sender_ssrc);
    if (packet.type == static_cast<std::uint8_t>(RtcpType::SenderReport)) {
        write_u32(out, static_cast<std::uint32_t>(packet.ntp_time >> 32));
        write_u32(out, static_cast<std::uint32_t>(packet.ntp_time));
        write_u32(out, packet.rtp_time);
        write_u32(out, packet.packet_count);
        write_u32(out, packet.octet_count);
    }
    if (is_report) {
        // Uses the capped count, so the blocks written match the header; blocks beyond 31 are left
        // out.
        for (std::size_t index = 0; index < count; ++index)
            write_report_block(out, packet.report_blocks[index]);
    }
    if (is_feedback)
        write_u32(out, packet.media_ssrc);
    out.insert(out.end(), packet.body.begin(), packet.body.end());
    // RTCP lengths are whole words. These zeros are written without the padding bit, so a parser
    // sees them as the end of the body.
    while (out.size() % 4)
        out.push_back(0);
    // The inverse of the parser's rule: 32 bytes are 8 words, stored as 7.
    auto const words = out.size() / 4 - 1;
    out[2] = static_cast<std::uint8_t>(words >> 8);
    out[3] = static_cast<std::uint8_t>(words);
    return out;
}

// Arrivals must be in sequence order, each number once: the first gives the base, the last the
// count, and a single forward pass matches the rest. Without arrivals the body stays empty, which
// read_transport_cc_feedback rejects.
RtcpPacket build_transport_cc_feedback(std::uint32_t sender_ssrc, std::uint32_t media_ssrc, std::uint8_t feedback_count, std::span<TransportCcArrival const> arrivals)
{
    RtcpPacket packet;
    packet.type = static_cast<std::uint8_t>(RtcpType::TransportFeedback);
    packet.count = transport_cc_format;
    packet.sender_ssrc = sender_ssrc;
    packet.media_ssrc = media_ssrc;
    if (arrivals.empty())
        return packet;
    auto const base = arrivals.front().sequence;
    // The cast makes the count survive a wrap of the sequence number: from 65534 to 1 it is 4, for
    // 65534, 65535, 0 and 1.
    std::uint16_t const status_count = static_cast<std::uint16_t>(arrivals.back().sequence - base + 1);
    // The reference time counts 64 ms; deltas count 250 us from it.
    auto const reference = arrivals.front().arrival_us / 64000;
    auto& body = packet.body;
    write_u16(body, base);
    write_u16(body, status_count);
    body.push_back(static_cast<std::uint8_t>(reference >> 16));
    body.push_back(static_cast<std::uint8_t>(reference >> 8));
    body.push_back(static_cast<std::uint8_t>(reference));
    body.push_back(feedback_count);
    // One status per sequence number: 0 not received, 1 small delta, 2 large
    // or negative delta; written as two-bit status vector chunks of seven.
    ak::Vector<std::uint8_t> statuses;
    ak::Vector<std::uint8_t> deltas;
    // Deltas start from the rounded reference, not from the first arrival. An arrival at 130000 us
    // has reference 2, or 128000 us, and so a first delta of 2000 / 250 = 8.
    auto previous = reference * 64000;
    std::size_t next = 0;
    for (std::uint16_t index = 0; index < status_count; ++index) {
        auto const sequence = static_cast<std::uint16_t>(base + index);
        // A number with no arrival gets a status but no delta, and next stays on the arrival still
        // to be matched.
        if (next >= arrivals.size() || arrivals[next].sequence != sequence) {
            statuses.push_back(0);
            continue;
        }
        auto const delta = (arrivals[next].arrival_us - previous) / 250;
        // Moves by the rounded delta and not to the true arrival, so rounding errors do not add
        // up. After 128000, an arrival at 130100 gives 8 and moves to 130000; one at 130300 then
        // gives 1.
        previous += delta * 250;
        ++next;
        // A small delta takes one byte and reaches 255 * 250 us = 63.75 ms. Larger or negative
        // ones take two signed bytes.
        if (delta >= 0 && delta <= 255) {
            statuses.push_back(1);
            deltas.push_back(static_cast<std::uint8_t>(delta));
        } else {
            auto const clamped = static_cast<std::int16_t>(std::clamp<std::int64_t>(delta, -32768, 32767));
            statuses.push_back(2);
            write_u16(deltas, static_cast<std::uint16_t>(clamped));
        }
    }
    for (std::size_t start = 0; start < statuses.size(); start += 7) {
        // The two top bits mark a vector of two-bit statuses, the first in the highest place.
        // Statuses 1, 0, 2 give 0xC000 | 0x1000 | 0x0200 = 0xD200. Places past the last status
        // stay 0, and the reader stops at the status count.
        std::uint16_t chunk = 0xC000;
        for (std::size_t index = 0; index < 7; ++index) {
            auto const status = start + index < statuses.size() ? statuses[start + index] : 0;
            chunk |= static_cast<std::uint16_t>(status << (12 - 2 * index));
        }
        write_u16(body, chunk);
    }
    // The deltas follow after all chunks, so they are gathered apart while the statuses are built.
    body.insert(body.end(), deltas.begin(), deltas.end());
    return packet;
}

// Returns the sequence numbers reported as received, in order. The reference time and the deltas
// are not read, so deltas that are cut short go unnoticed.
Result<ak::Vector<std::uint16_t>> read_transport_cc_feedback(RtcpPacket const& packet)
{
    StackError const invalid{"invalid transport-wide feedback"};
    if (packet.type != static_cast<std::uint8_t>(RtcpType::TransportFeedback) || packet.count != transport_cc_format || packet.body.size() < 8)
        return invalid;
    std::span<std::uint8_t const> const body{packet.body};
    auto const base = read_u16(body, 0);
    std::size_t const status_count = read_u16(body, 2);
    ak::Vector<std::uint16_t> received;
    std::size_t offset = 8;
    std::size_t seen = 0;
    // Each round uses up two bytes, so even a run of length zero cannot loop forever: the body
    // ends and the feedback is invalid. A status count of zero returns an empty list.
    while (seen < status_count) {
        if (offset + 2 > body.size())
            return invalid;
        auto const chunk = read_u16(body, offset);
        offset += 2;
        auto const take = [&](std::uint8_t status) {
            // Any status but 0 counts as received. The cast wraps the number past 65535 just as
            // the builder does.
            if (status != 0 && seen < status_count)
                received.push_back(static_cast<std::uint16_t>(base + seen));
            ++seen;
        };
        if (!(chunk & 0x8000)) {
            // Run length: one status for many.
            auto const status = static_cast<std::uint8_t>((chunk >> 13) & 0x3);
            for (std::size_t run = chunk & 0x1FFF; run > 0 && seen < status_count; --run)
                take(status);
        } else if (chunk & 0x4000) {
            for (int index = 0; index < 7 && seen < status_count; ++index)
                take(static_cast<std::uint8_t>((chunk >> (12 - 2 * index)) & 0x3));
        } else {
            // One bit per packet, fourteen in a chunk, from bit 13 down: 0xA000 marks the first as
            // received and the other thirteen as not.
            for (int index = 0; index < 14 && seen < status_count; ++index)
                take(static_cast<std::uint8_t>((chunk >> (13 - index)) & 0x1));
        }
    }
    return received;
}

}
