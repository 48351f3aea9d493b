/*
 * Turns the text of an ICE candidate into an IceCandidate and back. IceCandidate::parse strips the
 * prefix, splits the rest at spaces and hands the pieces to parse_fields, which checks them from
 * left to right with the small helpers and stops at the first wrong one. to_sdp writes the fields
 * in the order that parsing expects and checks nothing itself. Nothing here keeps state between
 * calls.
 */
#include <LibWebRTC/Stack/IceCandidate.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>
#include <array>

namespace webrtc::stack {

namespace {

    // In the order of CandidateType's enumerators, as both directions convert by index: "srflx" at
    // index 1 is ServerReflexive.
    constexpr std::array<std::string_view, 4> type_names{"host", "srflx", "prflx", "relay"};

    constexpr std::size_t max_foundation_length = 32;
    constexpr std::size_t max_host_name_length = 253;

    char to_lower(char character)
    {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character + ('a' - 'A')) : character;
    }

    bool is_host_name(std::string_view text)
    {
        if (text.empty() || text.size() > max_host_name_length || text.front() == '.' || text.back() == '.')
            return false;
        return std::ranges::all_of(text, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        });
    }

    Result<CandidateAddressKind> classify_address(std::string_view text)
    {
        // The colon is looked for first because neither a dotted quad nor a host name may contain
        // one, so such text is IPv6 or an error.
        if (text.find(':') != std::string_view::npos) {
            if (!is_ipv6_address(text))
                return StackError{"invalid IPv6 address"};
            return CandidateAddressKind::IPv6;
        }
        // Only digits and dots is meant as a dotted quad, never as a name.
        if (std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
            if (!is_ipv4_address(text))
                return StackError{"invalid IPv4 address"};
            return CandidateAddressKind::IPv4;
        }
        if (!is_host_name(text))
            return StackError{"invalid address"};
        return CandidateAddressKind::Name;
    }

    Result<std::uint16_t> parse_port(std::string_view text)
    {
        // Read into 32 bits so that a value such as 70000 is still whole when compared with 65535;
        // narrowing comes after the check. Port 0 is accepted, unlike a zero component or
        // priority.
        auto const port = parse_decimal<std::uint32_t>(text, 5);
        if (!port || *port > 65535)
            return StackError{"invalid port"};
        return static_cast<std::uint16_t>(*port);
    }

    std::optional<CandidateType> parse_type(std::string_view text)
    {
        for (std::size_t index = 0; index < type_names.size(); ++index) {
            if (text == type_names[index])
                return static_cast<CandidateType>(index);
        }
        return std::nullopt;
    }

    Result<IceCandidate> parse_fields(ak::Vector<std::string_view> const& fields)
    {
        if (fields.size() < 8)
            return StackError{"too few fields"};
        IceCandidate candidate;

        auto const foundation = fields[0];
        if (foundation.empty() || foundation.size() > max_foundation_length || !std::ranges::all_of(foundation, is_ice_char))
            return StackError{"invalid foundation"};
        candidate.foundation = ak::String{foundation};

        auto const component = parse_decimal<std::uint16_t>(fields[1], 3);
        if (!component || *component == 0 || *component > 256)
            return StackError{"invalid component id"};
        candidate.component = *component;

        if (!is_token(fields[2]))
            return StackError{"invalid transport"};
        // Folded so that "UDP" and "udp" compare equal later; IceTransport compares with the
        // lower-case spelling.
        for (char const character : fields[2])
            candidate.transport.push_back(to_lower(character));

        auto const priority = parse_decimal<std::uint32_t>(fields[3], 10);
        if (!priority || *priority == 0)
            return StackError{"invalid priority"};
        candidate.priority = *priority;

        candidate.address_kind = WIRE_TRY(classify_address(fields[4]));
        candidate.address = ak::String{fields[4]};
        candidate.port = WIRE_TRY(parse_port(fields[5]));

        if (fields[6] != "typ")
            return StackError{"missing \"typ\""};
        auto const type = parse_type(fields[7]);
        if (!type)
            return StackError{"unknown candidate type"};
        candidate.type = *type;

        // From here fields come in pairs. "raddr" counts only directly after the type and "rport"
        // only after that, though either may be missing. With twelve fields, raddr moves index
        // from 8 to 10 and rport to 12, and the loop below has nothing left.
        std::size_t index = 8;
        if (index + 1 < fields.size() && fields[index] == "raddr") {
            // Only the check matters here: the kind of the related address is not kept.
            WIRE_TRY(classify_address(fields[index + 1]));
            candidate.related_address = ak::String{fields[index + 1]};
            index += 2;
        }
        if (index + 1 < fields.size() && fields[index] == "rport") {
            candidate.related_port = WIRE_TRY(parse_port(fields[index + 1]));
            index += 2;
        }
        for (; index < fields.size(); index += 2) {
            if (index + 1 == fields.size())
                return StackError{"extension without a value"};
            auto const name = fields[index];
            auto const value = fields[index + 1];
            // A raddr or rport that reaches this loop is repeated or out of place, so it is
            // refused rather than kept as an extension.
            if (!is_token(name) || name == "raddr" || name == "rport" || value.empty())
                return StackError{"invalid extension"};
            candidate.extensions.emplace_back(ak::String{name}, ak::String{value});
        }
        return candidate;
    }

}

std::string_view candidate_type_name(CandidateType type)
{
    // The type must be one of the enumerators, since the index is not checked.
    return type_names[static_cast<std::size_t>(type)];
}

Result<IceCandidate> IceCandidate::parse(std::string_view text)
{
    if (text.starts_with("a="))
        text.remove_prefix(2);
    constexpr std::string_view prefix = "candidate:";
    if (!text.starts_with(prefix))
        return StackError{"invalid ICE candidate: missing \"candidate:\""};
    text.remove_prefix(prefix.size());
    auto candidate = parse_fields(split_spaces(text));
    if (candidate.is_error()) {
        // parse_fields names just the field; the prefix is added here once for all its errors.
        // StackError keeps its own string, so the local one may go.
        ak::String message{"invalid ICE candidate: "};
        message.append(candidate.error().message());
        return StackError{message};
    }
    return candidate;
}

ak::String IceCandidate::to_sdp() const
{
    ak::String out{"candidate:"};
    out.append(foundation);
    out.push_back(' ');
    append_decimal(out, component);
    out.push_back(' ');
    out.append(transport);
    out.push_back(' ');
    append_decimal(out, priority);
    out.push_back(' ');
    out.append(address);
    out.push_back(' ');
    append_decimal(out, port);
    out.append(" typ ");
    out.append(candidate_type_name(type));
    // raddr before rport before the extensions: parse_fields accepts no other order.
    if (related_address) {
        out.append(" raddr ");
        out.append(*related_address);
    }
    if (related_port) {
        out.append(" rport ");
        append_decimal(out, *related_port);
    }
    for (auto const& [name, value] : extensions) {
        out.push_back(' ');
        out.append(name);
        out.push_back(' ');
        out.append(value);
    }
    return out;
}

}
