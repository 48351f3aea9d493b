#pragma once

namespace webrtc {

// The stack's lines, and GLib's and libnice's that it passes on, go through
// the process's logger under their own targets, so its filter decides which
// show.
void forward_stack_log_to_logger();

}
