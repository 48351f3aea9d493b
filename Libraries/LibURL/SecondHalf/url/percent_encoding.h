#pragma once

// The percent-encode sets, and percent-encoding and decoding over views.

#include <AK/SecondHalf/Allocator.h>
#include <LibURL/SecondHalf/url/input.h>
#include <array>
#include <cstdint>
#include <string_view>

namespace url {

// Each set holds every code point below U+0020 and above U+007E and those
// of the sets before it, except that the special-query set is the query set
// and "'" alone.
enum class PercentEncodeSet : std::uint8_t {
    C0Control = 0,
    Fragment = 1,
    Query = 2,
    SpecialQuery = 3,
    Path = 4,
    Userinfo = 5,
    Component = 6,
    FormUrlencoded = 7,
};

namespace detail {

    constexpr bool contains(std::string_view characters, char32_t c) { return characters.find(static_cast<char>(c)) != std::string_view::npos; }

    constexpr bool printable_ascii_in_set(char32_t c, PercentEncodeSet set)
    {
        switch (set) {
        case PercentEncodeSet::C0Control:
            return false;
        case PercentEncodeSet::Fragment:
            return contains(" \"<>`", c);
        case PercentEncodeSet::Query:
            return contains(" \"#<>", c);
        case PercentEncodeSet::SpecialQuery:
            return printable_ascii_in_set(c, PercentEncodeSet::Query) || c == '\'';
        case PercentEncodeSet::Path:
            return printable_ascii_in_set(c, PercentEncodeSet::Query) || contains("?^`{}", c);
        case PercentEncodeSet::Userinfo:
            return printable_ascii_in_set(c, PercentEncodeSet::Path) || contains("/:;=@[\\]|", c);
        case PercentEncodeSet::Component:
            return printable_ascii_in_set(c, PercentEncodeSet::Userinfo) || contains("$%&+,", c);
        case PercentEncodeSet::FormUrlencoded:
            return printable_ascii_in_set(c, PercentEncodeSet::Component) || contains("!'()~", c);
        }
        return true;
    }

    // Bit n of an ASCII character's entry tells whether the set of value n holds
    // it.
    inline constexpr std::array<std::uint8_t, 128> ascii_set_membership = [] {
        std::array<std::uint8_t, 128> table{};
        for (char32_t c = 0; c < 128; ++c) {
            for (unsigned set = 0; set < 8; ++set) {
                if (c < 0x20 || c == 0x7F || printable_ascii_in_set(c, static_cast<PercentEncodeSet>(set)))
                    table[c] |= static_cast<std::uint8_t>(1u << set);
            }
        }
        return table;
    }();

}

// Looked up in a table: the parser asks for every character it copies.
inline bool is_in_percent_encode_set(char32_t c, PercentEncodeSet set)
{
    return c >= 0x80 || (detail::ascii_set_membership[c] >> static_cast<unsigned>(set) & 1);
}

// "%" and two uppercase hexadecimal digits for each UTF-8 byte.
void percent_encode_code_point(ak::String& out, char32_t);
void percent_encode_octet(ak::String& out, std::uint8_t);

void utf8_percent_encode(InputView, PercentEncodeSet, bool space_as_plus, ak::String& out);

// "%" and two hexadecimal digits become the byte they spell; everything else,
// a "%" not so followed too, is copied.
ak::String percent_decode_bytes(std::string_view);
// The view as UTF-8, percent-decoded.
ak::String percent_decode_view(InputView);

}
