#pragma once

// What the installed kernel headers may lack of the Landlock interface that
// newer kernels offer; the values are the kernel's own and never change.

#include <AK/Types.h>
#include <linux/landlock.h>
#include <sys/syscall.h>

#ifndef __NR_landlock_create_ruleset
#    define __NR_landlock_create_ruleset 444
#endif
#ifndef __NR_landlock_add_rule
#    define __NR_landlock_add_rule 445
#endif
#ifndef __NR_landlock_restrict_self
#    define __NR_landlock_restrict_self 446
#endif

#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#    define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#    define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#endif
#ifndef LANDLOCK_SCOPE_SIGNAL
#    define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

namespace Sandbox {

// The ruleset attribute record in its ABI 6 layout. Older kernels read only
// its first field: the size passed with it says how much of it they get.
struct LandlockRulesetAttributes {
    u64 handled_access_fs{0};
    u64 handled_access_net{0};
    u64 scoped{0};
};
static_assert(sizeof(LandlockRulesetAttributes) == 24);

constexpr size_t LANDLOCK_RULESET_ATTRIBUTES_SIZE_BEFORE_SCOPING = sizeof(u64);

}
