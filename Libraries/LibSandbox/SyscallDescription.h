#pragma once

#include <LibSandbox/ReportText.h>
#include <signal.h>
#include <ucontext.h>

namespace Sandbox {

// Appends "syscall <name> (<number>), architecture 0x..., instruction pointer
// 0x..., args [0x..., ...]" for a trapped call, as far as the text has room.
// Async-signal-safe.
void describe_syscall(ReportText&, siginfo_t const*, ucontext_t const*);

}
