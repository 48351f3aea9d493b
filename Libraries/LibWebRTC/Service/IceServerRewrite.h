#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Service/HostLookups.h>
#include <LibWebRTC/Service/RTCConfiguration.h>
#include <utility>

namespace webrtc {

// Each looked-up host name with its IPv4 addresses, in the browser's order.
using HostTable = ak::Vector<std::pair<ak::String, ak::Vector<ak::String>>>;

// The browser's answer keeps its IPv4 addresses only: ICE gathers over IPv4
// alone.
ak::Vector<ak::String> ipv4_addresses(HostAddresses const&);

// Every URL names an IPv4 address afterwards: a host name gives one URL per
// address found for it, an IPv6 address none (with a warning). Servers left
// without URLs are dropped; the others keep their order and credentials.
void rewrite_ice_servers(RTCConfiguration&, HostTable const&);

}
