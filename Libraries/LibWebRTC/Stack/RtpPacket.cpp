/*
 * Converts RTP packets between wire bytes and the RtpPacket struct, and tells RTP and RTCP from
 * other traffic by the first two bytes. Parsing moves one offset forward through the fixed header,
 * the CSRC list and the extension block, then takes padding off the end, so the payload is
 * whatever lies between. Serializing writes the same sections in the same order and rebuilds the
 * extension block from its elements.
 */
#include <LibWebRTC/Stack/BigEndian.h>
#include <LibWebRTC/Stack/RtpPacket.h>
#include <algorithm>

namespace webrtc::stack {

namespace {

    bool is_two_byte_profile(std::uint16_t profile)
    {
        // The low four bits are free, so 0x1000 to 0x100F all match: 0x1005 & 0xFFF0 gives 0x1000.
        return (profile & 0xFFF0) == 0x1000;
    }

    // Splits an extension block into its elements. A truncated element fails the whole parse, but
    // an unknown profile is no error: its bytes are kept whole under id 0, and serialize() writes
    // them back without element headers.
    Result<ak::Vector<RtpHeaderExtension>> parse_extensions(std::uint16_t profile, std::span<std::uint8_t const> block)
    {
        ak::Vector<RtpHeaderExtension> extensions;
        if (profile != 0xBEDE && !is_two_byte_profile(profile)) {
            extensions.push_back({0, ak::Vector<std::uint8_t>(block.begin(), block.end())});
            return extensions;
        }
        bool const one_byte = profile == 0xBEDE;
        std::size_t offset = 0;
        while (offset < block.size()) {
            auto const first = block[offset];
            // In both forms a zero byte stands alone, with no length after it, so exactly one byte
            // is skipped.
            if (first == 0) {
                // Padding between elements.
                ++offset;
                continue;
            }
            std::uint8_t id = 0;
            std::size_t length = 0;
            if (one_byte) {
                id = first >> 4;
                // Id 15 ends the block; id 0 is only ever a padding byte.
                if (id == 15)
                    break;
                // Reached only with a non-zero low nibble, such as 0x03, since an all-zero byte
                // was skipped above.
                if (id == 0)
                    return StackError{"RTP header extension element with id 0"};
                // The low nibble holds the length minus one: 0x52 is id 5 with 3 data bytes. This
                // form therefore cannot express an empty element.
                length = (first & 0x0F) + 1u;
                offset += 1;
            } else {
                if (offset + 2 > block.size())
                    return StackError{"RTP header extension element cut short"};
                id = first;
                length = block[offset + 1];
                offset += 2;
            }
            if (offset + length > block.size())
                return StackError{"RTP header extension element longer than its block"};
            extensions.push_back({id, ak::Vector<std::uint8_t>(block.begin() + offset, block.begin() + offset + length)});
            offset += length;
        }
        return extensions;
    }

}

bool is_rtp_or_rtcp(std::span<std::uint8_t const> data)
{
    return data.size() >= 2 && (data[0] >> 6) == 2;
}

bool is_rtcp_packet(std::span<std::uint8_t const> data)
{
    // Read as RTP, this range is the marker bit with payload types 64 to 95: RTCP type 200 would
    // be marker plus 72. An RTP packet with such values is taken for RTCP.
    return is_rtp_or_rtcp(data) && data[1] >= 192 && data[1] <= 223;
}

Result<RtpPacket> RtpPacket::parse(std::span<std::uint8_t const> data)
{
    if (data.size() < fixed_header_size)
        return StackError{"RTP packet shorter than its fixed header"};
    if ((data[0] >> 6) != 2)
        return StackError{"RTP packet of another version than 2"};
    RtpPacket packet;
    bool const has_padding = data[0] & 0x20;
    packet.has_extension = data[0] & 0x10;
    std::size_t const csrc_count = data[0] & 0x0F;
    packet.marker = data[1] & 0x80;
    packet.payload_type = data[1] & 0x7F;
    packet.sequence_number = read_u16(data, 2);
    packet.timestamp = read_u32(data, 4);
    packet.ssrc = read_u32(data, 8);
    std::size_t offset = fixed_header_size;
    if (offset + 4 * csrc_count > data.size())
        return StackError{"RTP packet shorter than its CSRC list"};
    for (std::size_t index = 0; index < csrc_count; ++index, offset += 4)
        packet.csrcs.push_back(read_u32(data, offset));
    if (packet.has_extension) {
        if (offset + 4 > data.size())
            return StackError{"RTP packet shorter than its extension header"};
        packet.extension_profile = read_u16(data, offset);
        // The field counts 32-bit words after the four-byte extension header, so a value of 3
        // means 12 bytes.
        std::uint64_t const length = std::uint64_t{read_u16(data, offset + 2)} * 4;
        offset += 4;
        if (offset + length > data.size())
            return StackError{"RTP packet shorter than its extension block"};
        packet.extensions = WIRE_TRY(parse_extensions(packet.extension_profile, data.subspan(offset, length)));
        offset += length;
    }
    std::size_t end = data.size();
    if (has_padding) {
        auto const padding = data.back();
        // The last byte counts all padding including itself, so zero is invalid. With 20 bytes, a
        // 12-byte header and a last byte of 4, the payload is bytes 12 to 15. Padding may use up
        // the whole payload but not reach into the header.
        if (padding == 0 || offset + padding > end)
            return StackError{"RTP packet with invalid padding"};
        packet.padding_size = padding;
        end -= padding;
    }
    packet.payload.assign(data.begin() + offset, data.begin() + end);
    return packet;
}

// The first element wins if an id occurs twice. The span points into this packet's own storage, so
// it must not outlive the packet or a change to its extensions.
std::optional<std::span<std::uint8_t const>> RtpPacket::extension(std::uint8_t id) const
{
    for (auto const& element : extensions) {
        if (element.id == id)
            return std::span<std::uint8_t const>{element.data};
    }
    return std::nullopt;
}

ak::Vector<std::uint8_t> RtpPacket::extension_ids() const
{
    ak::Vector<std::uint8_t> ids;
    for (auto const& element : extensions)
        ids.push_back(element.id);
    return ids;
}

ak::Vector<std::uint8_t> RtpPacket::serialize() const
{
    ak::Vector<std::uint8_t> out;
    bool const with_extension = has_extension || !extensions.empty();
    out.push_back(static_cast<std::uint8_t>(0x80 | (padding_size ? 0x20 : 0) | (with_extension ? 0x10 : 0) | (csrcs.size() & 0x0F)));
    out.push_back(static_cast<std::uint8_t>((marker ? 0x80 : 0) | (payload_type & 0x7F)));
    write_u16(out, sequence_number);
    write_u32(out, timestamp);
    write_u32(out, ssrc);
    for (std::size_t index = 0; index < csrcs.size() && index < 15; ++index)
        write_u32(out, csrcs[index]);
    if (with_extension) {
        // A block has a single profile, so one element outside ids 1 to 14 or sizes 1 to 16 moves
        // all of them to the two-byte form. Without elements this is true, which gives 0xBEDE and
        // a length of zero.
        bool const fits_one_byte = std::ranges::all_of(extensions, [](RtpHeaderExtension const& element) {
            return element.id >= 1 && element.id <= 14 && !element.data.empty() && element.data.size() <= 16;
        });
        bool const raw = extension_profile != 0xBEDE && !is_two_byte_profile(extension_profile);
        ak::Vector<std::uint8_t> block;
        for (auto const& element : extensions) {
            if (raw) {
                block.insert(block.end(), element.data.begin(), element.data.end());
            } else if (fits_one_byte) {
                block.push_back(static_cast<std::uint8_t>(element.id << 4 | (element.data.size() - 1)));
                block.insert(block.end(), element.data.begin(), element.data.end());
            } else {
                block.push_back(element.id);
                // One byte holds lengths up to 255, so longer data is cut there. The length and
                // the copy must use the same limit, or a reader would lose its place in the block.
                block.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(element.data.size(), 255)));
                block.insert(block.end(), element.data.begin(), element.data.begin() + std::min<std::size_t>(element.data.size(), 255));
            }
        }
        // The length is written in 32-bit words, so 5 bytes are filled up to 8 and written as 2.
        // parse_extensions() skips these zeros between elements, but under an unknown profile they
        // become part of the data.
        while (block.size() % 4)
            block.push_back(0);
        write_u16(out, raw ? extension_profile : (fits_one_byte ? 0xBEDE : 0x1000));
        write_u16(out, static_cast<std::uint16_t>(block.size() / 4));
        out.insert(out.end(), block.begin(), block.end());
    }
    out.insert(out.end(), payload.begin(), payload.end());
    if (padding_size) {
        // The count includes its own byte: a padding_size of 4 gives three zeros and then 4.
        for (std::size_t index = 1; index < padding_size; ++index)
            out.push_back(0);
        out.push_back(padding_size);
    }
    return out;
}

}
