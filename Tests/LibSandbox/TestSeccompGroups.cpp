/*
 * Checks which system calls each rule group of the seccomp program lets through, by letting the
 * kernel decide real calls in a child. A table pairs each group with probes and their expected
 * outcomes, and one loop runs the cases. The filter consists of the group, the few calls the child
 * needs to finish, and a closing answer with an errno of its own. An outcome therefore tells three
 * things apart: the call reached the kernel, the group refused it, or no rule of the group
 * applied.
 */
#include "SeccompProbes.h"
#include <AK/Try.h>
#include <LibSandbox/ProcessPreparation.h>
#include <LibSandbox/SeccompFilter.h>
#include <LibSandbox/SeccompProgram.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/kcmp.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using Sandbox::SeccompProgram;
namespace BPF = Sandbox::BPF;

namespace {

// What the sandboxed child answers for every call that the group under test
// leaves to later rules, so that falling through is visible as an errno.
constexpr int FELL_THROUGH = ECHRNG;

// The child's own ids, taken before the filter, which may refuse asking.
pid_t s_own_pid;
// The tgkill probe needs both ids, since it names a thread within a process.
pid_t s_own_tid;

// The group alone, then what the child needs to report and exit, then the
// fall-through answer; the installer's closing rules are never reached.
std::function<void()> sandbox_with(void (SeccompProgram::*group)())
{
    // The ids are read when the function runs, not when it is made, since the parent's ids would
    // be wrong in the child.
    return [group] {
        s_own_pid = ::getpid();
        s_own_tid = ::gettid();
        MUST(Sandbox::set_no_new_privileges());
        SeccompProgram program;
        (program.*group)();
        // These two come after the group, so a group with a rule for one of them still decides it
        // first.
        for (u32 call : {__NR_write, __NR_exit_group}) {
            // A match goes on to the allow; any other call skips that one instruction and reaches
            // the next check.
            program.append(BPF::jump_if_equal(call, 0, 1));
            program.append(BPF::allow());
        }
        // The action sits in the upper half of the value and the errno in the lower 16 bits. This
        // return has no condition, so a call that no earlier rule decided ends here with ECHRNG.
        program.append(BPF::return_answer(SECCOMP_RET_ERRNO | FELL_THROUGH));
        MUST(Sandbox::install_seccomp_filter(program));
    };
}

long map(int protection)
{
    // The protection is the only thing that varies, so a different outcome between two probes
    // comes from it alone. The mapping is left to the end of the child.
    return ::syscall(__NR_mmap, nullptr, 4096, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

long open_at(char const* path, int flags)
{
    // The raw call passes the flags exactly as given, whereas a library wrapper may add some. A
    // mode is always passed, as O_CREAT would use it.
    return ::syscall(__NR_openat, AT_FDCWD, path, flags, 0);
}

// Places for the kernel to write to; static so that probes allocate nothing.
rlimit s_limit;
// Receives the descriptors of socketpair and also serves as the length argument of getsockopt.
int s_pair[2];
// PR_GET_NAME writes up to 16 bytes, so the size must not shrink. Other probes use it as a mere
// valid address.
char s_name[16];
struct statx s_statx;

// One row of the table. The expected text has one line per probe, name and outcome, in the order
// of the probes.
struct GroupCase {
    char const* name;
    void (SeccompProgram::*group)();
    Probes probes;
    char const* expected;
};

}

// A probe often uses descriptor -1 or a path that does not exist, so that a call let through has
// no effect. EBADF then shows that the kernel itself looked at the call: in "descriptor_io",
// FIONBIO gives EBADF because it passed, while TIOCSTI gives ECHRNG because it fell through.
TEST(SeccompGroups, KernelDecidesEachCallAsTheGroupSays)
{
    // With PROT_READ 1, PROT_WRITE 2 and PROT_EXEC 4, the mapping probes use 3, 5 and 7. The plain
    // memory group passes 3 but not 5, the executable group passes 5 but neither 3 nor 7, and the
    // last mapping group passes 7 but not 5.
    constexpr int read_write = PROT_READ | PROT_WRITE;
    constexpr int read_execute = PROT_READ | PROT_EXEC;
    // A filter reads arguments in 32-bit halves, and the lower half of this address is zero. A
    // rule that compared only that half would take it for null and let sendto through, so the
    // expected outcome is the same as for an ordinary address.
    constexpr u64 high_half_only = 1ULL << 32;
    // Some rows expect an errno that the group itself answers. For example, clone3 gives ENOSYS
    // because its flags lie in memory that a filter cannot read, and a C library then falls back
    // to clone, whose flags are in a register. Signal 0 in the tgkill probes delivers nothing and
    // only checks the target. In the prlimit64 probes process 0 means the caller, so both 0 and
    // the child's own id must pass for reading, while setting a limit or naming process 1 gives
    // EPERM.
    std::vector<GroupCase> const cases{
        {"read_only_open", &SeccompProgram::allow_read_only_open,
            {
                {"directory", [] { return open_at("/", O_RDONLY | O_CLOEXEC | O_DIRECTORY); }},
                {"open", [] { return ::syscall(__NR_open, "/", O_RDONLY | O_NOFOLLOW | O_NONBLOCK); }},
                {"read-write", [] { return open_at("/nonexistent", O_RDWR); }},
                {"create", [] { return open_at("/nonexistent", O_RDONLY | O_CREAT); }},
                {"path", [] { return open_at("/", O_PATH); }},
            },
            "directory=ok\nopen=ok\nread-write=ECHRNG\ncreate=ECHRNG\npath=ECHRNG\n"},
        {"file_metadata", &SeccompProgram::allow_file_metadata,
            {{"statx", [] { return ::syscall(__NR_statx, AT_FDCWD, "/", 0, STATX_BASIC_STATS, &s_statx); }}},
            "statx=ok\n"},
        {"file_writes", &SeccompProgram::allow_file_writes,
            {
                {"utimensat", [] { return ::syscall(__NR_utimensat, AT_FDCWD, "/nonexistent", nullptr, 0); }},
                {"lock", [] { return ::syscall(__NR_fcntl, -1, F_SETLK, nullptr); }},
                {"owner", [] { return ::syscall(__NR_fcntl, -1, F_GETOWN); }},
            },
            "utimensat=EPERM\nlock=EBADF\nowner=ECHRNG\n"},
        {"descriptor_io", &SeccompProgram::allow_descriptor_io,
            {
                {"fionbio", [] { return ::syscall(__NR_ioctl, -1, FIONBIO, nullptr); }},
                {"tiocsti", [] { return ::syscall(__NR_ioctl, -1, TIOCSTI, nullptr); }},
                {"seals", [] { return ::syscall(__NR_fcntl, -1, F_GET_SEALS); }},
                {"owner", [] { return ::syscall(__NR_fcntl, -1, F_GETOWN); }},
            },
            "fionbio=EBADF\ntiocsti=ECHRNG\nseals=EBADF\nowner=ECHRNG\n"},
        {"socket_io", &SeccompProgram::allow_socket_io,
            {
                {"sendto-connected", [] { return ::syscall(__NR_sendto, -1, s_name, 0, 0, nullptr, 0); }},
                {"sendto-address", [] { return ::syscall(__NR_sendto, -1, s_name, 0, 0, s_name, 0); }},
                {"sendto-high-address", [] { return ::syscall(__NR_sendto, -1, s_name, 0, 0, high_half_only, 0); }},
                {"set-sndbuf", [] { return ::syscall(__NR_setsockopt, -1, SOL_SOCKET, SO_SNDBUF, s_name, 4); }},
                {"set-error", [] { return ::syscall(__NR_setsockopt, -1, SOL_SOCKET, SO_ERROR, s_name, 4); }},
                {"get-peercred", [] { return ::syscall(__NR_getsockopt, -1, SOL_SOCKET, SO_PEERCRED, s_name, s_pair); }},
                {"get-other-level", [] { return ::syscall(__NR_getsockopt, -1, IPPROTO_TCP, SO_SNDBUF, s_name, s_pair); }},
            },
            "sendto-connected=EBADF\nsendto-address=ECHRNG\nsendto-high-address=ECHRNG\nset-sndbuf=EBADF\n"
            "set-error=ECHRNG\nget-peercred=EBADF\nget-other-level=ECHRNG\n"},
        {"unix_socketpair", &SeccompProgram::allow_unix_socketpair,
            {
                {"inet", [] { return ::syscall(__NR_socketpair, AF_INET, SOCK_STREAM, 0, s_pair); }},
                {"datagram", [] { return ::syscall(__NR_socketpair, AF_UNIX, SOCK_DGRAM, 0, s_pair); }},
                {"seqpacket", [] { return ::syscall(__NR_socketpair, AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, s_pair); }},
            },
            "inet=EAFNOSUPPORT\ndatagram=ESOCKTNOSUPPORT\nseqpacket=ok\n"},
        {"memory", &SeccompProgram::allow_memory,
            {
                {"read-write", [] { return map(read_write); }},
                {"executable", [] { return map(read_execute); }},
            },
            "read-write=ok\nexecutable=ECHRNG\n"},
        {"executable_mappings", &SeccompProgram::allow_executable_mappings,
            {
                {"executable", [] { return map(read_execute); }},
                {"writable-executable", [] { return map(read_write | PROT_EXEC); }},
                {"not-executable", [] { return map(read_write); }},
            },
            "executable=ok\nwritable-executable=ECHRNG\nnot-executable=ECHRNG\n"},
        {"writable_executable_mappings", &SeccompProgram::allow_writable_executable_mappings,
            {
                {"writable-executable", [] { return map(read_write | PROT_EXEC); }},
                {"executable", [] { return map(read_execute); }},
            },
            "writable-executable=ok\nexecutable=ECHRNG\n"},
        {"threads", &SeccompProgram::allow_threads,
            {
                {"fork", [] { return ::syscall(__NR_clone, SIGCHLD, 0, 0, 0, 0); }},
                {"clone3", [] { return ::syscall(__NR_clone3, nullptr, 0); }},
            },
            "fork=ECHRNG\nclone3=ENOSYS\n"},
        {"signals", &SeccompProgram::allow_signals,
            {
                {"own", [] { return ::syscall(__NR_tgkill, s_own_pid, s_own_tid, 0); }},
                {"other", [] { return ::syscall(__NR_tgkill, 1, 1, 0); }},
            },
            "own=ok\nother=ECHRNG\n"},
        {"gpu_driver_calls", &SeccompProgram::allow_gpu_driver_calls,
            {
                {"drm", [] { return ::syscall(__NR_ioctl, -1, 0xC0106400, nullptr); }},
                {"terminal", [] { return ::syscall(__NR_ioctl, -1, TIOCSTI, nullptr); }},
                {"chmod", [] { return ::syscall(__NR_chmod, "/nonexistent", 0); }},
                {"kcmp", [] { return ::syscall(__NR_kcmp, s_own_pid, s_own_pid, KCMP_FILE, 0, 0); }},
            },
            "drm=EBADF\nterminal=ECHRNG\nchmod=EPERM\nkcmp=ENOSYS\n"},
        {"process_info", &SeccompProgram::allow_process_info,
            {
                {"read-limit", [] { return ::syscall(__NR_prlimit64, 0, RLIMIT_NOFILE, nullptr, &s_limit); }},
                {"read-own-limit", [] { return ::syscall(__NR_prlimit64, s_own_pid, RLIMIT_NOFILE, nullptr, &s_limit); }},
                {"set-limit", [] { return ::syscall(__NR_prlimit64, 0, RLIMIT_NOFILE, &s_limit, nullptr); }},
                {"other-process", [] { return ::syscall(__NR_prlimit64, 1, RLIMIT_NOFILE, nullptr, &s_limit); }},
                {"setpriority", [] { return ::syscall(__NR_setpriority, PRIO_PROCESS, 0, 0); }},
                {"getppid", [] { return ::syscall(__NR_getppid); }},
            },
            "read-limit=ok\nread-own-limit=ok\nset-limit=EPERM\nother-process=EPERM\nsetpriority=EPERM\ngetppid=ECHRNG\n"},
        {"prctl_subset", &SeccompProgram::allow_prctl_subset,
            {
                {"get-name", [] { return ::syscall(__NR_prctl, PR_GET_NAME, s_name, 0, 0, 0); }},
                {"name-memory", [] { return ::syscall(__NR_prctl, PR_SET_VMA, PR_SET_VMA_ANON_NAME, 0, 0, 0); }},
                {"other-vma", [] { return ::syscall(__NR_prctl, PR_SET_VMA, 1, 0, 0, 0); }},
                {"dumpable", [] { return ::syscall(__NR_prctl, PR_SET_DUMPABLE, 0, 0, 0, 0); }},
            },
            "get-name=ok\nname-memory=EINVAL\nother-vma=ECHRNG\ndumpable=ECHRNG\n"},
        {"basic_process", &SeccompProgram::allow_basic_process,
            {{"getcwd", [] { return ::syscall(__NR_getcwd, s_name, sizeof(s_name)); }}},
            "getcwd=ENOENT\n"},
    };
    for (auto const& [name, group, probes, expected] : cases) {
        // Filters add up and cannot be taken off, so each group gets a child of its own and no
        // group is tested under the rules of another.
        auto run = run_probes(sandbox_with(group), probes);
        // A mismatch does not stop the loop, so one run shows the results of the remaining groups
        // too; the name tells which row failed.
        EXPECT_EQ(run.outcomes, expected) << name << ": " << run.child.standard_error;
    }
}
