#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/RTCSessionDescription.h>
#include <string_view>

namespace webrtc {

// A session description as one line of text: its JSON form in standard,
// padded base64.
ak::String encode_session_description_base64(RTCSessionDescription const&);

// White space around the text is ignored. The base64 must be canonical:
// padded, and without bits set beyond the last byte. Fails with "base64
// decode" or "json decode", caused by what went wrong.
Result<RTCSessionDescription> decode_session_description_base64(std::string_view);

}
