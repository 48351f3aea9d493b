/*
 * Exercises the handler that runs when a seccomp filter traps a system call, which either reports
 * a violation and ends the process with SIGSYS or answers the call in the kernel's place. Each
 * test installs a filter in a child, because a filter cannot be removed again. Fatal cases are
 * judged by the signal and the line on standard error, the others by running a list of probes and
 * comparing their outcomes by name. Probes in one list run in order and share static buffers, so a
 * later probe may read what an earlier one had written.
 */
#include "SeccompProbes.h"
#include <AK/Try.h>
#include <LibCore/CrashReportData.h>
#include <LibCore/CrashReportDataLayout.h>
#include <LibSandbox/FileBrokerClientFilter.h>
#include <LibSandbox/ProcessPreparation.h>
#include <LibSandbox/SeccompFilter.h>
#include <LibSandbox/SeccompProgram.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

using Sandbox::SeccompProgram;
namespace BPF = Sandbox::BPF;

namespace {

// An address that is never mapped.
void* const BAD_POINTER = reinterpret_cast<void*>(8);

// What every sandboxed child here may do besides the calls under test; the
// safe copies of the handler need the descriptor calls.
void allow_the_basics(SeccompProgram& program)
{
    program.allow_descriptor_io();
    program.allow_basic_process();
}

// Returns the set-up as a function, so that nothing happens until the child calls it. It copies
// its captures, so the caller's build function may be gone by then.
std::function<void()> sandbox_with(std::function<void(SeccompProgram&)> const& build, char const* debug = nullptr)
{
    return [=] {
        // The variable has to be in the environment before the filter is installed below.
        if (debug)
            ::setenv("TARNWICK_SANDBOX_DEBUG", debug, 1);
        MUST(Sandbox::set_no_new_privileges());
        SeccompProgram program;
        build(program);
        MUST(Sandbox::install_seccomp_filter(program));
    };
}

void trap_with_datum(SeccompProgram& program, u32 syscall_number, u16 datum)
{
    // The jump skips no instruction on a match and one otherwise, so the trap applies to this call
    // alone and other calls go on to the next rule.
    program.append(BPF::jump_if_equal(syscall_number, 0, 1));
    program.append(BPF::trap(datum));
}

// Group 1 is the process name, group 2 the message without its prefix and newline, group 3 the
// name of the call and group 4 its number. The architecture is fixed to x86-64, and one argument
// followed by five more makes six.
std::regex const VIOLATION_LINE(
    "Sandbox violation in ([^:]+): (disallowed syscall ([a-z0-9_]+) \\((\\d+)\\), architecture 0xc000003e, "
    "instruction pointer 0x[0-9a-f]+, args \\[0x[0-9a-f]+(, 0x[0-9a-f]+){5}\\])\n");

// The name of the call that a child's violation report names, or why not.
std::string violation_of(TestSupport::ChildOutcome const& child)
{
    std::smatch match;
    // The whole of standard error must be the one report line; further output counts as no
    // violation, as does a line without death by SIGSYS.
    if (child.signal != SIGSYS || !std::regex_match(child.standard_error, match, VIOLATION_LINE))
        return "no violation: signal " + std::to_string(child.signal) + ", " + child.standard_error;
    return match[3];
}

u64 signal_bit(int signal)
{
    // Signals count from 1 but bits from 0: SIGUSR1, which is 10, gives bit 9, or 512.
    return u64{1} << (signal - 1);
}

// Places for the kernel and the handler to write to; static so that probes
// allocate nothing.
u64 s_set;
u64 s_old_set;
struct stat s_stat;
// Stays -1 until the child has created its file.
int s_file = -1;
sockaddr_un s_unix_address{AF_UNIX, "x"};
sockaddr_in s_inet_address{AF_INET, 0, {}, {}};

}

TEST(SandboxTrap, ViolationIsReportedAndEndsTheProcessThroughTheCrashReport)
{
    // The memory file is created before the child starts, so both processes share it: the child's
    // handler fills it and the parent reads it after the child's death.
    int report = ::memfd_create("report", MFD_CLOEXEC);
    ASSERT_GE(report, 0);
    auto child = TestSupport::run_in_child([&] {
        // The report is set up before the filter, so that it is in place when the trap strikes.
        MUST(Core::CrashReportData::install(report));
        ::prctl(PR_SET_NAME, "fifteen-letters");
        sandbox_with(allow_the_basics)();
        ::syscall(__NR_getppid, 0x11, 0x2200, 0, 0xffffffff, 0, 0);
    });

    std::smatch line;
    ASSERT_TRUE(std::regex_match(child.standard_error, line, VIOLATION_LINE)) << child.standard_error;
    EXPECT_EQ(child.signal, SIGSYS);
    // Fifteen characters are the longest name the kernel keeps, as its buffer of 16 bytes includes
    // the ending zero.
    EXPECT_EQ(line[1], "fifteen-letters");
    EXPECT_EQ(line[3], "getppid");
    EXPECT_EQ(line[4], "110");
    // The six values are those passed to getppid, which takes none itself; they show that the
    // registers reach the report unchanged and in order.
    EXPECT_NE(child.standard_error.find(", args [0x11, 0x2200, 0x0, 0xffffffff, 0x0, 0x0]\n"), std::string::npos);

    Core::CrashReportLayout::Header header{};
    // Reading at offset 0 does not depend on the file position that both processes share.
    ASSERT_EQ(::pread(report, &header, sizeof(header), 0), static_cast<ssize_t>(sizeof(header)));
    ::close(report);
    EXPECT_EQ(header.signal, static_cast<u32>(SIGSYS));
    EXPECT_EQ(header.message.kind, static_cast<u32>(Core::CrashReportLayout::MessageKind::GivenText));
    // The crash report holds the same message as standard error, but without the process name in
    // front and the newline behind.
    EXPECT_EQ(std::string(header.message.text, header.message.text_length), line[2]);
}

TEST(SandboxTrap, TrapDataWithoutTheirOwnHandlingAreViolations)
{
    struct Case {
        u16 datum;
        char const* meaning;
    };
    // Each datum is attached to getppid, so data that belong to the emulation of a different call
    // must not be acted on, and a refusal must carry an errno to be one.
    for (auto const& [datum, meaning] : {Case{6, "unknown datum"}, Case{1, "fstat emulation of another call"},
             Case{5, "signal mask emulation of another call"}, Case{0x1000, "refusal without errno"},
             Case{0x2000, "reported refusal without errno"}}) {
        auto child = TestSupport::run_in_child([datum = datum] {
            sandbox_with([datum](SeccompProgram& program) {
                // Rules are tried in order, so the trap comes first and decides getppid whatever
                // the groups behind it say.
                trap_with_datum(program, __NR_getppid, datum);
                allow_the_basics(program);
            })();
            ::syscall(__NR_getppid);
        });
        EXPECT_EQ(violation_of(child), "getppid") << meaning;
    }
}

TEST(SandboxTrap, CallsOfAnotherArchitectureAreViolations)
{
    auto child = TestSupport::run_in_child([] {
        sandbox_with(allow_the_basics)();
        // getpid through the 32-bit entry, number 20 there.
        long result = 20;
        // This instruction enters the kernel by the 32-bit table even from a 64-bit process, which
        // is why the filter has to look at the architecture and not at the number alone.
        asm volatile("int $0x80"
                     : "+a"(result)
                     :
                     : "memory");
    });
    // The shared pattern accepts only the 64-bit architecture, so signal and text are checked
    // separately here.
    EXPECT_EQ(child.signal, SIGSYS);
    EXPECT_NE(child.standard_error.find("Sandbox violation in "), std::string::npos) << child.standard_error;
    EXPECT_NE(child.standard_error.find(", architecture 0x40000003, "), std::string::npos) << child.standard_error;
}

TEST(SandboxTrap, SignalMaskIsEmulatedInDebugModeWithoutEverBlockingSigsys)
{
    // The order matters: "old-mask" and "now-blocked" return what the probe just before each of
    // them stored, and the failing probes in the middle must leave the mask usable for "unblock".
    Probes probes{
        {"block", [] {
             // SIGSYS is asked for together with another signal, to show that it alone is left
             // out. A trap raised while SIGSYS is blocked would kill the process without running
             // the handler.
             s_set = signal_bit(SIGSYS) | signal_bit(SIGUSR1);
             return ::syscall(__NR_rt_sigprocmask, SIG_BLOCK, &s_set, &s_old_set, 8);
         }},
        {"old-mask", [] { return static_cast<long>(s_old_set); }},
        {"query", [] { return ::syscall(__NR_rt_sigprocmask, SIG_BLOCK, nullptr, &s_old_set, 8); }},
        {"now-blocked", [] { return static_cast<long>(s_old_set); }},
        {"bad-new-set", [] { return ::syscall(__NR_rt_sigprocmask, SIG_BLOCK, BAD_POINTER, nullptr, 8); }},
        {"bad-old-set", [] { return ::syscall(__NR_rt_sigprocmask, SIG_SETMASK, &s_set, BAD_POINTER, 8); }},
        {"bad-how", [] { return ::syscall(__NR_rt_sigprocmask, 7, &s_set, nullptr, 8); }},
        {"bad-size", [] { return ::syscall(__NR_rt_sigprocmask, SIG_BLOCK, &s_set, nullptr, 4); }},
        {"unblock", [] { return ::syscall(__NR_rt_sigprocmask, SIG_UNBLOCK, &s_set, nullptr, 8); }},
        {"unblocked", [] {
             ::syscall(__NR_rt_sigprocmask, SIG_BLOCK, nullptr, &s_old_set, 8);
             return static_cast<long>(s_old_set);
         }},
    };
    auto run = run_probes(sandbox_with(allow_the_basics, "1"), probes);
    ASSERT_EQ(run.outcomes,
        "block=ok\nold-mask=ok\nquery=ok\nnow-blocked=ok\nbad-new-set=EFAULT\nbad-old-set=EFAULT\nbad-how=EINVAL\n"
        "bad-size=EINVAL\nunblock=ok\nunblocked=ok\n")
        << run.child.standard_error;
    // Nothing was blocked before the first call, so the old mask is empty.
    EXPECT_EQ(run.results[1], 0);
    // Of the two signals asked for only SIGUSR1 is blocked, so the mask is 512.
    EXPECT_EQ(static_cast<u64>(run.results[3]), signal_bit(SIGUSR1));
    EXPECT_EQ(run.results[9], 0);
}

TEST(SandboxTrap, EmptyPathStatOfADescriptorIsEmulatedAndEveryOtherFormRefused)
{
    // A null path is taken like an empty one, while an unreadable path gives EFAULT. An extra flag
    // is enough for a refusal, even with an empty path.
    Probes probes{
        {"empty-path", [] { return ::syscall(__NR_newfstatat, s_file, "", &s_stat, AT_EMPTY_PATH); }},
        {"size", [] { return static_cast<long>(s_stat.st_size); }},
        {"null-path", [] { return ::syscall(__NR_newfstatat, s_file, nullptr, &s_stat, AT_EMPTY_PATH); }},
        {"named-path", [] { return ::syscall(__NR_newfstatat, AT_FDCWD, "/", &s_stat, 0); }},
        {"no-follow", [] { return ::syscall(__NR_newfstatat, s_file, "", &s_stat, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW); }},
        {"bad-path", [] { return ::syscall(__NR_newfstatat, s_file, BAD_POINTER, &s_stat, AT_EMPTY_PATH); }},
        {"bad-buffer", [] { return ::syscall(__NR_newfstatat, s_file, "", BAD_POINTER, AT_EMPTY_PATH); }},
        {"closed", [] { return ::syscall(__NR_newfstatat, 999, "", &s_stat, AT_EMPTY_PATH); }},
        {"errno-kept", [] {
             // A successful call leaves errno alone, so this value must survive whatever the
             // handler does on the same thread.
             errno = 1234;
             ::syscall(__NR_newfstatat, s_file, "", &s_stat, AT_EMPTY_PATH);
             return static_cast<long>(errno);
         }},
    };
    auto sandbox = sandbox_with(allow_the_basics);
    auto run = run_probes([&] {
        s_file = ::memfd_create("file", MFD_CLOEXEC);
        (void)!::ftruncate(s_file, 1234);
        // The filter goes on last, so that creating and sizing the file happen outside it.
        sandbox();
    },
        probes);
    ASSERT_EQ(run.outcomes,
        "empty-path=ok\nsize=ok\nnull-path=ok\nnamed-path=EACCES\nno-follow=EACCES\nbad-path=EFAULT\nbad-buffer=EFAULT\n"
        "closed=EBADF\nerrno-kept=ok\n")
        << run.child.standard_error;
    // This is the size given to ftruncate, read from the buffer that the first probe filled.
    EXPECT_EQ(run.results[1], 1234);
    EXPECT_EQ(run.results[8], 1234);
}

TEST(SandboxTrap, TrappedSocketCreationAndBindingAreRefusedAsTheKernelWould)
{
    // The bind probes spoil one thing at a time. "bind-bad-address" has a valid length, so only
    // its pointer can be at fault, and "bind-too-long" exceeds the size of a Unix address by one
    // byte.
    Probes probes{
        {"unix-stream", [] { return ::syscall(__NR_socket, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }},
        {"unix-seqpacket", [] { return ::syscall(__NR_socket, AF_UNIX, SOCK_SEQPACKET, 0); }},
        {"inet-datagram", [] { return ::syscall(__NR_socket, AF_INET, SOCK_DGRAM, 0); }},
        {"bind-bad-descriptor", [] { return ::syscall(__NR_bind, -1, &s_unix_address, sizeof(s_unix_address)); }},
        {"bind-too-short", [] { return ::syscall(__NR_bind, 3, &s_unix_address, 1); }},
        {"bind-too-long", [] { return ::syscall(__NR_bind, 3, &s_unix_address, sizeof(s_unix_address) + 1); }},
        {"bind-bad-address", [] { return ::syscall(__NR_bind, 3, BAD_POINTER, sizeof(sockaddr_in)); }},
        {"bind-unix", [] { return ::syscall(__NR_bind, 3, &s_unix_address, sizeof(s_unix_address)); }},
        {"bind-inet", [] { return ::syscall(__NR_bind, 3, &s_inet_address, sizeof(s_inet_address)); }},
    };
    auto run = run_probes(sandbox_with([](SeccompProgram& program) {
        trap_with_datum(program, __NR_socket, Sandbox::TRAP_REFUSE_SOCKET);
        trap_with_datum(program, __NR_bind, Sandbox::TRAP_REFUSE_BIND);
        allow_the_basics(program);
    }),
        probes);
    // The answer follows the arguments: a Unix socket or address gives EACCES, as if permission
    // were missing, whereas an internet one gets the error of an unsupported type or family.
    EXPECT_EQ(run.outcomes,
        "unix-stream=EACCES\nunix-seqpacket=EACCES\ninet-datagram=ESOCKTNOSUPPORT\nbind-bad-descriptor=EBADF\n"
        "bind-too-short=EINVAL\nbind-too-long=EINVAL\nbind-bad-address=EFAULT\nbind-unix=EACCES\nbind-inet=EAFNOSUPPORT\n")
        << run.child.standard_error;
}

TEST(SandboxTrap, ClientFilterRefusalsHoldUnderTheProcessOwnProgramUnlessItTraps)
{
    // When several filters are installed the kernel runs them all and takes the strictest answer:
    // a trap outranks an errno, which outranks an allow.
    auto const client_filter = [] { MUST(Sandbox::install_file_broker_client_filter()); };
    auto const own_program = sandbox_with([](SeccompProgram& program) {
        program.allow_file_metadata();
        program.allow_file_writes();
        allow_the_basics(program);
    });
    Probes const probes{
        {"statx", [] { return ::syscall(__NR_statx, AT_FDCWD, "/", 0, 0, &s_stat); }},
        {"symlink", [] { return ::syscall(__NR_symlink, "a", "/nonexistent/b"); }},
    };
    // These run under the client filter alone, to show its own answers; getppid passes there
    // although the other program would trap it.
    Probes const client_only_probes{
        {"newest", [] { return ::syscall(472); }},
        {"execve", [] { return ::syscall(__NR_execve, "/nonexistent", nullptr, nullptr); }},
        {"setxattr", [] { return ::syscall(__NR_setxattr, "/", "user.x", "", 0, 0); }},
        {"other", [] { return ::syscall(__NR_getppid); }},
    };

    auto alone = run_probes(client_filter, client_only_probes);
    EXPECT_EQ(alone.outcomes, "newest=ENOSYS\nexecve=EACCES\nsetxattr=EOPNOTSUPP\nother=ok\n") << alone.child.standard_error;

    // The process's own program allows statx, so ENOSYS here comes from the client filter and
    // shows that a later allow does not lift an earlier refusal.
    auto both = run_probes([&] { client_filter(); own_program(); }, probes);
    EXPECT_EQ(both.outcomes, "statx=ENOSYS\nsymlink=EPERM\n") << both.child.standard_error;

    auto trapped = TestSupport::run_in_child([&] {
        client_filter();
        own_program();
        ::syscall(__NR_setxattr, "/", "user.x", "", 0, 0);
    });
    // Alone, the client filter answers setxattr with EOPNOTSUPP, but the other program has no rule
    // for it and traps, and the trap wins.
    EXPECT_EQ(violation_of(trapped), "setxattr");
}
