#include <LibWebRTC/Service/Utf8Lossy.h>
#include <cstdint>

namespace webrtc {

namespace {

    struct Sequence {
        std::size_t length;
        bool well_formed;
    };

    constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

    bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) { return byte >= low && byte <= high; }

    // The sequence at the start of the bytes, or the maximal subpart of an
    // ill-formed one: the longest prefix that a well-formed sequence could begin
    // with, at least one byte.
    Sequence sequence_at(std::string_view bytes)
    {
        auto const lead = static_cast<std::uint8_t>(bytes[0]);
        if (lead < 0x80)
            return {1, true};

        std::size_t continuation_count = 0;
        std::uint8_t second_low = 0x80;
        std::uint8_t second_high = 0xBF;
        if (in_range(lead, 0xC2, 0xDF)) {
            continuation_count = 1;
        } else if (in_range(lead, 0xE0, 0xEF)) {
            continuation_count = 2;
            if (lead == 0xE0)
                second_low = 0xA0;
            else if (lead == 0xED)
                second_high = 0x9F;
        } else if (in_range(lead, 0xF0, 0xF4)) {
            continuation_count = 3;
            if (lead == 0xF0)
                second_low = 0x90;
            else if (lead == 0xF4)
                second_high = 0x8F;
        } else {
            return {1, false};
        }

        for (std::size_t index = 1; index <= continuation_count; ++index) {
            if (index >= bytes.size())
                return {index, false};
            auto const byte = static_cast<std::uint8_t>(bytes[index]);
            bool const fits = index == 1 ? in_range(byte, second_low, second_high) : in_range(byte, 0x80, 0xBF);
            if (!fits)
                return {index, false};
        }
        return {continuation_count + 1, true};
    }

}

std::size_t valid_utf8_prefix_length(std::string_view bytes)
{
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        auto const sequence = sequence_at(bytes.substr(offset));
        if (!sequence.well_formed)
            return offset;
        offset += sequence.length;
    }
    return offset;
}

bool is_valid_utf8(std::string_view bytes)
{
    return valid_utf8_prefix_length(bytes) == bytes.size();
}

ak::String string_from_utf8_lossy_owned(ak::String bytes)
{
    std::string_view const input{bytes};
    std::size_t offset = valid_utf8_prefix_length(input);
    if (offset == input.size())
        return bytes;

    ak::String repaired;
    repaired.reserve(input.size() + replacement_character.size());
    repaired.append(input.substr(0, offset));
    while (offset < input.size()) {
        auto const sequence = sequence_at(input.substr(offset));
        if (sequence.well_formed)
            repaired.append(input.substr(offset, sequence.length));
        else
            repaired.append(replacement_character);
        offset += sequence.length;
    }
    return repaired;
}

}
