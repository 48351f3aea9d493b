#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/StatsReport.h>

namespace webrtc {

// The report as one compact JSON object from statistics identifier to
// statistics object, identifiers and members in ascending byte order. Three
// things differ from the stack's own form: "timestamp" is in milliseconds, a
// candidate's address is the member "address", and a peer-reflexive remote
// candidate's address is null, since only the peer may tell it.
ak::String stats_to_json(StatsReport const&);

}
