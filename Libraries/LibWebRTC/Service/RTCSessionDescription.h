#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Service/Error.h>
#include <cstdint>
#include <string_view>

namespace webrtc {

enum class RTCSdpType : std::uint8_t {
    Unspecified = 0,
    Offer,
    Pranswer,
    Answer,
    Rollback,
};

// "offer", "pranswer", "answer", "rollback", or "Unspecified", capitalised.
std::string_view sdp_type_name(RTCSdpType);

// A session description as its type and SDP text; the text is not parsed
// here.
struct RTCSessionDescription {
    // {"type":"offer","sdp":"..."}, compact, in this member order.
    ak::String to_json() const;
    // Both members are required, in either order; other members are skipped.
    static Result<RTCSessionDescription> from_json(std::string_view);

    bool operator==(RTCSessionDescription const&) const = default;

    RTCSdpType type{RTCSdpType::Unspecified};
    ak::String sdp;
};

}
