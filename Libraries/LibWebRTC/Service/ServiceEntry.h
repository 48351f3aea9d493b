#pragma once

#include <string_view>

namespace webrtc {

// The service entry logs under this target, the service's modules under
// service_log_target.
inline constexpr std::string_view entry_log_target = "tessaline_service";

// Sets up logging, takes over the browser's "ipc" socket, and runs the
// service's main loop on the runtime until the browser goes away. The Mach
// server name has no use on this platform. The value is the exit status: 0
// after the main loop ended, 1 after a start-up error, which is written to
// standard error after "Tessaline: ".
int service_entry(std::string_view mach_server_name, bool network_enabled);

}
