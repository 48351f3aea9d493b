/*
 * Holds what a connection may negotiate: one codec list for audio, one for video, and header
 * extensions tagged by kind. Registration order is kept, and offers copy the codec lists in that
 * order. Feedback is attached to codecs already in a list, so codecs must be registered before
 * register_default_interceptors() or add_feedback() is called; one added later gets only the
 * feedback it brought along.
 */
#include <LibWebRTC/Stack/MediaEngine.h>
#include <algorithm>
#include <array>

namespace webrtc::stack {

namespace {

    // A constexpr form of RtpCodecParameters: string views stand in for the owning strings, which
    // register_default_codecs() creates. Zero channels means that no channel count is written in
    // a=rtpmap.
    struct DefaultCodec {
        std::uint8_t payload_type;
        std::string_view mime_type;
        std::uint32_t clock_rate;
        std::uint16_t channels;
        std::string_view fmtp;
        bool video_feedback;
    };

    constexpr std::array<DefaultCodec, 20> default_codecs{{
        {111, "audio/opus", 48000, 2, "minptime=10;useinbandfec=1", false},
        {9, "audio/G722", 8000, 0, "", false},
        {0, "audio/PCMU", 8000, 0, "", false},
        {8, "audio/PCMA", 8000, 0, "", false},
        {96, "video/VP8", 90000, 0, "", true},
        {98, "video/VP9", 90000, 0, "profile-id=0", true},
        {100, "video/VP9", 90000, 0, "profile-id=1", true},
        {102, "video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f", true},
        {127, "video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42001f", true},
        {125, "video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", true},
        {108, "video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42e01f", true},
        {127, "video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42001f", true},
        {123, "video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=640032", true},
        {118, "video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=640028", true},
        {119, "video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=640029", true},
        {120, "video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=64002a", true},
        {121, "video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=640033", true},
        {41, "video/AV1", 90000, 0, "profile-id=0", true},
        {126, "video/H265", 90000, 0, "", true},
        {116, "video/ulpfec", 90000, 0, "", false},
    }};

    // An empty parameter is a value of its own: plain "nack" and "nack pli" are separate entries,
    // and comparisons treat them as different feedback.
    ak::Vector<RtcpFeedback> video_feedback()
    {
        return {{"goog-remb", ""}, {"ccm", "fir"}, {"nack", ""}, {"nack", "pli"}};
    }

}

Result<void> MediaEngine::register_default_codecs()
{
    for (auto const& codec : default_codecs) {
        RtpCodecParameters parameters;
        parameters.payload_type = codec.payload_type;
        parameters.capability.mime_type = ak::String{codec.mime_type};
        parameters.capability.clock_rate = codec.clock_rate;
        parameters.capability.channels = codec.channels;
        parameters.capability.sdp_fmtp_line = ak::String{codec.fmtp};
        if (codec.video_feedback)
            parameters.capability.rtcp_feedback = video_feedback();
        // The kind comes from the MIME prefix: "audio/opus" goes to the audio list, and whatever
        // lacks "audio/" goes to the video list.
        WIRE_TRY(register_codec(std::move(parameters), codec.mime_type.starts_with("audio/") ? RtpCodecKind::Audio : RtpCodecKind::Video));
    }
    return {};
}

Result<void> MediaEngine::register_codec(RtpCodecParameters codec, RtpCodecKind kind)
{
    if (kind == RtpCodecKind::Unspecified)
        return StackError{"a codec must be audio or video"};
    // RTP has seven bits for the payload type, while the eight-bit field here could hold up to
    // 255.
    if (codec.payload_type > 127)
        return StackError{"a payload type is at most 127"};
    // The kind was checked above, so anything that is not video is audio here. Duplicates are
    // sought in the chosen list only, and dropping one still counts as success.
    auto& list = kind == RtpCodecKind::Video ? m_video_codecs : m_audio_codecs;
    // The same payload type named twice would be written twice in a=rtpmap
    // lines that contradict each other: the first registration stands.
    if (std::ranges::any_of(list, [&](RtpCodecParameters const& known) { return known.payload_type == codec.payload_type; }))
        return {};
    list.push_back(std::move(codec));
    return {};
}

Result<void> MediaEngine::register_header_extension(RtpHeaderExtensionCapability extension)
{
    if (extension.uri.empty() || extension.kind == RtpCodecKind::Unspecified)
        return StackError{"a header extension needs a URI and a kind"};
    // Equality covers both URI and kind, so one URI can be registered once for audio and once for
    // video, while an exact repeat is accepted without effect.
    if (std::ranges::find(m_extensions, extension) == m_extensions.end())
        m_extensions.push_back(std::move(extension));
    return {};
}

// Changes only the codecs present now and skips those that already have the same type and
// parameter, so repeated calls add nothing. An Unspecified kind falls to the audio list.
void MediaEngine::add_feedback(RtpCodecKind kind, RtcpFeedback feedback)
{
    auto& list = kind == RtpCodecKind::Video ? m_video_codecs : m_audio_codecs;
    for (auto& codec : list) {
        if (std::ranges::find(codec.capability.rtcp_feedback, feedback) == codec.capability.rtcp_feedback.end())
            codec.capability.rtcp_feedback.push_back(feedback);
    }
}

// Returns the URIs in registration order and without ids; offered_media() assigns those, and an
// answer takes them from the offer.
ak::Vector<ak::String> MediaEngine::header_extensions(RtpCodecKind kind) const
{
    ak::Vector<ak::String> uris;
    for (auto const& extension : m_extensions) {
        if (extension.kind == kind)
            uris.push_back(extension.uri);
    }
    return uris;
}

Result<void> register_default_interceptors(MediaEngine& engine)
{
    engine.nack = true;
    // The default video codecs that carry feedback already have both nack entries; these calls
    // serve video codecs registered without them.
    engine.add_feedback(RtpCodecKind::Video, {"nack", ""});
    engine.add_feedback(RtpCodecKind::Video, {"nack", "pli"});
    engine.send_reports = true;
    engine.transport_cc = true;
    // Transport-wide feedback needs both halves: the a=rtcp-fb entry on the codecs and the header
    // extension carrying the sequence number. Extensions are listed per kind, so each kind needs
    // its own registration.
    for (auto const kind : {RtpCodecKind::Video, RtpCodecKind::Audio}) {
        engine.add_feedback(kind, {"transport-cc", ""});
        WIRE_TRY(engine.register_header_extension({ak::String{transport_cc_extension_uri}, kind}));
    }
    return {};
}

}
