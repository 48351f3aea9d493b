/*
 * Parses STUN and TURN URLs into their parts and writes them back. parse takes the scheme first,
 * because it sets the default port and transport, then cuts off the query, reads the host and lets
 * an explicit port or transport replace the defaults. serialize writes the port out even when it
 * is the default, so "turn:host" comes back as "turn:host:3478?transport=udp".
 */
#include <LibWebRTC/Service/IceUrl.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>
#include <array>
#include <charconv>

namespace webrtc {

namespace {

    // In the order of the IceScheme values: parse casts an index to the enum and ice_scheme_name
    // indexes with the enum.
    constexpr std::array<std::string_view, 4> scheme_names{"stun", "stuns", "turn", "turns"};
    // Tied to the order of IceTransport in the same way.
    constexpr std::array<std::string_view, 2> transport_names{"udp", "tcp"};

    // The characters of a registered name that are not percent-encodings: the
    // unreserved characters and the sub-delimiters.
    bool is_host_name_character(char character)
    {
        if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9'))
            return true;
        return std::string_view{"-._~!$&'()*+,;="}.find(character) != std::string_view::npos;
    }

    Result<std::uint16_t> parse_port(std::string_view text)
    {
        Error const invalid{"invalid port"};
        // With one to five digits and nothing else, from_chars cannot fail below: the largest
        // value is 99999, which fits 32 bits. Port 0 is accepted.
        if (text.empty() || text.size() > 5 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
            return invalid;
        std::uint32_t port = 0;
        std::from_chars(text.data(), text.data() + text.size(), port);
        if (port > 65535)
            return invalid;
        return static_cast<std::uint16_t>(port);
    }

    Result<IceTransport> parse_transport_query(std::string_view query)
    {
        constexpr std::string_view key = "transport=";
        // The key is compared without regard to case, and so is the value, which must be the whole
        // rest of the query: "transport=udp&x" is refused.
        if (query.size() < key.size() || !stack::equal_ignoring_ascii_case(query.substr(0, key.size()), key))
            return Error{"the only query is \"transport=\""};
        auto const value = query.substr(key.size());
        for (std::size_t index = 0; index < transport_names.size(); ++index) {
            if (stack::equal_ignoring_ascii_case(value, transport_names[index]))
                return static_cast<IceTransport>(index);
        }
        return Error{"the transport is neither udp nor tcp"};
    }

}

std::string_view ice_scheme_name(IceScheme scheme) { return scheme_names[static_cast<std::size_t>(scheme)]; }
std::string_view ice_transport_name(IceTransport transport) { return transport_names[static_cast<std::size_t>(transport)]; }

Result<IceUrl> IceUrl::parse(std::string_view text)
{
    IceUrl url;
    auto const colon = text.find(':');
    if (colon == std::string_view::npos)
        return Error{"missing scheme"};
    auto const scheme = std::ranges::find_if(scheme_names, [&](auto name) { return stack::equal_ignoring_ascii_case(text.substr(0, colon), name); });
    if (scheme == scheme_names.end())
        return Error{"the scheme is none of stun, stuns, turn and turns"};
    url.scheme = static_cast<IceScheme>(scheme - scheme_names.begin());
    bool const secure = url.scheme == IceScheme::Stuns || url.scheme == IceScheme::Turns;
    // The defaults are set before the rest is read, so the port and query steps below only have to
    // overwrite them.
    url.port = secure ? default_secure_port : default_port;
    url.transport = secure ? IceTransport::Tcp : IceTransport::Udp;

    auto rest = text.substr(colon + 1);
    auto const question_mark = rest.find('?');
    bool const has_query = question_mark != std::string_view::npos;
    auto const query = has_query ? rest.substr(question_mark + 1) : std::string_view{};
    // The query is removed before the host is looked at. Without a question mark the position is
    // npos, and substr then keeps the whole text.
    rest = rest.substr(0, question_mark);

    std::string_view host;
    // An IPv6 address has colons of its own, so the brackets and not the first colon mark where it
    // ends.
    if (rest.starts_with('[')) {
        auto const closing = rest.find(']');
        if (closing == std::string_view::npos)
            return Error{"unterminated IPv6 address"};
        host = rest.substr(1, closing - 1);
        if (!stack::is_ipv6_address(host))
            return Error{"invalid IPv6 address"};
        url.host_kind = IceHostKind::IPv6;
        rest = rest.substr(closing + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return Error{"unexpected text after the IPv6 address"};
    } else {
        host = rest.substr(0, rest.find(':'));
        if (host.empty())
            return Error{"missing host"};
        if (!std::ranges::all_of(host, is_host_name_character))
            return Error{"invalid character in host"};
        url.host_kind = stack::is_ipv4_address(host) ? IceHostKind::IPv4 : IceHostKind::Name;
        rest = rest.substr(host.size());
    }
    url.host = ak::String{host};

    // A colon promises a port: "stun:host:" passes an empty text to parse_port and fails.
    if (rest.starts_with(':'))
        url.port = WIRE_TRY(parse_port(rest.substr(1)));

    // An empty query counts as a query, so "stun:host?" is refused, and "turn:host?" fails for
    // want of "transport=".
    if (has_query) {
        if (!url.is_turn())
            return Error{"STUN URLs take no query"};
        url.transport = WIRE_TRY(parse_transport_query(query));
    }
    return url;
}

ak::String IceUrl::serialize() const
{
    ak::String text{ice_scheme_name(scheme)};
    text.push_back(':');
    if (host_kind == IceHostKind::IPv6)
        text.push_back('[');
    text.append(host);
    if (host_kind == IceHostKind::IPv6)
        text.push_back(']');
    text.push_back(':');
    // A port has at most five digits, so to_chars cannot run out of room.
    char digits[8];
    auto const end = std::to_chars(digits, digits + sizeof(digits), port).ptr;
    text.append(digits, end);
    if (is_turn()) {
        text.append("?transport=");
        text.append(ice_transport_name(transport));
    }
    return text;
}

}
