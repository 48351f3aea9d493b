#pragma once

#include <LibWebRTC/Service/Error.h>
#include <LibWebRTC/Service/RTCSessionDescription.h>

namespace webrtc {

// Exchanging a session description by hand: one line of base64
// (SessionDescriptionBase64) on standard input and output.

// Reads one line; fails with "read sdp from stdin" when it cannot be read or
// is not UTF-8, with "empty SDP on stdin" when it holds only white space, and
// as decode_session_description_base64 does.
Result<RTCSessionDescription> read_session_description_from_stdin();

// Writes the line and flushes it.
Result<void> print_session_description(RTCSessionDescription const&);

}
