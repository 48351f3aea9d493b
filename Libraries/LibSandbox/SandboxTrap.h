#pragma once

#include <AK/ErrorOr.h>
#include <signal.h>

namespace Sandbox {

// Installs handle_sandbox_trap for SIGSYS and refreshes what the handler
// reports with: the thread's name and whether refusals are reported (the
// sandbox debug switch), so that the handler never reads the environment.
ErrorOr<void> install_sigsys_handler();

// The SIGSYS handler of the seccomp filters. Emulates or refuses the calls
// that the programs trap for it, forwards file calls to the file broker,
// reports refusals in sandbox debugging, and ends the process through the
// crash reporter on a violation. Async-signal-safe: no locks, no allocation.
void handle_sandbox_trap(int signal, siginfo_t*, void* context);

}
