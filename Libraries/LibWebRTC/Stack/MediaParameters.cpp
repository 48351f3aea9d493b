/*
 * Converts between the attribute lines of an SDP media section and NegotiatedMedia, the codecs and
 * header extension ids agreed for it. An offer goes from offered_media() to
 * write_media_parameters(); a received one goes through read_media_parameters(), is narrowed by
 * answered_media() to what the engine supports, and can then be written the same way. The
 * remaining functions read or write the sender's ssrc and msid lines, look up negotiated values
 * and work out directions. No state is kept between calls.
 */
#include <LibWebRTC/Stack/MediaParameters.h>
#include <LibWebRTC/Stack/TextParsing.h>
#include <algorithm>
#include <array>

namespace webrtc::stack {

namespace {

    // Ids shared by every section of a bundle, one per URI we know.
    constexpr std::array<std::string_view, 4> extension_uris{
        mid_extension_uri,
        rtp_stream_id_extension_uri,
        repaired_rtp_stream_id_extension_uri,
        transport_cc_extension_uri,
    };

    // Names only the attribute in the message, not its value, so "rtpmap" gives "invalid
    // a=rtpmap".
    StackError attribute_error(std::string_view name)
    {
        ak::String message{"invalid a="};
        message.append(name);
        return StackError{message};
    }

    // Splits at the first separator only, so calls can be chained: "opus/48000/2" gives "opus" and
    // "48000/2", then "48000" and "2". Without a separator the second part is empty, just as when
    // nothing follows it. Both parts point into the given text, which must outlive them.
    std::pair<std::string_view, std::string_view> split_first(std::string_view text, char separator)
    {
        auto const at = text.find(separator);
        if (at == std::string_view::npos)
            return {text, {}};
        return {text.substr(0, at), text.substr(at + 1)};
    }

    // An a=rtpmap line has only the encoding name; the media type has to come from the kind of the
    // section.
    std::string_view kind_prefix(RtpCodecKind kind)
    {
        return kind == RtpCodecKind::Video ? "video/" : "audio/";
    }

    // Same MIME type (ignoring case), clock rate and channels: the payload
    // type and parameters aside, one codec.
    bool same_codec(RtpCodecCapability const& a, RtpCodecCapability const& b)
    {
        return equal_ignoring_ascii_case(a.mime_type, b.mime_type) && a.clock_rate == b.clock_rate && a.channels == b.channels;
    }

    // Returns null for an unknown payload type. The pointer goes into media.codecs and is valid
    // only until that vector changes size.
    RtpCodecParameters* codec_with_type(NegotiatedMedia& media, std::uint8_t payload_type)
    {
        auto it = std::ranges::find(media.codecs, payload_type, &RtpCodecParameters::payload_type);
        return it == media.codecs.end() ? nullptr : &*it;
    }

}

// Works in two passes: the formats of the m= line create the codecs in their order of preference,
// then the attributes fill them in. Codecs therefore exist before any attribute names them, and an
// rtpmap, fmtp or rtcp-fb line for a payload type not on the m= line fails the whole section.
// Unknown attributes are ignored.
Result<NegotiatedMedia> read_media_parameters(MediaSection const& section, RtpCodecKind kind)
{
    NegotiatedMedia media;
    for (auto const& format : section.formats) {
        auto const payload_type = parse_decimal<std::uint8_t>(format, 3);
        if (!payload_type || *payload_type > 127)
            return StackError{"invalid payload type on the m= line"};
        // A payload type repeated on the m= line keeps its first position.
        if (codec_with_type(media, *payload_type))
            continue;
        RtpCodecParameters codec;
        codec.payload_type = *payload_type;
        media.codecs.push_back(std::move(codec));
    }
    for (auto const& line : section.other_lines) {
        if (line.type != 'a')
            continue;
        auto const [name, value] = split_first(line.value, ':');
        if (name == "rtpmap") {
            auto const [type_text, encoding] = split_first(value, ' ');
            auto const payload_type = parse_decimal<std::uint8_t>(type_text, 3);
            auto* codec = payload_type ? codec_with_type(media, *payload_type) : nullptr;
            auto const [encoding_name, rate_and_channels] = split_first(encoding, '/');
            auto const [rate_text, channels_text] = split_first(rate_and_channels, '/');
            auto const rate = parse_decimal<std::uint32_t>(rate_text, 10);
            // A missing channel count is read as 0, the value the default codecs use: "VP8/90000"
            // gives 0 and "opus/48000/2" gives 2. A count that is present but unreadable is an
            // error.
            auto const channels = channels_text.empty() ? std::optional<std::uint16_t>{0} : parse_decimal<std::uint16_t>(channels_text, 5);
            if (!codec || encoding_name.empty() || !is_token(encoding_name) || !rate || !channels)
                return attribute_error(name);
            codec->capability.mime_type = ak::String{kind_prefix(kind)};
            codec->capability.mime_type.append(encoding_name);
            codec->capability.clock_rate = *rate;
            codec->capability.channels = *channels;
        } else if (name == "fmtp") {
            auto const [type_text, parameters] = split_first(value, ' ');
            auto const payload_type = parse_decimal<std::uint8_t>(type_text, 3);
            auto* codec = payload_type ? codec_with_type(media, *payload_type) : nullptr;
            if (!codec)
                return attribute_error(name);
            // A later a=fmtp for the same payload type replaces the earlier one, while feedback
            // below accumulates.
            codec->capability.sdp_fmtp_line = ak::String{parameters};
        } else if (name == "rtcp-fb") {
            auto const [type_text, feedback] = split_first(value, ' ');
            auto const [feedback_type, parameter] = split_first(feedback, ' ');
            if (feedback_type.empty())
                return attribute_error(name);
            RtcpFeedback entry{ak::String{feedback_type}, ak::String{parameter}};
            // The wildcard reaches every codec of the m= line, including those whose a=rtpmap
            // comes further down, because the first pass has already created them.
            if (type_text == "*") {
                for (auto& codec : media.codecs)
                    codec.capability.rtcp_feedback.push_back(entry);
                continue;
            }
            auto const payload_type = parse_decimal<std::uint8_t>(type_text, 3);
            auto* codec = payload_type ? codec_with_type(media, *payload_type) : nullptr;
            if (!codec)
                return attribute_error(name);
            codec->capability.rtcp_feedback.push_back(std::move(entry));
        } else if (name == "extmap") {
            // For "3/sendonly urn:x" this yields id 3 and URI "urn:x"; the direction and any
            // trailing attributes are not kept.
            auto const [id_and_direction, rest] = split_first(value, ' ');
            auto const [id_text, direction] = split_first(id_and_direction, '/');
            auto const [uri, attributes] = split_first(rest, ' ');
            auto const id = parse_decimal<std::uint16_t>(id_text, 5);
            // In the RTP header, id 0 marks padding and 15 is reserved in the one-byte form; 255
            // is the largest id of the two-byte form. Parsing into 16 bits and checking the limit
            // here makes the cast below lossless.
            if (!id || *id == 0 || *id > 255 || *id == 15 || uri.empty())
                return attribute_error(name);
            media.extensions.emplace_back(ak::String{uri}, static_cast<std::uint8_t>(*id));
        }
    }
    // A payload type without a=rtpmap is one of the static ones or unknown:
    // it is kept only when it has a name.
    std::erase_if(media.codecs, [](RtpCodecParameters const& codec) { return codec.capability.mime_type.empty(); });
    return media;
}

// A source usually has several a=ssrc lines, such as cname and msid, so each number is kept once,
// in order of first appearance. The colon in the prefix keeps a=ssrc-group lines out. One
// unreadable number fails the whole call.
Result<ak::Vector<std::uint32_t>> read_ssrcs(MediaSection const& section)
{
    ak::Vector<std::uint32_t> ssrcs;
    for (auto const& line : section.other_lines) {
        if (line.type != 'a' || !std::string_view{line.value}.starts_with("ssrc:"))
            continue;
        auto const [id_text, attribute] = split_first(std::string_view{line.value}.substr(5), ' ');
        auto const ssrc = parse_decimal<std::uint32_t>(id_text, 10);
        if (!ssrc)
            return attribute_error("ssrc");
        if (std::ranges::find(ssrcs, *ssrc) == ssrcs.end())
            ssrcs.push_back(*ssrc);
    }
    return ssrcs;
}

// Returns the stream and track ids of the first a=msid line, falling back to a=ssrc lines only
// when there is none. A "-" for the stream is returned as it stands, and two empty strings mean
// that neither form was found.
std::pair<ak::String, ak::String> read_msid(MediaSection const& section)
{
    for (auto const& line : section.other_lines) {
        if (line.type == 'a' && std::string_view{line.value}.starts_with("msid:")) {
            auto const [stream, track] = split_first(std::string_view{line.value}.substr(5), ' ');
            return {ak::String{stream}, ak::String{track}};
        }
    }
    // The older form in a=ssrc lines.
    for (auto const& line : section.other_lines) {
        std::string_view const value = line.value;
        auto const at = value.find(" msid:");
        if (line.type == 'a' && value.starts_with("ssrc:") && at != std::string_view::npos) {
            // Six characters skip " msid:" with its leading space, so "ssrc:5 msid:s t" gives
            // stream "s" and track "t".
            auto const [stream, track] = split_first(value.substr(at + 6), ' ');
            return {ak::String{stream}, ak::String{track}};
        }
    }
    return {};
}

// Replaces the section's formats but appends to its other lines, so a second call on the same
// section would repeat the attributes.
void write_media_parameters(MediaSection& section, NegotiatedMedia const& media)
{
    section.formats.clear();
    ak::Vector<std::uint8_t> written;
    for (auto const& codec : media.codecs) {
        // Of several codecs with one payload type only the first is written; the others are left
        // out along with their parameters and feedback.
        if (std::ranges::find(written, codec.payload_type) != written.end())
            continue;
        written.push_back(codec.payload_type);
        ak::String type;
        append_decimal(type, codec.payload_type);
        section.formats.push_back(type);
        ak::String rtpmap{"rtpmap:"};
        rtpmap.append(type);
        rtpmap.push_back(' ');
        std::string_view const mime = codec.capability.mime_type;
        // Drops the media type: "audio/opus" becomes "opus". Without a slash, find() returns npos,
        // adding 1 wraps to 0, and the whole text is kept.
        rtpmap.append(mime.substr(mime.find('/') + 1));
        rtpmap.push_back('/');
        append_decimal(rtpmap, codec.capability.clock_rate);
        // One channel is the default in SDP, so 0 and 1 are both left out: "96 VP8/90000", but
        // "111 opus/48000/2".
        if (codec.capability.channels > 1) {
            rtpmap.push_back('/');
            append_decimal(rtpmap, codec.capability.channels);
        }
        section.other_lines.push_back({'a', std::move(rtpmap)});
        if (!codec.capability.sdp_fmtp_line.empty()) {
            ak::String fmtp{"fmtp:"};
            fmtp.append(type);
            fmtp.push_back(' ');
            fmtp.append(codec.capability.sdp_fmtp_line);
            section.other_lines.push_back({'a', std::move(fmtp)});
        }
        for (auto const& feedback : codec.capability.rtcp_feedback) {
            ak::String line{"rtcp-fb:"};
            line.append(type);
            line.push_back(' ');
            line.append(feedback.type);
            if (!feedback.parameter.empty()) {
                line.push_back(' ');
                line.append(feedback.parameter);
            }
            section.other_lines.push_back({'a', std::move(line)});
        }
    }
    for (auto const& [uri, id] : media.extensions) {
        ak::String line{"extmap:"};
        append_decimal(line, id);
        line.push_back(' ');
        line.append(uri);
        section.other_lines.push_back({'a', std::move(line)});
    }
}

// Appends one a=msid line and one a=ssrc line with the cname. An empty stream id is written as
// "-", which in SDP means that the track belongs to no stream.
void write_sender_lines(MediaSection& section, std::uint32_t ssrc, std::string_view cname, std::string_view stream_id, std::string_view track_id)
{
    ak::String msid{"msid:"};
    msid.append(stream_id.empty() ? "-" : stream_id);
    msid.push_back(' ');
    msid.append(track_id);
    section.other_lines.push_back({'a', std::move(msid)});
    ak::String line{"ssrc:"};
    append_decimal(line, ssrc);
    line.append(" cname:");
    line.append(cname);
    section.other_lines.push_back({'a', std::move(line)});
}

NegotiatedMedia offered_media(MediaEngine const& engine, RtpCodecKind kind)
{
    NegotiatedMedia media;
    media.codecs = engine.codecs(kind);
    for (auto const& uri : engine.header_extensions(kind)) {
        auto const known = std::ranges::find(extension_uris, std::string_view{uri});
        // The id is the position in extension_uris plus 1, so the transport-wide extension at
        // index 3 gets id 4. It does not depend on the kind, which keeps ids equal across bundled
        // sections; reordering the table would change them. A registered URI outside the table is
        // not offered.
        if (known != extension_uris.end())
            media.extensions.emplace_back(uri, static_cast<std::uint8_t>(known - extension_uris.begin() + 1));
    }
    return media;
}

// The answer keeps the offer's order, payload types and format parameters, since the peer will use
// its own numbers. The engine decides only which codecs, feedback entries and extensions remain.
NegotiatedMedia answered_media(NegotiatedMedia const& offered, MediaEngine const& engine, RtpCodecKind kind)
{
    NegotiatedMedia media;
    for (auto const& codec : offered.codecs) {
        for (auto const& ours : engine.codecs(kind)) {
            if (!same_codec(ours.capability, codec.capability))
                continue;
            auto answered = codec;
            // Keeps only feedback that both sides list with the same type and parameter: "nack
            // pli" does not survive if we have just "nack".
            std::erase_if(answered.capability.rtcp_feedback, [&](RtcpFeedback const& feedback) {
                return std::ranges::find(ours.capability.rtcp_feedback, feedback) == ours.capability.rtcp_feedback.end();
            });
            media.codecs.push_back(std::move(answered));
            // The engine may hold several entries that count as the same codec, such as those for
            // H264; stopping at the first match answers each offered codec at most once.
            break;
        }
    }
    auto const supported = engine.header_extensions(kind);
    for (auto const& extension : offered.extensions) {
        if (std::ranges::find(supported, extension.first) != supported.end())
            media.extensions.push_back(extension);
    }
    return media;
}

// Returns a copy of the first match, so the payload type found is the most preferred one. Format
// parameters and feedback are not compared.
std::optional<RtpCodecParameters> find_codec(NegotiatedMedia const& media, RtpCodecCapability const& capability)
{
    for (auto const& codec : media.codecs) {
        if (same_codec(codec.capability, capability))
            return codec;
    }
    return std::nullopt;
}

// An empty result means that the extension was not negotiated. The URI must match exactly,
// including case.
std::optional<std::uint8_t> extension_id(NegotiatedMedia const& media, std::string_view uri)
{
    for (auto const& [known, id] : media.extensions) {
        if (known == uri)
            return id;
    }
    return std::nullopt;
}

bool sends(MediaDirection direction)
{
    return direction == MediaDirection::SendRecv || direction == MediaDirection::SendOnly;
}

bool receives(MediaDirection direction)
{
    return direction == MediaDirection::SendRecv || direction == MediaDirection::RecvOnly;
}

// Turns a direction as one side sees it into the other side's view; SendRecv and Inactive read the
// same from both.
MediaDirection reversed(MediaDirection direction)
{
    switch (direction) {
    case MediaDirection::SendOnly:
        return MediaDirection::RecvOnly;
    case MediaDirection::RecvOnly:
        return MediaDirection::SendOnly;
    default:
        return direction;
    }
}

// The offered direction is taken as the peer wrote it, not reversed first: we may send only if the
// peer receives, and the other way round. With ours SendRecv and SendOnly offered, send is false
// and receive is true, which gives RecvOnly.
MediaDirection answer_direction(MediaDirection ours, MediaDirection offered)
{
    bool const send = sends(ours) && receives(offered);
    bool const receive = receives(ours) && sends(offered);
    if (send && receive)
        return MediaDirection::SendRecv;
    if (send)
        return MediaDirection::SendOnly;
    if (receive)
        return MediaDirection::RecvOnly;
    return MediaDirection::Inactive;
}

}
