#pragma once

namespace webrtc {

// Work that must be done before the service sandboxes itself: while the
// process can still open files (libraries that load data or certificates
// on first use) and has a single thread. A hook must start no thread, or
// the sandbox cannot be applied.
using BeforeSandboxHook = void (*)();

// From static initialisation; hooks run in the order they were registered.
void register_before_sandbox_hook(BeforeSandboxHook);

// Runs every registered hook once; the program calls it on its only thread
// right before its sandbox, also when the sandbox is disabled.
void run_before_sandbox_hooks();

}
