#pragma once

#include <AK/ErrorOr.h>
#include <AK/Span.h>
#include <AK/Types.h>
#include <LibSandbox/PathRule.h>

namespace Sandbox::Landlock {

// The first ABI that scopes signals and abstract Unix sockets to the domain.
constexpr int FIRST_SCOPING_ABI = 6;

// The kernel's Landlock ABI version; below 1 when Landlock is missing or
// switched off.
int probe_abi();

// The file-system rights a ruleset of this ABI handles, and those a rule
// grants: every handled right outside the rules is refused.
u64 handled_access_fs(int abi);
u64 allowed_access(PathAccess, bool is_directory, int abi);

// Builds a ruleset of the given ABI from the rules and applies it to the
// calling thread and its future children, for good. The ABI must not be newer
// than the kernel's; an older one restricts less.
ErrorOr<void> restrict_self(Span<PathRule const> rules, int abi);

}
