/*
 * Maps system-call numbers to names for reports. A list of number and name pairs is turned at
 * compile time into an array indexed by number, so a lookup is one bounds check and one read.
 * Nothing is built at run time, which lets the lookup run inside a signal handler.
 */
#include <AK/Array.h>
#include <AK/Types.h>
#include <LibSandbox/SeccompCompat.h>
#include <LibSandbox/SyscallNames.h>

namespace Sandbox {

namespace {

    // Only the input form of the table: entries may stand in any order, because the number decides
    // the place in the final array.
    struct NamedSyscall {
        u32 number;
        char const* name;
    };

    // The calls worth naming in reports: those the sandbox's programs decide on
    // and those a sandboxed process is likely to try. Newer calls are reported
    // by number alone.
    // clang-format off
#define NAME(call) { __NR_##call, #call }
    // NAME uses its argument only with # and ##, so the preprocessor does not expand it first: a
    // libc macro called like a system call cannot change the entry. NAME(read) becomes {
    // __NR_read, "read" }.
    constexpr NamedSyscall NAMED_SYSCALLS[] = {
        NAME(read), NAME(write), NAME(open), NAME(close), NAME(stat), NAME(fstat), NAME(lstat), NAME(poll),
        NAME(lseek), NAME(mmap), NAME(mprotect), NAME(munmap), NAME(brk), NAME(rt_sigaction), NAME(rt_sigprocmask),
        NAME(rt_sigreturn), NAME(ioctl), NAME(pread64), NAME(pwrite64), NAME(readv), NAME(writev), NAME(access),
        NAME(sched_yield), NAME(mremap), NAME(madvise), NAME(dup), NAME(dup2), NAME(nanosleep), NAME(getpid),
        NAME(sendfile), NAME(socket), NAME(connect), NAME(accept), NAME(sendto), NAME(recvfrom), NAME(sendmsg),
        NAME(recvmsg), NAME(shutdown), NAME(bind), NAME(getsockname), NAME(getpeername), NAME(socketpair),
        NAME(setsockopt), NAME(getsockopt), NAME(clone), NAME(fork), NAME(vfork), NAME(execve), NAME(exit),
        NAME(wait4), NAME(uname), NAME(fcntl), NAME(flock), NAME(fsync), NAME(fdatasync), NAME(truncate),
        NAME(ftruncate), NAME(getcwd), NAME(chdir), NAME(fchdir), NAME(rename), NAME(mkdir), NAME(rmdir), NAME(creat),
        NAME(link), NAME(unlink), NAME(symlink), NAME(readlink), NAME(chmod), NAME(fchmod), NAME(chown), NAME(lchown),
        NAME(umask), NAME(gettimeofday), NAME(getrlimit), NAME(getrusage), NAME(sysinfo), NAME(ptrace), NAME(getuid),
        NAME(getgid), NAME(geteuid), NAME(getegid), NAME(getppid), NAME(getresuid), NAME(getresgid), NAME(sigaltstack),
        NAME(utime), NAME(mknod), NAME(uselib), NAME(statfs), NAME(fstatfs), NAME(getpriority), NAME(setpriority),
        NAME(sched_setparam), NAME(sched_setscheduler), NAME(sched_getscheduler), NAME(sched_get_priority_max),
        NAME(sched_get_priority_min), NAME(pivot_root), NAME(prctl), NAME(arch_prctl), NAME(chroot), NAME(acct),
        NAME(mount), NAME(umount2), NAME(swapon), NAME(swapoff), NAME(quotactl), NAME(gettid), NAME(setxattr),
        NAME(lsetxattr), NAME(getxattr), NAME(lgetxattr), NAME(listxattr), NAME(llistxattr), NAME(removexattr),
        NAME(lremovexattr), NAME(futex), NAME(sched_setaffinity), NAME(sched_getaffinity), NAME(getdents64),
        NAME(set_tid_address), NAME(restart_syscall), NAME(clock_gettime), NAME(clock_getres), NAME(clock_nanosleep),
        NAME(exit_group), NAME(epoll_wait), NAME(epoll_ctl), NAME(tgkill), NAME(utimes), NAME(waitid),
        NAME(inotify_add_watch), NAME(openat), NAME(mkdirat), NAME(mknodat), NAME(fchownat), NAME(futimesat),
        NAME(newfstatat), NAME(unlinkat), NAME(renameat), NAME(linkat), NAME(symlinkat), NAME(readlinkat),
        NAME(fchmodat), NAME(faccessat), NAME(pselect6), NAME(ppoll), NAME(set_robust_list), NAME(utimensat),
        NAME(epoll_pwait), NAME(fallocate), NAME(accept4), NAME(eventfd2), NAME(epoll_create1), NAME(dup3),
        NAME(pipe2), NAME(recvmmsg), NAME(fanotify_mark), NAME(prlimit64), NAME(name_to_handle_at),
        NAME(open_by_handle_at), NAME(sendmmsg), NAME(getcpu), NAME(process_vm_readv), NAME(process_vm_writev),
        NAME(kcmp), NAME(renameat2), NAME(seccomp), NAME(getrandom), NAME(memfd_create), NAME(execveat),
        NAME(membarrier), NAME(pkey_mprotect), NAME(statx), NAME(rseq), NAME(clone3), NAME(close_range),
        NAME(faccessat2), NAME(fchmodat2),
    };
#undef NAME
    // clang-format on

    constexpr size_t TABLE_SIZE = __NR_fchmodat2 + 1;

    // The lambda is called on the spot and its result is a constant. The table ends at fchmodat2
    // (452), so it has 453 places; a listed call with a higher number would index past the end and
    // fail to compile until TABLE_SIZE grows.
    constexpr Array<char const*, TABLE_SIZE> NAMES_BY_NUMBER = [] {
        // The empty braces set every place to null, which marks numbers without a name.
        Array<char const*, TABLE_SIZE> names{};
        for (auto const& call : NAMED_SYSCALLS)
            names[call.number] = call.name;
        return names;
    }();

}

// Returns a string literal in each case, so the caller neither frees it nor has to test for null.
char const* syscall_name(long number)
{
    // The order of the tests matters: negative numbers are sorted out before the cast to unsigned,
    // and the bound is checked before the array is read. 435 gives "clone3"; 437 lies inside the
    // table but has no entry, and 463 lies beyond it, so both give "unknown".
    if (number < 0 || static_cast<unsigned long>(number) >= TABLE_SIZE || !NAMES_BY_NUMBER[number])
        return "unknown";
    return NAMES_BY_NUMBER[number];
}

}
