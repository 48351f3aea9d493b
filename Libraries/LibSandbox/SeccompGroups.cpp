/*
 * Translates what a process may do into BPF rules on call numbers and arguments. Groups append to
 * one shared program in which the first matching rule decides, so the order in which a process
 * adds them is part of its policy. A rule that loads an argument overwrites the accumulator and
 * must reload the call number before the next rule. Jump distances are counted by hand, so an
 * instruction added to a rule changes the distances that cross it. Calls that no group settles
 * reach the closing rules.
 */
#include <LibSandbox/SeccompProgram.h>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

// The rule groups. Each appends its rules in a fixed order; the comments say
// what a group leaves to later rules.
namespace Sandbox {

using namespace BPF;

namespace {

    // Read-only opens: O_RDONLY with any of O_NOCTTY, O_NONBLOCK, O_DIRECTORY,
    // O_NOFOLLOW and O_CLOEXEC.
    constexpr u32 NOT_READ_ONLY_OPEN_FLAGS = ~static_cast<u32>(O_NOCTTY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    static_assert(NOT_READ_ONLY_OPEN_FLAGS == 0xFFF4F6FF);

    // Compared as a whole 32-bit request in allow_descriptor_io(), unlike the GPU requests, which
    // are matched by type byte alone.
    constexpr u32 TCGETS2_REQUEST = 0x802C542A;

    // Threads share everything a thread shares and may ask for their bookkeeping,
    // but no exit signal: a new process is never allowed.
    constexpr u32 THREAD_CLONE_FLAGS = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD;
    // The complement of this set includes the low byte, where clone carries the exit signal, so a
    // nonzero signal fails the second test in allow_threads().
    constexpr u32 PERMITTED_CLONE_FLAGS = THREAD_CLONE_FLAGS | CLONE_SYSVSEM | CLONE_SETTLS | CLONE_PARENT_SETTID
        | CLONE_CHILD_CLEARTID | CLONE_DETACHED | CLONE_CHILD_SETTID;
    static_assert(THREAD_CLONE_FLAGS == 0x10F00);
    static_assert(~PERMITTED_CLONE_FLAGS == 0xFE82F0FF);

    // The type byte of the ioctl requests of DRM, dma-buf, sync files, udmabuf
    // and the other driver interfaces the GPU stack uses.
    constexpr u32 IOCTL_TYPE_MASK = 0xFF00;
    // Each entry adds two instructions to the rule in allow_gpu_driver_calls(); the skip of 15
    // there has to grow by two with it.
    constexpr u8 GPU_IOCTL_TYPES[] = {'d', 'b', '>', 'u', 'F', 'm'};

    constexpr u32 HARMLESS_PRCTL_OPTIONS[] = {PR_GET_NAME, PR_SET_NAME, PR_CAPBSET_READ};

}

void SeccompProgram::allow_read_only_open()
{
    // The flags are argument 1 of open but 2 of openat. O_RDONLY | O_CLOEXEC is 0x80000, which
    // masks to 0 and is allowed; O_WRONLY leaves 1 and falls through to later rules.
    allow_if_masked_argument_equals(__NR_open, 1, NOT_READ_ONLY_OPEN_FLAGS, 0);
    allow_if_masked_argument_equals(__NR_openat, 2, NOT_READ_ONLY_OPEN_FLAGS, 0);
}

void SeccompProgram::allow_file_metadata()
{
    for (u32 syscall_number : {__NR_access, __NR_faccessat, __NR_faccessat2, __NR_fstatfs, __NR_getdents64, __NR_newfstatat,
             __NR_readlink, __NR_readlinkat, __NR_stat, __NR_statfs, __NR_statx})
        allow(syscall_number);
}

// Here open and openat pass with any flags, so adding this group makes the read-only restriction
// of allow_read_only_open() moot in either order.
void SeccompProgram::allow_file_writes()
{
    for (u32 syscall_number : {__NR_open, __NR_openat, __NR_unlink, __NR_unlinkat, __NR_link, __NR_linkat, __NR_rename,
             __NR_renameat, __NR_renameat2, __NR_mkdir, __NR_mkdirat, __NR_symlink, __NR_symlinkat, __NR_rmdir, __NR_fsync,
             __NR_fdatasync, __NR_fallocate, __NR_fchmod, __NR_flock})
        allow(syscall_number);
    refuse(__NR_utimensat, EPERM);
    for (u32 command : {F_GETLK, F_SETLK, F_SETLKW})
        allow_if_argument_equals(__NR_fcntl, 1, command);
}

// newfstatat is trapped here for emulation, but a program that adds allow_file_metadata() first
// lets it through directly. Unlisted fcntl and ioctl requests fall through, and as the closing
// rules have no errno for them, they end as violations unless another group takes them.
void SeccompProgram::allow_descriptor_io()
{
    for (u32 syscall_number : {__NR_read, __NR_readv, __NR_write, __NR_writev, __NR_close, __NR_fstat})
        allow(syscall_number);
    // fstat through an empty path; the handler refuses every other form.
    trap(__NR_newfstatat, TRAP_EMULATE_FSTAT);
    for (u32 syscall_number : {__NR_dup, __NR_dup2, __NR_dup3, __NR_pipe2, __NR_ftruncate, __NR_lseek, __NR_pread64,
             __NR_pwrite64, __NR_sendfile, __NR_memfd_create})
        allow(syscall_number);
    for (u32 command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD_CLOEXEC, F_DUPFD_QUERY, F_ADD_SEALS, F_GET_SEALS})
        allow_if_argument_equals(__NR_fcntl, 1, command);
    for (u32 request : {static_cast<u32>(FIONBIO), static_cast<u32>(FIONREAD), static_cast<u32>(TCGETS), TCGETS2_REQUEST})
        allow_if_argument_equals(__NR_ioctl, 1, request);
}

void SeccompProgram::allow_socket_io()
{
    for (u32 syscall_number : {__NR_shutdown, __NR_eventfd2, __NR_poll, __NR_ppoll, __NR_pselect6, __NR_recvmsg,
             __NR_recvfrom, __NR_recvmmsg, __NR_sendmsg, __NR_sendmmsg})
        allow(syscall_number);

    // sendto only on a connected socket: a null destination address.
    append(jump_if_equal(__NR_sendto, 0, 5));
    // A pointer has 64 bits and the filter loads 32 at a time, so both halves must be zero. Either
    // mismatch lands on the reload of the call number, and the closing rules then answer EPERM.
    append(load_argument(4));
    append(jump_if_equal(0, 0, 3));
    append(load_word(argument_high_offset(4)));
    append(jump_if_equal(0, 0, 1));
    append(BPF::allow());
    append(load_number());

    allow(__NR_getsockname);
    allow(__NR_getpeername);

    // One array serves both calls: the first two entries may be set, the last five may be read.
    // The buffer sizes appear twice so that each span is contiguous.
    static constexpr u32 socket_options[] = {SO_SNDBUF, SO_RCVBUF, SO_ERROR, SO_TYPE, SO_PEERCRED, SO_SNDBUF, SO_RCVBUF};
    allow_syscall_with_argument_in(__NR_setsockopt, SOL_SOCKET, Span<u32 const>(socket_options, 2));
    allow_syscall_with_argument_in(__NR_getsockopt, SOL_SOCKET, Span<u32 const>(socket_options + 2, 5));
}

void SeccompProgram::allow_unix_socketpair()
{
    // Decides every socketpair call by itself, so no later rule sees one. The reload at the end is
    // where other calls land.
    append(jump_if_equal(__NR_socketpair, 0, 9));
    append(load_argument(0));
    append(jump_if_equal(AF_UNIX, 1, 0));
    append(return_answer(refusal_answer(EAFNOSUPPORT)));
    append(load_argument(1));
    // The two flag bits are cleared before the type is compared: SOCK_STREAM | SOCK_CLOEXEC is
    // 0x80001 and becomes 1, which equals SOCK_STREAM and jumps over the refusal.
    append(mask(~static_cast<u32>(SOCK_CLOEXEC | SOCK_NONBLOCK)));
    append(jump_if_equal(SOCK_STREAM, 2, 0));
    append(jump_if_equal(SOCK_SEQPACKET, 1, 0));
    append(return_answer(refusal_answer(ESOCKTNOSUPPORT)));
    append(BPF::allow());
    append(load_number());
}

void SeccompProgram::allow_bind()
{
    allow(__NR_bind);
}

void SeccompProgram::allow_memory()
{
    // Only requests without PROT_EXEC match. Executable ones fall through to the executable groups
    // if those were added, and to the final trap otherwise.
    allow_if_masked_argument_equals(__NR_mmap, 2, PROT_EXEC, 0);
    allow_if_masked_argument_equals(__NR_mprotect, 2, PROT_EXEC, 0);
    for (u32 syscall_number : {__NR_mremap, __NR_munmap, __NR_madvise, __NR_brk})
        allow(syscall_number);
}

// Two tests on the same protection argument: PROT_READ | PROT_EXEC (5) has the execute bit and no
// write bit, so it is allowed; PROT_WRITE | PROT_EXEC (6) fails the second test and is left to
// later rules.
void SeccompProgram::allow_executable_without_write(u32 syscall_number)
{
    append(jump_if_equal(syscall_number, 0, 8));
    append(load_argument(2));
    append(mask(PROT_EXEC));
    // Not executable: this rule has nothing to say.
    append(jump_if_equal(0, 4, 0));
    // The mask destroyed the loaded value, so the argument is loaded again for the write test.
    append(load_argument(2));
    append(mask(PROT_WRITE));
    append(jump_if_equal(0, 0, 1));
    append(BPF::allow());
    append(load_number());
}

void SeccompProgram::allow_executable_mappings()
{
    allow_executable_without_write(__NR_mmap);
    allow_executable_without_write(__NR_mprotect);
}

void SeccompProgram::allow_writable_executable_mappings()
{
    // Both bits must be set: 7 masks to 6 and matches, while read and execute (5) masks to 4 and
    // needs allow_executable_mappings().
    allow_if_masked_argument_equals(__NR_mmap, 2, PROT_WRITE | PROT_EXEC, PROT_WRITE | PROT_EXEC);
    allow_if_masked_argument_equals(__NR_mprotect, 2, PROT_WRITE | PROT_EXEC, PROT_WRITE | PROT_EXEC);
}

void SeccompProgram::allow_threads()
{
    // The first test demands all sharing flags, the second forbids anything outside the permitted
    // set. Flags of 0x3D0F00 pass: masked with 0x10F00 they give 0x10F00, masked with 0xFE82F0FF
    // they give 0. With an exit signal of 17 added, 0x11 remains and the closing rules answer
    // EPERM.
    append(jump_if_equal(__NR_clone, 0, 8));
    append(load_argument(0));
    append(mask(THREAD_CLONE_FLAGS));
    append(jump_if_equal(THREAD_CLONE_FLAGS, 0, 4));
    append(load_argument(0));
    append(mask(~PERMITTED_CLONE_FLAGS));
    append(jump_if_equal(0, 0, 1));
    append(BPF::allow());
    append(load_number());
    // The threads library falls back to clone when clone3 is missing.
    refuse(__NR_clone3, ENOSYS);
    for (u32 syscall_number : {__NR_futex, __NR_set_tid_address, __NR_set_robust_list, __NR_rseq})
        allow(syscall_number);
}

// The process id is written into the program as a constant, so the group must be added in the
// process that will run under the filter; after a fork the number would be the parent's.
void SeccompProgram::allow_signals()
{
    for (u32 syscall_number : {__NR_rt_sigaction, __NR_rt_sigprocmask, __NR_rt_sigreturn, __NR_sigaltstack})
        allow(syscall_number);
    // Signals to the own process only.
    allow_if_argument_equals(__NR_tgkill, 0, static_cast<u32>(::getpid()));
}

void SeccompProgram::allow_time()
{
    // The kernel resumes some interrupted sleeps through restart_syscall, so it belongs with the
    // sleeping calls.
    for (u32 syscall_number : {__NR_clock_gettime, __NR_clock_getres, __NR_clock_nanosleep, __NR_nanosleep, __NR_restart_syscall})
        allow(syscall_number);
}

void SeccompProgram::allow_gpu_driver_calls()
{
    for (u32 syscall_number : {__NR_chmod, __NR_fchmodat, __NR_fchmodat2})
        refuse(syscall_number, EPERM);

    // Only the type byte is tested, not the number, size or direction: a request whose low half is
    // 0x6409 masks to 0x6400, which is 'd' shifted left by 8. The skip of 15 covers the load, the
    // mask, two instructions for each of six types and the reload.
    append(jump_if_equal(__NR_ioctl, 0, 15));
    append(load_argument(1));
    append(mask(IOCTL_TYPE_MASK));
    for (u8 type : GPU_IOCTL_TYPES) {
        append(jump_if_equal(static_cast<u32>(type) << 8, 0, 1));
        append(BPF::allow());
    }
    append(load_number());

    for (u32 syscall_number : {__NR_eventfd2, __NR_epoll_create1, __NR_epoll_ctl, __NR_epoll_wait, __NR_epoll_pwait})
        allow(syscall_number);
    refuse(__NR_kcmp, ENOSYS);
}

void SeccompProgram::allow_process_info()
{
    for (u32 syscall_number : {__NR_getpid, __NR_gettid, __NR_getuid, __NR_geteuid, __NR_getgid, __NR_getegid,
             __NR_getresgid, __NR_getresuid, __NR_getrandom, __NR_gettimeofday, __NR_getrlimit})
        allow(syscall_number);

    // Limits of the own process can be read but never changed.
    append(jump_if_equal(__NR_prlimit64, 0, 10));
    append(load_argument(0));
    append(jump_if_equal(0, 1, 0));
    append(jump_if_equal(static_cast<u32>(::getpid()), 0, 5));
    append(load_argument(2));
    append(jump_if_equal(0, 0, 3));
    append(load_word(argument_high_offset(2)));
    append(jump_if_equal(0, 0, 1));
    append(BPF::allow());
    append(return_answer(refusal_answer(EPERM)));
    append(load_number());

    for (u32 syscall_number : {__NR_getrusage, __NR_sched_getaffinity, __NR_sched_yield, __NR_getcpu, __NR_membarrier,
             __NR_sysinfo, __NR_uname, __NR_umask, __NR_sched_getscheduler, __NR_sched_get_priority_max,
             __NR_sched_get_priority_min, __NR_getpriority})
        allow(syscall_number);
    for (u32 syscall_number : {__NR_setpriority, __NR_sched_setscheduler, __NR_sched_setparam, __NR_sched_setaffinity})
        refuse(syscall_number, EPERM);
}

void SeccompProgram::allow_prctl_subset()
{
    // The skip of 8 is the load, two instructions for each of three options, and the reload. That
    // reload matters at once, because the next rule tests for prctl again.
    append(jump_if_equal(__NR_prctl, 0, 8));
    append(load_argument(0));
    for (u32 option : HARMLESS_PRCTL_OPTIONS) {
        append(jump_if_equal(option, 0, 1));
        append(BPF::allow());
    }
    append(load_number());

    // Naming anonymous memory, for the allocator's and drivers' mappings.
    append(jump_if_equal(__NR_prctl, 0, 6));
    append(load_argument(0));
    append(jump_if_equal(PR_SET_VMA, 0, 3));
    append(load_argument(1));
    append(jump_if_equal(PR_SET_VMA_ANON_NAME, 0, 1));
    append(BPF::allow());
    append(load_number());
}

void SeccompProgram::allow_exit()
{
    allow(__NR_exit);
    allow(__NR_exit_group);
}

// The executable groups may come before or after this one, since its memory rules match only
// non-executable requests.
void SeccompProgram::allow_basic_process()
{
    allow_memory();
    allow_threads();
    allow_signals();
    allow_time();
    allow_process_info();
    allow_prctl_subset();
    allow_exit();
    refuse(__NR_getcwd, ENOENT);
}

}
