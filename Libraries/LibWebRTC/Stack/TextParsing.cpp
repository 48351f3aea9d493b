/*
 * Strict character, token and address checks for the stack's text formats, independent of the
 * locale. They report a verdict and change nothing; address syntax is left to inet_pton.
 */
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace webrtc::stack {

namespace {

    // inet_pton wants a C string.
    bool parses_as_address(int family, std::string_view text)
    {
        // INET6_ADDRSTRLEN is 46 and counts the terminator, so at most 45 characters pass.
        constexpr std::size_t longest_address_text = INET6_ADDRSTRLEN;
        if (text.empty() || text.size() >= longest_address_text)
            return false;
        char terminated[longest_address_text];
        text.copy(terminated, text.size());
        terminated[text.size()] = '\0';
        // Sized for IPv6's 16 bytes, which also holds IPv4's 4.
        unsigned char address[sizeof(in6_addr)];
        return ::inet_pton(family, terminated, address) == 1;
    }

}

// The fields are views into the text, which must outlive them. "a b" gives two fields, and an
// empty text gives one empty field.
ak::Vector<std::string_view> split_spaces(std::string_view text)
{
    ak::Vector<std::string_view> fields;
    for_each_space_separated(text, [&](std::string_view field) { fields.push_back(field); });
    return fields;
}

bool is_ice_char(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9') || character == '+' || character == '/';
}

bool is_token_char(char character)
{
    if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9'))
        return true;
    return std::string_view{"!#$%&'*+-.^_`{|}~"}.find(character) != std::string_view::npos;
}

bool is_token(std::string_view text)
{
    // all_of holds for an empty range, so emptiness is refused separately.
    return !text.empty() && std::ranges::all_of(text, is_token_char);
}

bool is_ipv4_address(std::string_view text)
{
    return parses_as_address(AF_INET, text);
}

bool is_ipv6_address(std::string_view text)
{
    return text.find(':') != std::string_view::npos && parses_as_address(AF_INET6, text);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    // Folds only A to Z; bytes outside ASCII must match exactly.
    auto const lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    return a.size() == b.size() && std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}
