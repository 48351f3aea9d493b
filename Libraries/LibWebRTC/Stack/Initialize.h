#pragma once

namespace webrtc::stack {

// What must happen while the process may still open files and has one
// thread: OpenSSL initialised without reading its configuration file and its
// generator seeded, GLib's generator seeded from the kernel (inside the
// sandbox it would fall back to the clock), GLib's thread-pool scheduler settings
// and the time zone loaded, GLib's and libnice's messages sent
// to the stack's log hook, and the SRTP library started with the one session
// that keeps its crypto backend loaded. usrsctp, which starts a thread of its
// own, starts with the first SCTP association instead, inside the sandbox.
// Idempotent; the first peer connection calls it too.
void initialize_before_sandbox();

}
