#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Error.h>
#include <cstdint>
#include <optional>
#include <span>

namespace webrtc::stack {

// One RTP header extension element (RFC 8285), in the one-byte or two-byte
// form.
struct RtpHeaderExtension {
    bool operator==(RtpHeaderExtension const&) const = default;

    std::uint8_t id{0};
    ak::Vector<std::uint8_t> data;
};

// An RTP packet (RFC 3550) as read from or written to the wire.
struct RtpPacket {
    bool operator==(RtpPacket const&) const = default;

    static constexpr std::size_t fixed_header_size = 12;

    // Checks every length against the packet's size before reading; the
    // payload is what is left after the header, its extensions and padding.
    static Result<RtpPacket> parse(std::span<std::uint8_t const>);
    // One-byte extension form when every element fits it, else two-byte.
    ak::Vector<std::uint8_t> serialize() const;

    std::optional<std::span<std::uint8_t const>> extension(std::uint8_t id) const;
    ak::Vector<std::uint8_t> extension_ids() const;

    bool marker{false};
    std::uint8_t payload_type{0};
    std::uint16_t sequence_number{0};
    std::uint32_t timestamp{0};
    std::uint32_t ssrc{0};
    ak::Vector<std::uint32_t> csrcs;
    // Whether the header carries an extension block, even an empty one.
    bool has_extension{false};
    // The block's profile: 0xBEDE, 0x100x, or another one whose data is kept
    // whole in `extensions` under id 0.
    std::uint16_t extension_profile{0xBEDE};
    ak::Vector<RtpHeaderExtension> extensions;
    ak::Vector<std::uint8_t> payload;
    std::uint8_t padding_size{0};
};

// RTP and RTCP share a port (RFC 5761): RTCP packet types are 192 to 223 in
// the second byte, where RTP has marker and payload type.
bool is_rtcp_packet(std::span<std::uint8_t const>);
// Version 2 in the first two bits: RTP or RTCP rather than DTLS or STUN.
bool is_rtp_or_rtcp(std::span<std::uint8_t const>);

}
