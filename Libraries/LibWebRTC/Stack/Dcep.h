#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Error.h>
#include <cstdint>
#include <span>
#include <variant>

namespace webrtc::stack {

// SCTP payload protocol identifiers of data channels.
enum class Ppid : std::uint32_t {
    Dcep = 50,
    String = 51,
    Binary = 53,
    StringEmpty = 56,
    BinaryEmpty = 57,
};

// The channel types of a DATA_CHANNEL_OPEN message: reliability in the low
// bits, unordered delivery in the high bit.
enum class DcepChannelType : std::uint8_t {
    Reliable = 0x00,
    PartialReliableRetransmit = 0x01,
    PartialReliableTimed = 0x02,
    ReliableUnordered = 0x80,
    PartialReliableRetransmitUnordered = 0x81,
    PartialReliableTimedUnordered = 0x82,
};

struct DcepOpen {
    bool operator==(DcepOpen const&) const = default;

    bool ordered() const { return (static_cast<std::uint8_t>(channel_type) & 0x80) == 0; }

    DcepChannelType channel_type{DcepChannelType::Reliable};
    std::uint16_t priority{0};
    // Retransmissions or lifetime in milliseconds, by the channel type.
    std::uint32_t reliability_parameter{0};
    ak::String label;
    ak::String protocol;
};

struct DcepAck {
    bool operator==(DcepAck const&) const = default;
};

using DcepMessage = std::variant<DcepOpen, DcepAck>;

// Reads one data-channel establishment message as it arrived from the peer;
// the error says what is malformed.
Result<DcepMessage> parse_dcep_message(std::span<std::uint8_t const>);
ak::Vector<std::uint8_t> encode_dcep_message(DcepMessage const&);

}
