/*
 * Turns SDP text into a SessionDescription and back. Parsing cuts the text into numbered lines,
 * walks the session-level lines up to the first m= line, builds one section per m= line, and
 * finally checks the mids across all sections. ICE and DTLS attributes collect in a
 * TransportAttributes per level and are merged into each section once its lines are read.
 * Intermediate lines and attributes are views into the caller's text; what the description keeps
 * is copied into its own strings. The first error ends the parse.
 */
#include <LibWebRTC/Stack/IceCandidate.h>
#include <LibWebRTC/Stack/SessionDescription.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>
#include <array>

namespace webrtc::stack {

namespace {

    // Indexed by the numeric value of SdpType, as the next two tables are by DtlsSetup and
    // MediaDirection. find_name() casts an index to the enum and the writers cast back, so the
    // entries must stay in enumerator order.
    constexpr std::array<std::string_view, 5> sdp_type_names{"Unspecified", "offer", "pranswer", "answer", "rollback"};
    constexpr std::array<std::string_view, 4> setup_names{"actpass", "active", "passive", "holdconn"};
    constexpr std::array<std::string_view, 4> direction_names{"sendrecv", "sendonly", "recvonly", "inactive"};

    struct FingerprintAlgorithm {
        std::string_view name;
        std::size_t digest_size;
    };
    // Names are lower case because parse_fingerprint() lowers its input before the lookup. The
    // sizes are in bytes and fix the exact length of the hex text.
    constexpr std::array<FingerprintAlgorithm, 7> fingerprint_algorithms{{
        {"sha-1", 20},
        {"sha-224", 28},
        {"sha-256", 32},
        {"sha-384", 48},
        {"sha-512", 64},
        {"md5", 16},
        {"md2", 16},
    }};

    constexpr std::size_t min_ufrag_length = 4;
    constexpr std::size_t min_pwd_length = 22;
    constexpr std::size_t max_ice_credential_length = 256;

    // The value is a view into the text given to split_lines(), so a Line must not outlive that
    // text. Numbers start at 1 and appear in error messages.
    struct Line {
        char type;
        std::string_view value;
        std::size_t number;
    };

    StackError line_error(std::size_t number, std::string_view reason)
    {
        ak::String message{"line "};
        append_decimal(message, number);
        message.append(": ");
        message.append(reason);
        return StackError{message};
    }

    StackError named_error(std::string_view prefix, std::string_view name)
    {
        ak::String message{prefix};
        message.append(name);
        return StackError{message};
    }

    // Each accepted line adds exactly one entry and everything else is an error, so the count of
    // entries plus one is the current line number. "v=0\r\ns=-\n" gives {v, "0", 1} and {s, "-",
    // 2}.
    Result<ak::Vector<Line>> split_lines(std::string_view text)
    {
        ak::Vector<Line> lines;
        std::size_t position = 0;
        while (position < text.size()) {
            auto const number = lines.size() + 1;
            auto const end = text.find('\n', position);
            // The last line needs its line feed too; without one, a truncated description could
            // pass as a complete one.
            if (end == std::string_view::npos)
                return line_error(number, "no line end (the description is cut short)");
            auto line = text.substr(position, end - position);
            position = end + 1;
            // Takes off a single CR. A second one stays in the value and is refused by the control
            // character check below.
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (line.empty())
                return line_error(number, "empty line");
            // Two characters are enough, so an empty value such as "s=" passes here and is left to
            // the code that reads that line type.
            if (line.size() < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z')
                return line_error(number, "not of the form <letter>=<value>");
            auto const value = line.substr(2);
            if (value.find('\r') != std::string_view::npos || value.find('\0') != std::string_view::npos)
                return line_error(number, "control character in the value");
            lines.push_back({line[0], value, number});
        }
        return lines;
    }

    // The grammar's order of line types; the repeatable ones may follow
    // themselves.
    constexpr std::string_view session_order = "vosiuepcbtrzka";
    constexpr std::string_view session_repeatable = "epbtra";
    // The m= line has rank 0, so a last_rank of 0 stands for the m= line that opened the section.
    // In session_order the same holds for v=.
    constexpr std::string_view media_order = "micbka";
    constexpr std::string_view media_repeatable = "cba";

    // A line's rank is its position in the order string, and ranks may not fall. Gaps are allowed,
    // so required lines have to be checked elsewhere. The caller starts last_rank at 0 for each
    // level and passes it along; it moves only when a line is accepted.
    Result<void> check_order(Line const& line, std::string_view order, std::string_view repeatable, std::size_t& last_rank)
    {
        auto const rank = order.find(line.type);
        if (rank == std::string_view::npos)
            return line_error(line.number, "unknown or misplaced line type");
        // A repeat time (r=) belongs to the time (t=) before it, and another
        // time may follow its repeats.
        auto const time_rank = order.find('t');
        // In the media order neither letter is found and both ranks are npos. That does no harm,
        // since t= and r= lines were already refused there as unknown.
        auto const repeat_rank = order.find('r');
        bool const time_after_repeat = line.type == 't' && last_rank == repeat_rank;
        if (line.type == 'r' && last_rank != time_rank && last_rank != repeat_rank)
            return line_error(line.number, "r= line without a t= line");
        // An equal rank passes only for repeatable types: a second c= fails at session level but
        // is fine in a media section. The exception lets t, r, t through, with ranks 9, 10, 9;
        // last_rank then drops back to 9, so the new time can have repeats of its own.
        if (!time_after_repeat && (rank < last_rank || (rank == last_rank && repeatable.find(line.type) == std::string_view::npos)))
            return line_error(line.number, "line out of order");
        last_rank = rank;
        return {};
    }

    // The values that may stand at session level and hold for every section
    // that does not give its own.
    struct TransportAttributes {
        std::optional<ak::String> ice_ufrag;
        std::optional<ak::String> ice_pwd;
        std::optional<ak::Vector<ak::String>> ice_options;
        std::optional<Fingerprint> fingerprint;
        std::optional<DtlsSetup> setup;
    };

    // The upper limit is shared, while the lower one depends on the attribute. The error names the
    // attribute but does not repeat the credential.
    Result<ak::String> parse_ice_credential(std::string_view value, std::size_t min_length, std::string_view name)
    {
        if (value.size() < min_length || value.size() > max_ice_credential_length || !std::ranges::all_of(value, is_ice_char))
            return named_error("invalid a=", name);
        return ak::String{value};
    }

    // Takes exactly two digits of either case. For "aF" the first digit gives 10, the shift makes
    // it 160, and the second digit adds 15 for 175.
    std::optional<std::uint8_t> parse_hex_byte(std::string_view text)
    {
        if (text.size() != 2)
            return std::nullopt;
        std::uint8_t value = 0;
        for (char const character : text) {
            value <<= 4;
            if (character >= '0' && character <= '9')
                value |= character - '0';
            else if (character >= 'a' && character <= 'f')
                value |= character - 'a' + 10;
            else if (character >= 'A' && character <= 'F')
                value |= character - 'A' + 10;
            else
                return std::nullopt;
        }
        return value;
    }

    // Expects the algorithm, one space and colon-separated hex pairs. The algorithm is stored in
    // lower case, so later comparisons with "sha-256" can be exact.
    Result<Fingerprint> parse_fingerprint(std::string_view value)
    {
        StackError const invalid{"invalid a=fingerprint"};
        auto const space = value.find(' ');
        if (space == std::string_view::npos)
            return invalid;
        Fingerprint fingerprint;
        for (char const character : value.substr(0, space))
            fingerprint.algorithm.push_back(character >= 'A' && character <= 'Z' ? static_cast<char>(character + ('a' - 'A')) : character);
        auto const algorithm = std::ranges::find(fingerprint_algorithms, std::string_view{fingerprint.algorithm}, &FingerprintAlgorithm::name);
        if (algorithm == fingerprint_algorithms.end())
            return StackError{"unknown a=fingerprint algorithm"};
        auto digits = value.substr(space + 1);
        // A digest of n bytes takes 2n digits and n - 1 colons, so 3n - 1 characters: 95 for the
        // 32 bytes of sha-256. This exact length also keeps the indexing in the loop within
        // bounds.
        if (digits.size() != algorithm->digest_size * 3 - 1)
            return invalid;
        for (std::size_t index = 0; index < algorithm->digest_size; ++index) {
            auto const byte = parse_hex_byte(digits.substr(index * 3, 2));
            // No colon follows the last pair. For sha-256 its position would be 31 * 3 + 2 = 95,
            // one past the end, so the index test has to come first.
            if (!byte || (index + 1 < algorithm->digest_size && digits[index * 3 + 2] != ':'))
                return invalid;
            fingerprint.digest.push_back(*byte);
        }
        return fingerprint;
    }

    // Exact, case-sensitive lookup whose result is the position cast to the enum. "passive" sits
    // at index 2 of setup_names and becomes DtlsSetup::Passive.
    template<typename Enum, std::size_t count>
    std::optional<Enum> find_name(std::array<std::string_view, count> const& names, std::string_view value)
    {
        for (std::size_t index = 0; index < names.size(); ++index) {
            if (names[index] == value)
                return static_cast<Enum>(index);
        }
        return std::nullopt;
    }

    // Refuses a repeated attribute and leaves the first value in place. T is deduced from both the
    // slot and the value, so callers must pass precisely the slot's type, which is why they build
    // strings and cast ports first.
    template<typename T>
    Result<void> set_once(std::optional<T>& slot, T value, std::string_view name)
    {
        if (slot)
            return named_error("more than one a=", name);
        slot = std::move(value);
        return {};
    }

    // Reads an ICE or DTLS attribute; false when the attribute is another one.
    Result<bool> parse_transport_attribute(std::string_view name, std::string_view value, TransportAttributes& attributes)
    {
        if (name == "ice-ufrag") {
            // The credential is parsed before the slot is looked at, so an invalid repeat is
            // reported as invalid rather than as a duplicate.
            WIRE_TRY(set_once(attributes.ice_ufrag, WIRE_TRY(parse_ice_credential(value, min_ufrag_length, name)), name));
            return true;
        }
        if (name == "ice-pwd") {
            WIRE_TRY(set_once(attributes.ice_pwd, WIRE_TRY(parse_ice_credential(value, min_pwd_length, name)), name));
            return true;
        }
        if (name == "ice-options") {
            ak::Vector<ak::String> options;
            for (auto const option : split_spaces(value)) {
                if (!is_token(option))
                    return StackError{"invalid a=ice-options"};
                options.emplace_back(option);
            }
            WIRE_TRY(set_once(attributes.ice_options, std::move(options), name));
            return true;
        }
        if (name == "fingerprint") {
            // Each fingerprint is parsed even if it is then dropped, so a malformed one or an
            // unknown algorithm fails the whole description. Of sha-1, sha-256 and sha-512 in that
            // order, sha-256 is kept; without a sha-256 the first one stays.
            auto fingerprint = WIRE_TRY(parse_fingerprint(value));
            // Several algorithms may be offered; SHA-256 is the one checked.
            if (!attributes.fingerprint || (fingerprint.algorithm == "sha-256" && attributes.fingerprint->algorithm != "sha-256"))
                attributes.fingerprint = std::move(fingerprint);
            return true;
        }
        if (name == "setup") {
            auto const setup = find_name<DtlsSetup>(setup_names, value);
            if (!setup)
                return StackError{"invalid a=setup"};
            WIRE_TRY(set_once(attributes.setup, *setup, name));
            return true;
        }
        return false;
    }

    Result<void> parse_origin(std::string_view value, SessionDescription& description)
    {
        StackError const invalid{"line 2: invalid o= line"};
        auto const fields = split_spaces(value);
        // The six fields are user name, session id, version, "IN", address type and address. The
        // address only has to be non-empty; "IN" is not stored, as serialize() writes it itself.
        if (fields.size() != 6 || !is_token(fields[0]) || fields[3] != "IN" || (fields[4] != "IP4" && fields[4] != "IP6") || fields[5].empty())
            return invalid;
        auto const session_id = parse_decimal<std::uint64_t>(fields[1]);
        auto const session_version = parse_decimal<std::uint64_t>(fields[2]);
        if (!session_id || !session_version)
            return invalid;
        description.origin_username = ak::String{fields[0]};
        description.session_id = *session_id;
        description.session_version = *session_version;
        description.origin_address_type = ak::String{fields[4]};
        description.origin_address = ak::String{fields[5]};
        return {};
    }

    // Checks the form only. The caller stores the line as text, so nothing read here is returned;
    // check_time_line() works the same way.
    Result<void> check_connection_line(Line const& line)
    {
        auto const fields = split_spaces(line.value);
        if (fields.size() != 3 || fields[0] != "IN" || (fields[1] != "IP4" && fields[1] != "IP6") || fields[2].empty())
            return line_error(line.number, "invalid c= line");
        return {};
    }

    Result<void> check_time_line(Line const& line)
    {
        auto const fields = split_spaces(line.value);
        if (fields.size() != 2 || !parse_decimal<std::uint64_t>(fields[0]) || !parse_decimal<std::uint64_t>(fields[1]))
            return line_error(line.number, "invalid t= line");
        return {};
    }

    // Reads media, port with an optional count, protocol and at least one format. "application 9
    // UDP/DTLS/SCTP webrtc-datachannel" gives four fields, kind Application, port 9 and one
    // format.
    Result<MediaSection> parse_media_line(Line const& line)
    {
        auto const invalid = line_error(line.number, "invalid m= line");
        auto const fields = split_spaces(line.value);
        if (fields.size() < 4 || !is_token(fields[0]) || fields[2].empty())
            return invalid;
        MediaSection section;
        // The name is kept besides the kind because MediaKind::Other loses it, and
        // serialize_section() writes the m= line from this text.
        section.media = ak::String{fields[0]};
        if (fields[0] == "audio")
            section.kind = MediaKind::Audio;
        else if (fields[0] == "video")
            section.kind = MediaKind::Video;
        else if (fields[0] == "application")
            section.kind = MediaKind::Application;
        else
            section.kind = MediaKind::Other;

        auto port_text = fields[1];
        // "5000/2" stores a port count of 2 and leaves "5000" as the port text. Without a slash
        // port_count stays empty, and no count is written back.
        if (auto const slash = port_text.find('/'); slash != std::string_view::npos) {
            auto const count = parse_decimal<std::uint16_t>(port_text.substr(slash + 1), 5);
            if (!count)
                return invalid;
            section.port_count = *count;
            port_text = port_text.substr(0, slash);
        }
        // Parsed wider than the field it goes into, so that a value such as 70000 can be seen and
        // refused before the cast to 16 bits.
        auto const port = parse_decimal<std::uint32_t>(port_text, 5);
        if (!port || *port > 65535)
            return invalid;
        section.port = static_cast<std::uint16_t>(*port);

        // The protocol may join several tokens with slashes, as in "UDP/TLS/RTP/SAVPF", so the
        // slash is let through besides the token characters.
        for (char const character : fields[2]) {
            if (!is_token_char(character) && character != '/')
                return invalid;
        }
        section.protocol = ak::String{fields[2]};
        for (std::size_t index = 3; index < fields.size(); ++index) {
            if (!is_token(fields[index]))
                return invalid;
            section.formats.emplace_back(fields[index]);
        }
        return section;
    }

    // Attributes that only a media section carries. False when the attribute
    // is another one.
    Result<bool> parse_media_attribute(std::string_view name, std::string_view value, bool has_value, MediaSection& section)
    {
        if (name == "mid") {
            if (!is_token(value) || value.size() > 256)
                return StackError{"invalid a=mid"};
            WIRE_TRY(set_once(section.mid, ak::String{value}, name));
            return true;
        }
        // Flags match only without a value, and the attributes further down only with one.
        // "a=rtcp-mux:x" and a bare "a=sctp-port" therefore both return false and are kept as
        // written in other_lines.
        if (!has_value) {
            if (auto const direction = find_name<MediaDirection>(direction_names, name)) {
                // The four direction names share one slot, so a second direction is an error even
                // if it equals the first. The other flags may be repeated without effect.
                WIRE_TRY(set_once(section.direction, *direction, "direction"));
                return true;
            }
            if (name == "rtcp-mux") {
                section.rtcp_mux = true;
                return true;
            }
            if (name == "bundle-only") {
                section.bundle_only = true;
                return true;
            }
            if (name == "end-of-candidates") {
                section.end_of_candidates = true;
                return true;
            }
            return false;
        }
        if (name == "candidate") {
            // split_attribute() cut the prefix off at the colon, so it is put back both for the
            // parser and for storage. The parsed candidate serves as a check; the text is what the
            // section keeps.
            ak::String text{"candidate:"};
            text.append(value);
            auto const candidate = IceCandidate::parse(text);
            if (candidate.is_error())
                return candidate.error();
            section.candidates.push_back(std::move(text));
            return true;
        }
        if (name == "sctp-port") {
            // As with the media port, the wider type makes the range check possible before the
            // cast.
            auto const port = parse_decimal<std::uint32_t>(value, 5);
            if (!port || *port > 65535)
                return StackError{"invalid a=sctp-port"};
            WIRE_TRY(set_once(section.sctp_port, static_cast<std::uint16_t>(*port), name));
            return true;
        }
        if (name == "max-message-size") {
            auto const size = parse_decimal<std::uint64_t>(value);
            if (!size)
                return StackError{"invalid a=max-message-size"};
            // Without the attribute the field stays empty; default_max_message_size is not filled
            // in here, so a reader can tell an absent value from a given one.
            WIRE_TRY(set_once(section.max_message_size, *size, name));
            return true;
        }
        return false;
    }

    // has_value tells "a=x" from "a=x:", which both have an empty value. The views share the
    // lifetime of the line's text.
    struct Attribute {
        std::string_view name;
        std::string_view value;
        bool has_value;
    };

    Result<Attribute> split_attribute(Line const& line)
    {
        // Only the first colon separates, so "fingerprint:sha-256 AB:CD" keeps the colons of its
        // digest in the value. Without a colon the substr() up to npos takes the whole line as the
        // name.
        auto const colon = line.value.find(':');
        Attribute attribute{line.value.substr(0, colon), {}, colon != std::string_view::npos};
        if (attribute.has_value)
            attribute.value = line.value.substr(colon + 1);
        if (!is_token(attribute.name))
            return line_error(line.number, "invalid attribute name");
        return attribute;
    }

    // Tries the transport attributes first, then ice-lite and the BUNDLE group, and keeps the rest
    // as text. Attributes that belong to media sections, such as a direction, get no special
    // treatment here and are not passed on to the sections.
    Result<void> parse_session_attribute(Line const& line, SessionDescription& description, TransportAttributes& transport, bool& has_bundle)
    {
        auto const attribute = WIRE_TRY(split_attribute(line));
        auto handled = parse_transport_attribute(attribute.name, attribute.value, transport);
        // The attribute parsers do not know the line, so their message is wrapped here with its
        // number.
        if (handled.is_error())
            return line_error(line.number, handled.error().message());
        if (handled.value())
            return {};
        if (attribute.name == "ice-lite" && !attribute.has_value) {
            description.ice_lite = true;
            return {};
        }
        // Once has_bundle is set, further BUNDLE groups fall through to other_attributes. The
        // prefix test is only a first filter: a name such as "BUNDLEX" passes it and is turned
        // away by the comparison of the first field.
        if (attribute.name == "group" && attribute.value.starts_with("BUNDLE") && !has_bundle) {
            auto const fields = split_spaces(attribute.value);
            // A group without mids bundles nothing; it is kept as written, so
            // that the first group that names mids stays the first one when
            // the description is written out and read back.
            if (fields[0] == "BUNDLE" && fields.size() > 1) {
                for (std::size_t index = 1; index < fields.size(); ++index) {
                    if (!is_token(fields[index]))
                        return line_error(line.number, "invalid a=group:BUNDLE");
                    description.bundle_mids.emplace_back(fields[index]);
                }
                has_bundle = true;
                return {};
            }
        }
        description.other_attributes.push_back({'a', ak::String{line.value}});
        return {};
    }

    Result<void> parse_section_attribute(Line const& line, MediaSection& section, TransportAttributes& transport)
    {
        auto const attribute = WIRE_TRY(split_attribute(line));
        auto handled = parse_transport_attribute(attribute.name, attribute.value, transport);
        // The error test must come before value() is read. Media attributes are tried only when
        // the transport parser returned false, and an error from either one is reported below.
        if (!handled.is_error() && !handled.value())
            handled = parse_media_attribute(attribute.name, attribute.value, attribute.has_value, section);
        if (handled.is_error())
            return line_error(line.number, handled.error().message());
        if (!handled.value())
            section.other_lines.push_back({'a', ak::String{line.value}});
        return {};
    }

    // Each value falls back to the session's on its own. The section's values are moved since
    // nobody needs them afterwards, but the session's are copied because later sections use them
    // too.
    void apply_transport(MediaSection& section, TransportAttributes&& own, TransportAttributes const& session)
    {
        section.ice_ufrag = own.ice_ufrag ? std::move(own.ice_ufrag) : session.ice_ufrag;
        section.ice_pwd = own.ice_pwd ? std::move(own.ice_pwd) : session.ice_pwd;
        // The optional tells options that were given from none at all. The section holds a plain
        // list, so when neither level gives any it stays empty.
        if (own.ice_options)
            section.ice_options = std::move(*own.ice_options);
        else if (session.ice_options)
            section.ice_options = *session.ice_options;
        section.fingerprint = own.fingerprint ? std::move(own.fingerprint) : session.fingerprint;
        section.setup = own.setup ? own.setup : session.setup;
    }

    // Has to run after apply_transport(), so that session-level values count. A rejected section
    // needs only its mid; one with port 0 and bundle-only is not rejected and needs credentials
    // and a fingerprint as well. The index in the message starts at 0.
    Result<void> check_section(MediaSection const& section, std::size_t index)
    {
        auto const missing = [&](std::string_view what) {
            ak::String message{"media section "};
            append_decimal(message, index);
            message.append(": missing ");
            message.append(what);
            return StackError{message};
        };
        if (!section.mid)
            return missing("a=mid");
        if (section.is_rejected())
            return {};
        if (!section.ice_ufrag)
            return missing("a=ice-ufrag");
        if (!section.ice_pwd)
            return missing("a=ice-pwd");
        if (!section.fingerprint)
            return missing("a=fingerprint");
        return {};
    }

    // Reads each mid without testing it, which relies on check_section() having passed for every
    // section. The views point into the description, which must not change while they are in use.
    Result<void> check_mids(SessionDescription const& description)
    {
        ak::Vector<std::string_view> mids;
        for (auto const& section : description.media)
            mids.push_back(*section.mid);
        // Sorting serves both checks: equal mids become neighbours, so "0", "1", "0" turns into
        // "0", "0", "1", and the binary search for the bundled mids needs sorted input.
        std::ranges::sort(mids);
        if (std::ranges::adjacent_find(mids) != mids.end())
            return StackError{"two media sections share a mid"};
        for (auto const& mid : description.bundle_mids) {
            if (!std::ranges::binary_search(mids, std::string_view{mid}))
                return StackError{"a=group:BUNDLE names an unknown mid"};
        }
        return {};
    }

    void append_line(ak::String& out, char type, std::string_view value)
    {
        out.push_back(type);
        out.push_back('=');
        out.append(value);
        out.append("\r\n");
    }

    // An empty value leaves out the colon, which is how flags are written: "rtcp-mux" alone gives
    // "a=rtcp-mux", while "mid" with "0" gives "a=mid:0".
    void append_attribute(ak::String& out, std::string_view name, std::string_view value = {})
    {
        out.append("a=");
        out.append(name);
        if (!value.empty()) {
            out.push_back(':');
            out.append(value);
        }
        out.append("\r\n");
    }

    // Writes the merged ICE and DTLS values in every section, so the text needs no session-level
    // ones. Interpreted attributes come out in a fixed order, which may differ from the order they
    // were read in.
    void serialize_section(ak::String& out, MediaSection const& section)
    {
        ak::String media_line{section.media};
        media_line.push_back(' ');
        append_decimal(media_line, section.port);
        if (section.port_count) {
            media_line.push_back('/');
            append_decimal(media_line, *section.port_count);
        }
        media_line.push_back(' ');
        media_line.append(section.protocol);
        for (auto const& format : section.formats) {
            media_line.push_back(' ');
            media_line.append(format);
        }
        append_line(out, 'm', media_line);
        // i=, c=, b= and k= come before the attributes, in the grammar's order.
        for (char const type : std::string_view{"icbk"}) {
            // One pass per type puts the lines into grammar order even if they were added in
            // another, and lines of one type keep their relative order. Attributes wait until the
            // named ones are written.
            for (auto const& line : section.other_lines) {
                if (line.type == type)
                    append_line(out, line.type, line.value);
            }
        }
        if (section.mid)
            append_attribute(out, "mid", *section.mid);
        if (section.ice_ufrag)
            append_attribute(out, "ice-ufrag", *section.ice_ufrag);
        if (section.ice_pwd)
            append_attribute(out, "ice-pwd", *section.ice_pwd);
        if (!section.ice_options.empty()) {
            ak::String options;
            for (auto const& option : section.ice_options) {
                if (!options.empty())
                    options.push_back(' ');
                options.append(option);
            }
            append_attribute(out, "ice-options", options);
        }
        if (section.fingerprint)
            append_attribute(out, "fingerprint", fingerprint_text(*section.fingerprint));
        if (section.setup)
            append_attribute(out, "setup", setup_names[static_cast<std::size_t>(*section.setup)]);
        // The direction is itself the attribute name, so it is passed without a value.
        if (section.direction)
            append_attribute(out, direction_names[static_cast<std::size_t>(*section.direction)]);
        if (section.rtcp_mux)
            append_attribute(out, "rtcp-mux");
        if (section.bundle_only)
            append_attribute(out, "bundle-only");
        if (section.sctp_port) {
            ak::String port;
            append_decimal(port, *section.sctp_port);
            append_attribute(out, "sctp-port", port);
        }
        if (section.max_message_size) {
            ak::String size;
            append_decimal(size, *section.max_message_size);
            append_attribute(out, "max-message-size", size);
        }
        for (auto const& line : section.other_lines) {
            if (line.type == 'a')
                append_line(out, 'a', line.value);
        }
        // These texts already start with "candidate:", so they go out as whole attribute lines.
        // end-of-candidates follows them.
        for (auto const& candidate : section.candidates)
            append_line(out, 'a', candidate);
        if (section.end_of_candidates)
            append_attribute(out, "end-of-candidates");
    }

}

ak::String fingerprint_text(Fingerprint const& fingerprint)
{
    constexpr std::string_view hex = "0123456789ABCDEF";
    ak::String text{fingerprint.algorithm};
    text.push_back(' ');
    for (std::size_t index = 0; index < fingerprint.digest.size(); ++index) {
        if (index > 0)
            text.push_back(':');
        // The high half of the byte comes first: 0xAB gives index 10 for 'A', then 11 for 'B'.
        // parse_fingerprint() reads this form back to the same bytes.
        text.push_back(hex[fingerprint.digest[index] >> 4]);
        text.push_back(hex[fingerprint.digest[index] & 0xF]);
    }
    return text;
}

// The value indexes the table directly, so it must be one of the enumerators.
std::string_view sdp_type_name(SdpType type)
{
    return sdp_type_names[static_cast<std::size_t>(type)];
}

std::optional<SdpType> sdp_type_from_name(std::string_view name)
{
    // The table needs this entry to keep the indexes aligned, but it is not a description type
    // that a caller may name.
    if (name == sdp_type_names[0])
        return std::nullopt;
    return find_name<SdpType>(sdp_type_names, name);
}

std::optional<MediaDirection> media_direction_from_name(std::string_view name)
{
    return find_name<MediaDirection>(direction_names, name);
}

Result<SessionDescription> SessionDescription::parse(std::string_view text)
{
    if (text.empty())
        return StackError{"empty session description"};
    // Settles the version line in full, with either line end. That is why the loop below can skip
    // index 0, and why last_rank can start at the rank of v=.
    if (!text.starts_with("v=0\r\n") && !text.starts_with("v=0\n"))
        return StackError{"not a session description: it does not start with \"v=0\""};
    auto const lines = WIRE_TRY(split_lines(text));

    SessionDescription description;
    TransportAttributes session_transport;
    bool has_bundle = false;
    bool has_time = false;
    std::size_t index = 0;
    std::size_t last_rank = 0;
    for (; index < lines.size() && lines[index].type != 'm'; ++index) {
        if (index == 0)
            continue;
        auto const& line = lines[index];
        // The order is checked before the content, so a second v=, o= or s= line never reaches the
        // switch.
        WIRE_TRY(check_order(line, session_order, session_repeatable, last_rank));
        switch (line.type) {
        case 'o':
            WIRE_TRY(parse_origin(line.value, description));
            break;
        case 's':
            if (line.value.empty())
                return line_error(line.number, "empty s= line");
            description.session_name = ak::String{line.value};
            break;
        case 'a':
            WIRE_TRY(parse_session_attribute(line, description, session_transport, has_bundle));
            break;
        case 't':
            WIRE_TRY(check_time_line(line));
            has_time = true;
            description.timing_and_info_lines.push_back({line.type, ak::String{line.value}});
            break;
        case 'c':
            // The line is only validated here and then stored by the default branch, together with
            // the types that are not checked beyond their order.
            WIRE_TRY(check_connection_line(line));
            [[fallthrough]];
        default:
            description.timing_and_info_lines.push_back({line.type, ak::String{line.value}});
            break;
        }
    }
    // check_order() allows gaps, so v=, o=, t= would pass it; this test finds t= where s= belongs.
    // The comparison with 3 comes first because it ensures that both lines exist and stand before
    // the first m= line.
    if (index < 3 || lines[1].type != 'o' || lines[2].type != 's')
        return StackError{"missing o= or s= line"};
    if (!has_time)
        return StackError{"missing t= line"};

    // At the top of each round index stands on an m= line, and the inner loop leaves it on the
    // next one or at the end. A description without m= lines is accepted and has no sections.
    while (index < lines.size()) {
        auto section = WIRE_TRY(parse_media_line(lines[index]));
        TransportAttributes section_transport;
        last_rank = 0;
        for (++index; index < lines.size() && lines[index].type != 'm'; ++index) {
            auto const& line = lines[index];
            WIRE_TRY(check_order(line, media_order, media_repeatable, last_rank));
            if (line.type == 'a') {
                WIRE_TRY(parse_section_attribute(line, section, section_transport));
                continue;
            }
            if (line.type == 'c')
                WIRE_TRY(check_connection_line(line));
            section.other_lines.push_back({line.type, ak::String{line.value}});
        }
        // Only now are all of the section's own values known, since its attributes may come in any
        // order. The merge must precede check_section(), and the current size of media is the
        // index this section will get.
        apply_transport(section, std::move(section_transport), session_transport);
        WIRE_TRY(check_section(section, description.media.size()));
        description.media.push_back(std::move(section));
    }
    // The BUNDLE group stands before the sections it names, so its mids can be checked only after
    // the last section is read.
    WIRE_TRY(check_mids(description));
    return description;
}

// Follows the line order that parse() demands. Values are written unescaped, so they must not
// contain line breaks. A t= line comes only from timing_and_info_lines; a default-built
// description has none, and parse() would refuse its text.
ak::String SessionDescription::serialize() const
{
    ak::String out;
    append_line(out, 'v', "0");
    ak::String origin{origin_username};
    origin.push_back(' ');
    append_decimal(origin, session_id);
    origin.push_back(' ');
    append_decimal(origin, session_version);
    origin.append(" IN ");
    origin.append(origin_address_type);
    origin.push_back(' ');
    origin.append(origin_address);
    append_line(out, 'o', origin);
    append_line(out, 's', session_name);
    for (auto const& line : timing_and_info_lines)
        append_line(out, line.type, line.value);
    if (ice_lite)
        append_attribute(out, "ice-lite");
    if (!bundle_mids.empty()) {
        ak::String group{"BUNDLE"};
        for (auto const& mid : bundle_mids) {
            group.push_back(' ');
            group.append(mid);
        }
        append_attribute(out, "group", group);
    }
    // Written after the BUNDLE group above, so a further group kept here does not become the first
    // one when the text is read back.
    for (auto const& line : other_attributes)
        append_line(out, 'a', line.value);
    for (auto const& section : media)
        serialize_section(out, section);
    return out;
}

// Returns the first match in section order. Sections without a mid are passed over, which matters
// for descriptions that were not made by parse().
std::optional<std::size_t> SessionDescription::find_mid(std::string_view mid) const
{
    for (std::size_t index = 0; index < media.size(); ++index) {
        if (media[index].mid && *media[index].mid == mid)
            return index;
    }
    return std::nullopt;
}

}
