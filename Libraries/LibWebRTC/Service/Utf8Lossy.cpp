/*
 * Checks text for well-formed UTF-8 and repairs it with replacement characters. The same prefix
 * scan serves the check and the repair, so only the bytes from the first bad one on are decoded
 * again.
 */
#include <AK/SecondHalf/Utf8.h>
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <cstdint>

namespace webrtc {

namespace {

    constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}

std::size_t valid_utf8_prefix_length(std::string_view bytes)
{
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        auto const sequence = ak::decode_utf8_lenient(bytes, offset);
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
    // Leaves room for one replacement. "a", 0xFF, "b" is 3 bytes, 6 are reserved, and the repaired
    // text takes 5.
    repaired.reserve(input.size() + replacement_character.size());
    repaired.append(input.substr(0, offset));
    while (offset < input.size()) {
        auto const sequence = ak::decode_utf8_lenient(input, offset);
        if (sequence.well_formed)
            repaired.append(input.substr(offset, sequence.length));
        else
            repaired.append(replacement_character);
        // Ill-formed sequences must report a length of at least 1 too, or the loop would not end.
        offset += sequence.length;
    }
    return repaired;
}

}
