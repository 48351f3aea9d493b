/*
 * Checks the two halves of the decoder's sandbox, the syscall filter and the path rules. Most
 * tests give run_probes a setup function that applies a policy and a list of named probes, then
 * compare the resulting text, one "name=outcome" line per probe in list order. A probe reports
 * failure as a system call does, with a negative result and errno. Other tests look at the filter
 * program and the rule list directly, or run a child that sets up its runtime, applies the filter
 * and finally breaks it. The expected syscall numbers are those of x86-64.
 */
#include "../LibCore/TemporaryDirectory.h"
#include "../LibCore/TextHelpers.h"
#include "../LibSandbox/SeccompProbes.h"
#include <AK/LexicalPath.h>
#include <AK/Try.h>
#include <LibCore/CrashReportData.h>
#include <LibCore/CrashReportDataLayout.h>
#include <LibCore/EventLoop.h>
#include <LibCore/Notifier.h>
#include <LibCore/StatsLog.h>
#include <LibCore/System.h>
#include <LibCore/Timer.h>
#include <LibSandbox/ProcessPreparation.h>
#include <LibThreading/Thread.h>
#include <Services/Orvendel/SandboxPolicy.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <regex>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A probe's failure with the given errno.
long failed_with(int error)
{
    // Lets a probe report an error that did not arrive through errno, such as the return value of
    // pthread_create or an error carried over from another thread.
    errno = error;
    return -1;
}

// The name is set first because refusal and violation reports quote it as "video-probe". An
// unprivileged process may install a seccomp filter only after no_new_privs is set, so that call
// has to precede the policy.
void apply_syscall_policy()
{
    ::prctl(PR_SET_NAME, "video-probe");
    MUST(Sandbox::set_no_new_privileges());
    MUST(apply_decoder_syscall_policy());
}

// Matches the end of a report, from the architecture on. One argument followed by exactly five
// more makes the six that an x86-64 system call can take.
std::string const DESCRIPTION_TAIL = R"(, architecture 0xc000003e, instruction pointer 0x[0-9a-f]+, args \[0x[0-9a-f]+(, 0x[0-9a-f]+){5}\])";

// A thread that waits until it is told to ask for the working directory.
struct WaitingThread {
    // The thread blocks reading from [0] until wake_and_join() writes a byte to [1].
    int pipe_fds[2];
    // Zero or a negated errno. The thread writes it before it ends and it is read after the join,
    // so no lock is needed.
    long result;
    pthread_t thread;

    // The thread keeps a pointer to this object, which must therefore outlive it. Call this before
    // the filter is applied, or the thread no longer stands for one that was already running.
    void start()
    {
        (void)!::pipe(pipe_fds);
        pthread_create(
            &thread, nullptr, [](void* argument) -> void* {
                auto* self = static_cast<WaitingThread*>(argument);
                char byte;
                (void)!::read(self->pipe_fds[0], &byte, 1);
                char buffer[64];
                // errno belongs to the calling thread, so it is saved here and handed over as a
                // value: ENOENT, which is 2, becomes -2.
                self->result = ::syscall(__NR_getcwd, buffer, sizeof(buffer)) < 0 ? -errno : 0;
                return nullptr;
            },
            this);
    }

    // Good for one call per start(): the single byte releases the single read, and a pthread may
    // be joined once.
    long wake_and_join()
    {
        (void)!::write(pipe_fds[1], "x", 1);
        pthread_join(thread, nullptr);
        return result;
    }
};

// Global because the setup lambda that starts it and the probe that wakes it capture nothing.
WaitingThread s_early_thread;

}

TEST(DecoderSandboxPolicy, ProgramStartsWithThePrologueOnce)
{
    auto program = decoder_syscall_program();
    auto instructions = program.instructions();
    // Guards the accesses to indexes 0 to 4 below.
    ASSERT_GT(instructions.size(), 5u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&instructions[i], &Sandbox::SeccompProgram::PROLOGUE[i], sizeof(sock_filter)), 0) << i;
    // The first group's first rule: open.
    EXPECT_EQ(instructions[4].code, BPF_JMP | BPF_JEQ | BPF_K);
    // Index 4 directly follows the four prologue instructions, so finding the comparison with open
    // here shows that the rules begin at once, with no second prologue in between.
    EXPECT_EQ(instructions[4].k, static_cast<u32>(__NR_open));
}

TEST(DecoderSandboxPolicy, ServiceKeepsWhatItNeedsAndIsRefusedTheRest)
{
    static char buffer[64];
    Probes probes{
        {"getcwd", [] { return ::syscall(__NR_getcwd, buffer, sizeof(buffer)); }},
        {"inet-socket", [] { return static_cast<long>(::socket(AF_INET, SOCK_STREAM, 0)); }},
        {"unix-socketpair", [] { int fds[2]; return static_cast<long>(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)); }},
        {"fork", [] { return static_cast<long>(::fork()); }},
        {"clone3", [] { return ::syscall(__NR_clone3, nullptr, 0); }},
        {"thread", [] {
             // glibc tries clone3 first and falls back to clone when it gets ENOSYS. That is why
             // clone3 is expected to fail with that very error: another errno would make thread
             // creation fail too.
             pthread_t thread;
             static long ran = 0;
             // pthread_create returns its error and does not promise to set errno, hence
             // failed_with().
             if (int error = pthread_create(
                     &thread, nullptr, [](void*) -> void* { ran = 1; return nullptr; }, nullptr);
                 error != 0)
                 return failed_with(error);
             pthread_join(thread, nullptr);
             // EDOM marks a thread that was created and joined but never ran its function, which
             // keeps that case apart from a refusal.
             return ran == 1 ? 0L : failed_with(EDOM);
         }},
        {"writable-executable-map", [] {
             void* map = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             return map == MAP_FAILED ? -1L : 0L;
         }},
        {"thread-started-before", [] {
             // An outcome of ENOENT, the same as for "getcwd" above, shows that the filter also
             // covers threads that existed before it was applied.
             long result = s_early_thread.wake_and_join();
             return result < 0 ? failed_with(static_cast<int>(-result)) : result;
         }},
    };
    auto run = run_probes([] {
        s_early_thread.start();
        apply_syscall_policy();
    },
        probes);
    EXPECT_EQ(run.outcomes,
        "getcwd=ENOENT\ninet-socket=EAFNOSUPPORT\nunix-socketpair=ok\nfork=EPERM\nclone3=ENOSYS\nthread=ok\n"
        "writable-executable-map=ok\nthread-started-before=ENOENT\n")
        << run.child.standard_error;
    // Refusals are silent by default; the next test sets the variable that makes them visible.
    EXPECT_EQ(run.child.standard_error, "");
}

TEST(DecoderSandboxPolicy, DebugSwitchReportsRefusalsThatStillFail)
{
    static char buffer[64];
    auto run = run_probes([] {
        ::setenv("TARNWICK_SANDBOX_DEBUG", "1", 1);
        // The variable has to be in the environment before the policy is applied.
        apply_syscall_policy();
    },
        {{"getcwd", [] { return ::syscall(__NR_getcwd, buffer, sizeof(buffer)); }}});
    EXPECT_EQ(run.outcomes, "getcwd=ENOENT\n");
    EXPECT_TRUE(std::regex_match(run.child.standard_error,
        std::regex("Sandbox refusal in video-probe: errno 2 for syscall getcwd \\(79\\)" + DESCRIPTION_TAIL + "\n")))
        << run.child.standard_error;
}

// Crash reporting, the event loop, the statistics log and threads are set up
// before the filter and must keep working under it; a violation then ends the
// process with a crash report.
TEST(DecoderSandboxPolicy, WhatStartsBeforeTheFilterKeepsWorkingUntilAViolationEndsIt)
{
    // The child inherits this descriptor, so the parent can still read the report after the child
    // has died.
    int report = ::memfd_create("report", MFD_CLOEXEC);
    ASSERT_GE(report, 0);
    TemporaryDirectory statistics;
    auto child = TestSupport::run_in_child([&] {
        MUST(Core::CrashReportData::install(report));
        Core::EventLoop loop;
        auto stats_log = MUST(Core::StatsLog::try_create(view_of(statistics.path()), "video-probe"sv));
        stats_log->start_sampling({});
        auto fds = MUST(Core::System::pipe2(O_CLOEXEC));
        // Records the order of the callbacks. The deferred call runs first, the timer fires after
        // 250 ms and starts a thread, that thread's byte wakes the notifier, and the notifier
        // quits the loop.
        std::string events;
        auto notifier = make_ref_counted<Core::Notifier>(fds[0], Core::Notifier::Type::Read);
        notifier->on_activation = [&] {
            char byte;
            (void)!::read(fds[0], &byte, 1);
            events += "notifier ";
            loop.quit(0);
        };
        // Late enough for samples under the filter.
        auto timer = Core::Timer::create(Duration::from_milliseconds(250), [&] {
            events += "timer ";
            auto thread = MUST(Threading::Thread::try_create([&] {
                (void)!::write(fds[1], "x", 1);
                return intptr_t{0};
            },
                "Probe"sv));
            thread->start();
            (void)thread->join();
        });
        timer->set_single_shot(true);
        timer->start();
        loop.deferred_invoke([&] { events += "deferred "; });

        // The callbacks run from exec() below, so they execute under the filter although their
        // objects were made before it.
        apply_syscall_policy();
        loop.exec();
        events += "\n";
        (void)!::write(STDOUT_FILENO, events.data(), events.size());
        // The events are already written by now, since this call is expected to kill the process
        // with SIGSYS.
        char const* arguments[] = {"true", nullptr};
        ::execve("/bin/true", const_cast<char**>(arguments), nullptr);
    });

    EXPECT_EQ(child.standard_output, "deferred timer notifier \n");
    EXPECT_EQ(child.signal, SIGSYS);
    std::smatch line;
    // The statistics log names its file first.
    ASSERT_TRUE(std::regex_match(child.standard_error, line,
        std::regex("Stats log: [^\n]+\nSandbox violation in video-probe: (disallowed syscall execve \\(59\\)" + DESCRIPTION_TAIL + ")\n")))
        << child.standard_error;

    Core::CrashReportLayout::Header header{};
    ASSERT_EQ(::pread(report, &header, sizeof(header), 0), static_cast<ssize_t>(sizeof(header)));
    ::close(report);
    EXPECT_EQ(header.signal, static_cast<u32>(SIGSYS));
    // Group 1 is the violation text without the "Sandbox violation in video-probe: " prefix and
    // the newline; the crash report has to carry the same words.
    EXPECT_EQ(std::string(header.message.text, header.message.text_length), line[1]);
}

TEST(DecoderSandboxPolicy, PathRulesHoldTheServiceFilesAndGpuPathsOnlyWhenAsked)
{
    auto rules = MUST(decoder_path_rules(false));
    ASSERT_GE(rules.size(), 2u);
    auto executable = MUST(Core::System::current_executable_path());
    EXPECT_EQ(rules.first().path, executable);
    EXPECT_EQ(rules.last().path, "/proc/self"sv);
    // Two steps up from the executable: /opt/app/bin/test would give /opt/app.
    auto prefix = LexicalPath::dirname(LexicalPath::dirname(executable));
    for (auto const& rule : rules) {
        EXPECT_EQ(rule.access, Sandbox::PathAccess::Read) << rule.path.characters();
        bool inside_prefix = rule.path.starts_with(prefix) || rule.path == "/proc/self"sv;
        EXPECT_TRUE(inside_prefix) << rule.path.characters();
    }

    auto has_path = [](Vector<Sandbox::PathRule> const& list, StringView path) {
        for (auto const& rule : list) {
            if (rule.path == path)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(has_path(rules, "/sys"sv));
    EXPECT_TRUE(has_path(MUST(decoder_path_rules(true)), "/sys"sv));
}

TEST(DecoderSandboxPolicy, FileSystemHalfLeavesOnlyTheServiceFiles)
{
    Probes probes{
        {"own-status", [] { return static_cast<long>(::open("/proc/self/status", O_RDONLY | O_CLOEXEC)); }},
        {"own-executable", [] { return static_cast<long>(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC)); }},
        {"system-file", [] { return static_cast<long>(::open("/etc/passwd", O_RDONLY | O_CLOEXEC)); }},
        {"no-new-privileges", [] { return ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 ? 0L : failed_with(EPERM); }},
    };
    // Setup does not call set_no_new_privileges() itself, so the last probe shows that the file
    // system policy takes care of it.
    auto run = run_probes([] { MUST(apply_decoder_file_system_policy(false)); }, probes);
    EXPECT_EQ(run.outcomes, "own-status=ok\nown-executable=ok\nsystem-file=EACCES\nno-new-privileges=ok\n") << run.child.standard_error;
}
