#pragma once

#include <LibWebRTC/Stack/MediaEngine.h>
#include <LibWebRTC/Stack/SessionDescription.h>
#include <LibWebRTC/Stack/Transceiver.h>

namespace webrtc::stack {

// The RTP side of an audio or video section: a=rtpmap, a=fmtp, a=rtcp-fb and
// a=extmap, read strictly (a payload type the m= line does not list, a
// number out of range or a line without its fields is an error naming it).
Result<NegotiatedMedia> read_media_parameters(MediaSection const&, RtpCodecKind);
// a=ssrc ids, in order, each once.
Result<ak::Vector<std::uint32_t>> read_ssrcs(MediaSection const&);
// a=msid's stream and track id, or empty texts.
std::pair<ak::String, ak::String> read_msid(MediaSection const&);

// Writes the m= formats and the lines of the codecs and extensions; a
// payload type listed twice is written once.
void write_media_parameters(MediaSection&, NegotiatedMedia const&);
void write_sender_lines(MediaSection&, std::uint32_t ssrc, std::string_view cname, std::string_view stream_id, std::string_view track_id);

// What we offer for a kind: the engine's codecs, and its extensions under
// ids that stay the same for every section of the bundle.
NegotiatedMedia offered_media(MediaEngine const&, RtpCodecKind);
// The codecs and extensions of an offer that we support, under the
// offerer's payload types and ids.
NegotiatedMedia answered_media(NegotiatedMedia const& offered, MediaEngine const&, RtpCodecKind);

// The codec for a track: same MIME type (ignoring case), clock rate and
// channels.
std::optional<RtpCodecParameters> find_codec(NegotiatedMedia const&, RtpCodecCapability const&);
std::optional<std::uint8_t> extension_id(NegotiatedMedia const&, std::string_view uri);

// Which way media flows for us, from our direction and the peer's.
MediaDirection answer_direction(MediaDirection ours, MediaDirection offered);
MediaDirection reversed(MediaDirection);
bool sends(MediaDirection);
bool receives(MediaDirection);

}
