#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/IceCandidate.h>
#include <LibWebRTC/Stack/PeerConnectionHandlers.h>
#include <cstdint>
#include <optional>
#include <string_view>

namespace webrtc {

// The description a request names by its type and SDP texts: the type in any
// letter case; "rollback" takes no SDP. Nothing (with a warning) for an
// unknown type or SDP that does not parse.
std::optional<stack::Description> session_description_from_parts(std::string_view type, ak::String sdp);

// Whether a candidate ("a=" optional) gives its address as a host name. The
// service has no name resolution: such candidates are dropped, except mDNS
// names ending in ".local", which the stack resolves itself.
bool is_host_name_candidate(std::string_view candidate);

// The SDP without its "a=candidate:" lines that name a host; every other byte
// stays as it was.
ak::String strip_host_name_candidates(std::string_view sdp);

// The candidates of an SDP, in order, each with the mid and index of its
// m-section (none before the first m-line); a repeated line counts once per
// section.
ak::Vector<stack::IceCandidateInit> collect_sdp_candidates(std::string_view sdp);

// Logs at info level what the SDP negotiates: its sections, ssrc lines,
// header extensions, directions and mids.
void log_sdp_summary(std::string_view label, std::uint64_t pc_id, std::string_view sdp);

}
