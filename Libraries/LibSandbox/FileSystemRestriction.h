#pragma once

#include <AK/ErrorOr.h>
#include <AK/Types.h>
#include <LibSandbox/PathRule.h>

namespace Sandbox {

// Restricts the calling process's file-system access to the rules, for good
// and for every process it starts: through Landlock where the kernel has it,
// otherwise (or in sandbox debugging) through the file broker. Must run while
// the process has a single thread, since Landlock restricts only the calling
// thread and its future children.
ErrorOr<void> restrict_file_system(PathRule const* rules, size_t count);

// The same with a given Landlock ABI in place of the kernel's, so that the
// behaviour on older kernels can be exercised; below 1 means no Landlock.
ErrorOr<void> restrict_file_system(PathRule const* rules, size_t count, int landlock_abi);

// True when TARNWICK_SANDBOX_DEBUG is set, not empty and not exactly "0".
bool sandbox_debug_enabled();

}
