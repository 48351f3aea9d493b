#pragma once

namespace webrtc::stack {

// What must happen while the process may still open files and has one
// thread: OpenSSL initialised without reading its configuration file and its
// generator seeded, GLib's generator seeded from the kernel (inside the
// sandbox it would fall back to the clock), GLib's and libnice's messages sent
// to the stack's log hook, and usrsctp initialised without threads of its own.
// Idempotent; the first peer connection calls it too.
void initialize_before_sandbox();

}
