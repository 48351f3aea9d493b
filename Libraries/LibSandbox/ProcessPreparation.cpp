/*
 * Wraps one prctl() and one mallopt() call that adjust the running process; a failing prctl() is
 * returned with its errno.
 */
#include <AK/StringView.h>
#include <LibSandbox/ProcessPreparation.h>
#include <cerrno>
#include <malloc.h>
#include <sys/prctl.h>

namespace Sandbox {

ErrorOr<void> set_no_new_privileges()
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0)
        return Error::from_syscall("prctl(PR_SET_NO_NEW_PRIVS)"sv, errno);
    return {};
}

ErrorOr<void> limit_allocator_arenas()
{
    ::mallopt(M_ARENA_MAX, 4);
    return {};
}

}
