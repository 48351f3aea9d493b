#include <LibWebRTC/Service/UnicodeWhitespace.h>
#include <array>

namespace webrtc {

namespace {

    // Every White_Space code point, UTF-8 encoded. Each encoding starts with a
    // byte that no other sequence can hold inside it, so a match at either end of
    // the text is always a whole code point.
    constexpr std::array<std::string_view, 25> whitespace_encodings{
        "\t", "\n", "\v", "\f", "\r", " ",
        "\xC2\x85", "\xC2\xA0",
        "\xE1\x9A\x80",
        "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
        "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80"};

    std::size_t leading_whitespace_length(std::string_view text)
    {
        for (auto const encoding : whitespace_encodings) {
            if (text.starts_with(encoding))
                return encoding.size();
        }
        return 0;
    }

    std::size_t trailing_whitespace_length(std::string_view text)
    {
        for (auto const encoding : whitespace_encodings) {
            if (text.ends_with(encoding))
                return encoding.size();
        }
        return 0;
    }

}

std::string_view trim_unicode_whitespace(std::string_view text)
{
    while (auto const length = leading_whitespace_length(text))
        text.remove_prefix(length);
    while (auto const length = trailing_whitespace_length(text))
        text.remove_suffix(length);
    return text;
}

}
