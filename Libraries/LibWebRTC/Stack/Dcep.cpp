/*
 * Turns the messages that set up a data channel into bytes and back. Parsing picks the message by
 * its first byte and accepts it only if its size fits exactly, so a parsed open message holds a
 * complete label and protocol. Encoding writes the same layout in the same order, and the two must
 * change together. No state is kept between calls.
 */
#include <LibWebRTC/Stack/Dcep.h>
#include <LibWebRTC/Stack/BigEndian.h>

namespace webrtc::stack {

namespace {

    constexpr std::uint8_t message_type_ack = 0x02;
    constexpr std::uint8_t message_type_open = 0x03;
    constexpr std::size_t open_header_size = 12;

    bool is_known_channel_type(std::uint8_t type)
    {
        // The enum has a fixed underlying type, so casting an arbitrary byte is well defined; a
        // value such as 0x03 matches no case and is refused.
        switch (static_cast<DcepChannelType>(type)) {
        case DcepChannelType::Reliable:
        case DcepChannelType::PartialReliableRetransmit:
        case DcepChannelType::PartialReliableTimed:
        case DcepChannelType::ReliableUnordered:
        case DcepChannelType::PartialReliableRetransmitUnordered:
        case DcepChannelType::PartialReliableTimedUnordered:
            return true;
        }
        return false;
    }

    Result<DcepMessage> parse_open(std::span<std::uint8_t const> bytes)
    {
        // Guards the fixed-offset reads below, the last of which covers bytes 10 and 11.
        if (bytes.size() < open_header_size)
            return StackError{"DATA_CHANNEL_OPEN is too short"};
        if (!is_known_channel_type(bytes[1]))
            return StackError{"DATA_CHANNEL_OPEN has an unknown channel type"};
        DcepOpen open;
        open.channel_type = static_cast<DcepChannelType>(bytes[1]);
        open.priority = read_u16(bytes, 2);
        open.reliability_parameter = read_u32(bytes, 4);
        std::uint64_t const label_length = read_u16(bytes, 8);
        std::uint64_t const protocol_length = read_u16(bytes, 10);
        // Label and protocol must fill the rest exactly: a 4-byte label with an empty protocol
        // needs 12 + 4 + 0 = 16 bytes. This check also keeps both subspans inside the message, and
        // the 64-bit sum cannot overflow.
        if (open_header_size + label_length + protocol_length != bytes.size())
            return StackError{"DATA_CHANNEL_OPEN lengths do not match its size"};
        auto const label = bytes.subspan(open_header_size, label_length);
        auto const protocol = bytes.subspan(open_header_size + label_length, protocol_length);
        open.label.assign(label.begin(), label.end());
        open.protocol.assign(protocol.begin(), protocol.end());
        return DcepMessage{std::move(open)};
    }

}

Result<DcepMessage> parse_dcep_message(std::span<std::uint8_t const> bytes)
{
    if (bytes.empty())
        return StackError{"empty data channel establishment message"};
    switch (bytes[0]) {
    case message_type_open:
        return parse_open(bytes);
    case message_type_ack:
        if (bytes.size() != 1)
            return StackError{"DATA_CHANNEL_ACK has trailing bytes"};
        return DcepMessage{DcepAck{}};
    default:
        return StackError{"unknown data channel establishment message type"};
    }
}

ak::Vector<std::uint8_t> encode_dcep_message(DcepMessage const& message)
{
    ak::Vector<std::uint8_t> out;
    if (std::holds_alternative<DcepAck>(message)) {
        out.push_back(message_type_ack);
        return out;
    }
    // The variant has two alternatives, so what is not an ack is an open message.
    auto const& open = std::get<DcepOpen>(message);
    out.push_back(message_type_open);
    out.push_back(static_cast<std::uint8_t>(open.channel_type));
    write_u16(out, open.priority);
    write_u32(out, open.reliability_parameter);
    write_u16(out, static_cast<std::uint16_t>(open.label.size()));
    write_u16(out, static_cast<std::uint16_t>(open.protocol.size()));
    out.insert(out.end(), open.label.begin(), open.label.end());
    out.insert(out.end(), open.protocol.begin(), open.protocol.end());
    return out;
}

}
