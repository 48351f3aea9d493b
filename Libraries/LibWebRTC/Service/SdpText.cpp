/*
 * Prepares SDP text for the stack: it checks descriptions, drops candidates that name a host,
 * collects the others and logs a summary. Remote SDP has to go through strip_host_name_candidates
 * before collect_sdp_candidates, or the collected list would still hold the dropped candidates;
 * is_host_name_candidate decides for whole SDPs and single candidates alike. The collecting and
 * logging functions share for_each_trimmed_line, whose views point into the caller's text, so they
 * copy what they keep. Nothing is remembered between calls.
 */
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/SdpText.h>
#include <LibWebRTC/Service/UnicodeWhitespace.h>
#include <LibWebRTC/Stack/SessionDescription.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>

namespace webrtc {

namespace {

    // Changes ASCII letters only: 'R' (82) becomes 'r' (114), while the bytes of multi-byte
    // characters fall outside the range and stay.
    ak::String ascii_lower_case(std::string_view text)
    {
        ak::String lowered{text};
        for (auto& byte : lowered) {
            if (byte >= 'A' && byte <= 'Z')
                byte = static_cast<char>(byte + ('a' - 'A'));
        }
        return lowered;
    }

    bool is_ascii_whitespace(char byte)
    {
        return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
    }

    // Calls the function with each line, split at line feeds, without one
    // carriage return before the feed and trimmed of white space.
    template<typename Function>
    void for_each_trimmed_line(std::string_view text, Function function)
    {
        // A text that ends in a line feed gives no empty line after it, and one without a final
        // feed still gives its last line.
        while (!text.empty()) {
            auto const end = text.find('\n');
            auto line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            if (end != std::string_view::npos && line.ends_with('\r'))
                line.remove_suffix(1);
            function(trim_unicode_whitespace(line));
        }
    }

    void append_quoted_list(ak::String& text, ak::Vector<ak::String> const& items)
    {
        text += '[';
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (index > 0)
                text += ", ";
            text += '"';
            text += items[index];
            text += '"';
        }
        text += ']';
    }

    constexpr std::string_view candidate_attribute = "a=candidate:";

}

std::optional<stack::Description> session_description_from_parts(std::string_view type, ak::String sdp)
{
    auto const lowered = ascii_lower_case(type);
    // Handled before the SDP is looked at, so text sent along with a rollback is dropped unparsed.
    if (lowered == "rollback")
        return stack::Description{stack::SdpType::Rollback, {}};
    auto const known = stack::sdp_type_from_name(lowered);
    // Unspecified is a value of the enum but not a type a request may name, so it fails like an
    // unknown word.
    if (!known.has_value() || *known == stack::SdpType::Unspecified) {
        log(LogLevel::Warn, service_log_target, "unknown sdp type: ", lowered);
        return {};
    }
    // The parse is only a check: the description carries the text itself, moved out once the parse
    // has read it.
    auto const parsed = stack::SessionDescription::parse(sdp);
    if (parsed.is_error()) {
        log(LogLevel::Warn, service_log_target, "session description parse: ", parsed.error().message());
        return {};
    }
    return stack::Description{*known, std::move(sdp)};
}

bool is_host_name_candidate(std::string_view candidate)
{
    if (candidate.size() > 1 && candidate.starts_with("a="))
        candidate.remove_prefix(2);
    std::string_view address;
    std::size_t field = 0;
    std::size_t position = 0;
    // Walks to the fifth field, the address. In "candidate:1 1 udp 2113937151 printer 5000 typ
    // host" the fields are candidate:1, 1, udp, 2113937151 and printer, so printer is the address.
    // A run of white space counts as one separator.
    while (position < candidate.size() && field < 5) {
        while (position < candidate.size() && is_ascii_whitespace(candidate[position]))
            ++position;
        auto const start = position;
        while (position < candidate.size() && !is_ascii_whitespace(candidate[position]))
            ++position;
        if (position > start && ++field == 5)
            address = candidate.substr(start, position - start);
    }
    // A text with fewer than five fields, the empty one included, names no host and is left for
    // the stack to judge.
    if (field < 5 || stack::is_ipv4_address(address) || stack::is_ipv6_address(address))
        return false;
    constexpr std::string_view mdns_suffix = ".local";
    // The size is compared first because the subtraction would wrap for a shorter address. The
    // address printer gives true; printer.local and PRINTER.LOCAL give false.
    return !(address.size() >= mdns_suffix.size() && stack::equal_ignoring_ascii_case(address.substr(address.size() - mdns_suffix.size()), mdns_suffix));
}

ak::String strip_host_name_candidates(std::string_view sdp)
{
    ak::String stripped;
    stripped.reserve(sdp.size());
    while (!sdp.empty()) {
        auto const end = sdp.find('\n');
        // The line keeps its line feed, so appending it copies the original bytes; the trimming
        // below works on a second view, for the test and the log only.
        auto const line = end == std::string_view::npos ? sdp : sdp.substr(0, end + 1);
        sdp.remove_prefix(line.size());
        if (line.size() >= candidate_attribute.size() && line.starts_with(candidate_attribute)) {
            auto trimmed = line;
            while (!trimmed.empty() && is_ascii_whitespace(trimmed.back()))
                trimmed.remove_suffix(1);
            if (is_host_name_candidate(trimmed)) {
                log(LogLevel::Debug, service_log_target, "ignoring a remote candidate with a host name: ", trimmed);
                continue;
            }
        }
        stripped += line;
    }
    return stripped;
}

ak::Vector<stack::IceCandidateInit> collect_sdp_candidates(std::string_view sdp)
{
    ak::Vector<stack::IceCandidateInit> candidates;
    std::optional<ak::String> mid;
    std::optional<std::uint16_t> mline_index;
    // Candidates of the current section wait here until it ends, because its a=mid line may come
    // after them. With a candidate, then a=mid:0, then the next m-line, the candidate still gets
    // mid 0.
    ak::Vector<ak::String> pending;
    auto const flush = [&] {
        for (auto& text : pending)
            candidates.push_back({std::move(text), mid, mline_index, {}});
        pending.clear();
    };
    for_each_trimmed_line(sdp, [&](std::string_view line) {
        if (line.size() < 2)
            return;
        if (line.starts_with("m=")) {
            // Must come before the mid and index change, or the old section's candidates would get
            // the new section's index and no mid.
            flush();
            mid.reset();
            // More m-lines than an index holds cannot name a section; they
            // keep the last index rather than wrapping to an earlier one.
            if (!mline_index.has_value())
                mline_index = 0;
            else if (*mline_index < UINT16_MAX)
                ++*mline_index;
        } else if (line.starts_with("a=mid:")) {
            mid = ak::String{line.substr(6)};
        } else if (line.size() >= candidate_attribute.size() && line.starts_with(candidate_attribute)) {
            ak::String text{line.substr(2)};
            if (std::ranges::find(pending, text) == pending.end())
                pending.push_back(std::move(text));
        }
    });
    // No m-line follows the last section, so its candidates are still pending here.
    flush();
    return candidates;
}

void log_sdp_summary(std::string_view label, std::uint64_t pc_id, std::string_view sdp)
{
    std::size_t m_lines = 0;
    std::size_t ssrc_lines = 0;
    ak::Vector<ak::String> first_m_lines;
    ak::Vector<ak::String> extmaps;
    ak::Vector<ak::String> directions;
    ak::Vector<ak::String> mids;
    for_each_trimmed_line(sdp, [&](std::string_view line) {
        if (line.size() < 2)
            return;
        if (line.starts_with("m=")) {
            ++m_lines;
            if (first_m_lines.size() < 3)
                first_m_lines.emplace_back(line);
            return;
        }
        if (!line.starts_with("a="))
            return;
        auto const attribute = line.substr(2);
        // Counts lines, not streams: one ssrc with a cname and an msid line adds two. Lines with
        // a=ssrc-group do not match.
        if (attribute.starts_with("ssrc:")) {
            ++ssrc_lines;
        } else if (attribute.starts_with("extmap:")) {
            if (std::ranges::find(extmaps, attribute) == extmaps.end())
                extmaps.emplace_back(attribute);
        } else if (attribute == "sendrecv" || attribute == "recvonly" || attribute == "sendonly" || attribute == "inactive") {
            directions.emplace_back(attribute);
        } else if (attribute.starts_with("mid:")) {
            mids.emplace_back(attribute.substr(4));
        }
    });
    if (!log_enabled(LogLevel::Info, service_log_target))
        return;
    ak::String direction_list;
    append_quoted_list(direction_list, directions);
    ak::String mid_list;
    append_quoted_list(mid_list, mids);
    log(LogLevel::Info, service_log_target, label, " SDP pc_id=", pc_id, " m_sections=", m_lines, " ssrc_lines=", ssrc_lines,
        " extmaps=", extmaps.size(), " directions=", direction_list, " mids=", mid_list);
    for (auto const& extmap : extmaps)
        log(LogLevel::Info, service_log_target, "  extmap: ", extmap);
    for (auto const& m_line : first_m_lines)
        log(LogLevel::Info, service_log_target, "  m=: ", m_line);
}

}
