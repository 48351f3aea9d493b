#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Error.h>
#include <cstdint>
#include <optional>

namespace webrtc::stack {

enum class RtpCodecKind : std::uint8_t {
    Unspecified = 0,
    Audio = 1,
    Video = 2,
};

struct RtcpFeedback {
    bool operator==(RtcpFeedback const&) const = default;

    ak::String type;
    ak::String parameter;
};

// What a codec is, apart from the payload type that names it on the wire.
struct RtpCodecCapability {
    bool operator==(RtpCodecCapability const&) const = default;

    ak::String mime_type;
    std::uint32_t clock_rate{0};
    std::uint16_t channels{0};
    ak::String sdp_fmtp_line;
    ak::Vector<RtcpFeedback> rtcp_feedback;
};

struct RtpCodecParameters {
    bool operator==(RtpCodecParameters const&) const = default;

    RtpCodecCapability capability;
    std::uint8_t payload_type{0};
};

struct RtpHeaderExtensionCapability {
    bool operator==(RtpHeaderExtensionCapability const&) const = default;

    ak::String uri;
    RtpCodecKind kind{RtpCodecKind::Audio};
};

inline constexpr std::string_view mid_extension_uri = "urn:ietf:params:rtp-hdrext:sdes:mid";
inline constexpr std::string_view rtp_stream_id_extension_uri = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
inline constexpr std::string_view repaired_rtp_stream_id_extension_uri = "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id";
inline constexpr std::string_view transport_cc_extension_uri = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";

// The codecs and header extensions a connection may negotiate, and what the
// RTCP side does.
class MediaEngine {
public:
    // The audio and video codecs every browser connection offers.
    Result<void> register_default_codecs();
    // A payload type registered twice is kept once, as first registered.
    Result<void> register_codec(RtpCodecParameters, RtpCodecKind);
    Result<void> register_header_extension(RtpHeaderExtensionCapability);
    // Adds feedback to every codec of a kind (nack, transport-cc).
    void add_feedback(RtpCodecKind, RtcpFeedback);

    ak::Vector<RtpCodecParameters> const& codecs(RtpCodecKind kind) const { return kind == RtpCodecKind::Video ? m_video_codecs : m_audio_codecs; }
    ak::Vector<ak::String> header_extensions(RtpCodecKind) const;

    // Interceptors: what our RTCP does for the negotiated streams.
    bool send_reports{false};
    bool transport_cc{false};
    bool nack{false};

private:
    ak::Vector<RtpCodecParameters> m_audio_codecs;
    ak::Vector<RtpCodecParameters> m_video_codecs;
    ak::Vector<RtpHeaderExtensionCapability> m_extensions;
};

// The default interceptors: NACK (video), sender and receiver reports, and
// transport-wide congestion-control feedback with its header extension.
Result<void> register_default_interceptors(MediaEngine&);

}
