#pragma once

#include <LibWebRTC/Service/Error.h>
#include <string_view>

namespace webrtc {

// The browser names the sockets it hands the service: "name:fd" entries
// joined by ";".
inline constexpr char const* socket_takeover_variable = "SOCKET_TAKEOVER";

// The descriptor of the first entry that begins with "ipc:"; later entries are
// not looked at. The number is a 32-bit decimal with an optional sign and no
// other characters, and no descriptor is negative.
Result<int> parse_ipc_socket_takeover(std::string_view value);

// Reads the variable and, once it named a descriptor, removes it from the
// environment, so that nothing started later inherits the entry.
Result<int> take_over_ipc_socket();

}
