#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace webrtc::stack {

// Small exact readers for the stack's text formats: no sign, no spaces, no
// leading "+", nothing left over.
template<typename T>
std::optional<T> parse_decimal(std::string_view text, std::size_t max_digits = 20)
{
    if (text.empty() || text.size() > max_digits)
        return std::nullopt;
    for (char const character : text) {
        if (character < '0' || character > '9')
            return std::nullopt;
    }
    T value{};
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

template<typename T>
void append_decimal(ak::String& out, T value)
{
    char digits[24];
    auto const end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    out.append(digits, end);
}

// Splits at single spaces; an empty field (two spaces in a row) is kept as
// empty so that strict readers can refuse it.
template<typename Visitor>
void for_each_space_separated(std::string_view text, Visitor&& visitor)
{
    std::size_t start = 0;
    while (true) {
        auto const space = text.find(' ', start);
        if (space == std::string_view::npos) {
            visitor(text.substr(start));
            return;
        }
        visitor(text.substr(start, space - start));
        start = space + 1;
    }
}

ak::Vector<std::string_view> split_spaces(std::string_view);

// RFC 8839's ice-char: letters, digits, "+" and "/".
bool is_ice_char(char);
// RFC 8866's token characters.
bool is_token_char(char);
bool is_token(std::string_view);
// Equal when ASCII letters are folded to lower case (MIME types, DNS names).
bool equal_ignoring_ascii_case(std::string_view, std::string_view);

bool is_ipv4_address(std::string_view);
bool is_ipv6_address(std::string_view);

}
