#pragma once

#include <AK/Types.h>
#include <LibSandbox/TrappedCall.h>

// The answers the SIGSYS handler gives to trapped calls it does not simply
// refuse or report: each returns the call's result, a value or a negated
// errno. Memory of the caller is only reached through the safe copy, so a bad
// pointer fails the call with EFAULT as the kernel's own call would.
namespace Sandbox {

// newfstatat on a descriptor with an empty path and exactly AT_EMPTY_PATH is
// fstat; every other form is refused with EACCES.
i64 emulate_empty_path_fstat(TrappedCall const&);

// rt_sigprocmask on the saved mask that the kernel restores when the handler
// returns, which never blocks SIGSYS, SIGKILL or SIGSTOP.
i64 emulate_signal_mask(TrappedCall const&);

// Refusals of socket creation and binding: EACCES where a sandbox forbids
// what the kernel would support, otherwise the kernel's own refusal.
i64 refuse_socket_creation(TrappedCall const&);
i64 refuse_bind(TrappedCall const&);

}
