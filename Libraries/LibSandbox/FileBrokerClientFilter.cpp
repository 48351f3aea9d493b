/*
 * Builds and loads the seccomp filter that steers a sandboxed process's file calls. The program
 * runs from top to bottom: a prologue, a cut-off for unknown call numbers, the signal mask rules,
 * then one compare-and-return pair per table row. A matching row either traps, so that the SIGSYS
 * handler can ask the broker, or refuses with an errno. What matches nothing is allowed.
 */
#include <AK/Try.h>
#include <LibSandbox/FileBrokerClientFilter.h>
#include <LibSandbox/ProcessPreparation.h>
#include <LibSandbox/SandboxTrap.h>
#include <LibSandbox/SeccompFilter.h>
#include <LibSandbox/SeccompProgram.h>
#include <cerrno>

namespace Sandbox {

using namespace BPF;

namespace {

    // Calls numbered from here on are newer than every rule below, so nothing
    // can tell whether they touch files: they fail as if the kernel lacked them.
    constexpr u32 FIRST_UNKNOWN_SYSCALL = 472;

    // Cannot clash with a refusal, as errno values are positive.
    constexpr int FORWARD = 0;

    struct ClientRule {
        u32 syscall_number;
        // An errno, or FORWARD to the broker.
        int answer;
    };

    // A call missing from this table is allowed, so a known call that reaches files by path needs
    // a row. A FORWARD row also needs a case in forward_file_call(). ENOSYS suits calls with an
    // older equivalent: a C library that finds statx missing can fall back to newfstatat, which is
    // forwarded.
    constexpr ClientRule CLIENT_RULES[] = {
        {__NR_open, FORWARD},
        {__NR_openat, FORWARD},
        {__NR_access, FORWARD},
        {__NR_faccessat, FORWARD},
        {__NR_faccessat2, FORWARD},
        {__NR_stat, FORWARD},
        {__NR_newfstatat, FORWARD},
        {__NR_readlink, FORWARD},
        {__NR_readlinkat, FORWARD},
        {__NR_mkdir, FORWARD},
        {__NR_mkdirat, FORWARD},
        {__NR_unlink, FORWARD},
        {__NR_rmdir, FORWARD},
        {__NR_unlinkat, FORWARD},
        {__NR_rename, FORWARD},
        {__NR_renameat, FORWARD},
        {__NR_renameat2, FORWARD},
        {__NR_bind, FORWARD},
        {__NR_lstat, ENOSYS},
        {__NR_statx, ENOSYS},
        {__NR_statfs, ENOSYS},
        {__NR_link, EPERM},
        {__NR_linkat, EPERM},
        {__NR_symlink, EPERM},
        {__NR_symlinkat, EPERM},
        {__NR_execve, EACCES},
        {__NR_execveat, EACCES},
        {__NR_creat, EACCES},
        {__NR_truncate, EACCES},
        {__NR_inotify_add_watch, EACCES},
        {__NR_chmod, EPERM},
        {__NR_fchmodat, EPERM},
        {__NR_chown, EPERM},
        {__NR_lchown, EPERM},
        {__NR_fchownat, EPERM},
        {__NR_mknod, EPERM},
        {__NR_mknodat, EPERM},
        {__NR_utime, EPERM},
        {__NR_utimes, EPERM},
        {__NR_futimesat, EPERM},
        {__NR_utimensat, EPERM},
        {__NR_chdir, EPERM},
        {__NR_fchdir, EPERM},
        {__NR_chroot, EPERM},
        {__NR_pivot_root, EPERM},
        {__NR_mount, EPERM},
        {__NR_umount2, EPERM},
        {__NR_swapon, EPERM},
        {__NR_swapoff, EPERM},
        {__NR_acct, EPERM},
        {__NR_quotactl, EPERM},
        {__NR_uselib, EPERM},
        {__NR_name_to_handle_at, EPERM},
        {__NR_open_by_handle_at, EPERM},
        {__NR_fanotify_mark, EPERM},
        {__NR_ptrace, EPERM},
        {__NR_process_vm_readv, EPERM},
        {__NR_process_vm_writev, EPERM},
        {__NR_setxattr, EOPNOTSUPP},
        {__NR_lsetxattr, EOPNOTSUPP},
        {__NR_getxattr, EOPNOTSUPP},
        {__NR_lgetxattr, EOPNOTSUPP},
        {__NR_listxattr, EOPNOTSUPP},
        {__NR_llistxattr, EOPNOTSUPP},
        {__NR_removexattr, EOPNOTSUPP},
        {__NR_lremovexattr, EOPNOTSUPP},
        {__NR_io_uring_setup, ENOSYS},
        {__NR_io_uring_enter, ENOSYS},
        {__NR_io_uring_register, ENOSYS},
        {__NR_open_tree, EPERM},
        {__NR_move_mount, EPERM},
        {__NR_fsopen, EPERM},
        {__NR_fsconfig, EPERM},
        {__NR_fsmount, EPERM},
        {__NR_fspick, EPERM},
        {__NR_openat2, ENOSYS},
        {__NR_pidfd_getfd, EPERM},
        {__NR_mount_setattr, EPERM},
        {__NR_quotactl_fd, EPERM},
        {__NR_fchmodat2, EPERM},
        {__NR_setxattrat, EOPNOTSUPP},
        {__NR_getxattrat, EOPNOTSUPP},
        {__NR_listxattrat, EOPNOTSUPP},
        {__NR_removexattrat, EOPNOTSUPP},
        {__NR_open_tree_attr, EPERM},
        {__NR_file_getattr, EACCES},
        {__NR_file_setattr, EPERM},
    };

    // The kernel passes the low 16 bits of a trap answer to the signal handler in si_errno, which
    // lets the handler recognise a call meant for the broker.
    u32 client_answer(ClientRule const& rule)
    {
        if (rule.answer == FORWARD)
            return SECCOMP_RET_TRAP | TRAP_FORWARD_TO_FILE_BROKER;
        return refusal_answer(rule.answer);
    }

}

ErrorOr<Vector<sock_filter>> build_file_broker_client_filter()
{
    Vector<sock_filter> filter;
    auto add = [&](sock_filter instruction) { return filter.try_append(instruction); };
    for (auto instruction : SeccompProgram::PROLOGUE)
        TRY(add(instruction));
    // The last two arguments are how many instructions to skip on a match and otherwise. Number
    // 472 skips none and reaches the ENOSYS return; 471 skips that return and goes on.
    TRY(add(jump_if_at_least(FIRST_UNKNOWN_SYSCALL, 0, 1)));
    TRY(add(return_answer(refusal_answer(ENOSYS))));
    for (auto instruction : signal_mask_rules())
        TRY(add(instruction));
    for (auto const& rule : CLIENT_RULES) {
        // The pairs compare without loading anything, so the instructions before them must leave
        // the call number in the accumulator.
        TRY(add(jump_if_equal(rule.syscall_number, 0, 1)));
        TRY(add(return_answer(client_answer(rule))));
    }
    // Allows the call as far as this filter goes; when several are loaded, the kernel applies the
    // strictest answer.
    TRY(add(BPF::allow()));
    return filter;
}

ErrorOr<void> install_file_broker_client_filter()
{
    // The handler has to exist before the filter loads, or the first forwarded call would end the
    // process with SIGSYS.
    TRY(install_sigsys_handler());
    // Without privileges, the kernel accepts a filter only from a thread that has given up gaining
    // new ones.
    TRY(set_no_new_privileges());
    // A trap raised while SIGSYS is blocked kills the process instead of running the handler.
    TRY(unblock_sigsys());
    auto filter = TRY(build_file_broker_client_filter());
    return load_seccomp_filter(filter.span());
}

}
