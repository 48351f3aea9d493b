#pragma once

#include <AK/Types.h>
#include <signal.h>
#include <ucontext.h>

namespace Sandbox {

// Performs a file call that the client filter trapped through the file
// broker and returns its result: a value or a negated errno. Runs inside the
// SIGSYS handler, which stores the result and keeps the caller's errno.
i64 forward_file_call(siginfo_t*, ucontext_t*);

}
