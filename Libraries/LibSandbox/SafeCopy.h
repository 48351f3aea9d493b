#pragma once

#include <AK/Types.h>
#include <stddef.h>

namespace Sandbox {

// Copies memory whose addresses come from a trapped call through a pipe, so
// that the kernel checks both sides: an invalid address answers -EFAULT
// instead of faulting inside the SIGSYS handler. At most one pipe buffer
// (4096 bytes) at a time. Returns 0 or a negated errno; async-signal-safe.
i64 copy_through_pipe(void* destination, void const* source, size_t size);

}
