/*
 * Starts a diagnostics program as a child process and checks how it waits for a debugger, with the
 * test itself playing the debugger through ptrace. RunningProgram puts the child's standard error
 * on a pipe, so a test can hold until the waiting message shows, then attach, then drive the child
 * to its exit, and lastly drain what is left on the pipe. The test that hides /proc works
 * differently: it calls the library in a forked child and compares the finished outcome.
 */
#include "TextHelpers.h"
#include <LibCore/Process.h>
#include <RunProgram.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A program started with its standard error on a pipe that the test reads
// while the program runs.
class RunningProgram {
public:
    explicit RunningProgram(std::vector<std::string> const& words, bool traced_from_start = false)
    {
        int error_pipe[2];
        // Close-on-exec keeps both pipe ends out of the new program. The copy that dup2 puts on
        // standard error does not inherit the flag, so that one alone survives the exec.
        if (pipe2(error_pipe, O_CLOEXEC) < 0)
            std::abort();
        m_pid = fork();
        if (m_pid < 0)
            std::abort();
        if (m_pid == 0) {
            dup2(error_pipe[1], STDERR_FILENO);
            int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, STDOUT_FILENO);
            // This makes the parent the tracer before the exec, so the exec stops the child with
            // SIGTRAP and continue_until_exit() has to resume it.
            if (traced_from_start)
                ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            exec_program(words);
        }
        // While the parent held its own write end, read() could not report end of output after the
        // child's death, and read_rest_of_error() would sit out the poll timeout.
        close(error_pipe[1]);
        m_error_fd = error_pipe[0];
    }

    ~RunningProgram()
    {
        // continue_until_exit() sets the pid to -1 once the child is reaped. The check matters
        // because kill(-1) would signal every process the test may reach.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_error_fd);
    }

    pid_t pid() const { return m_pid; }
    std::string const& standard_error() const { return m_standard_error; }

    // Reads standard error until it holds the text; false on end of output
    // or after the timeout.
    bool wait_for_error_text(std::string const& text)
    {
        while (m_standard_error.find(text) == std::string::npos) {
            if (!read_some_error())
                return false;
        }
        return true;
    }

    // Everything written to standard error once the program has ended.
    std::string const& read_rest_of_error()
    {
        while (read_some_error()) { }
        return m_standard_error;
    }

    // Lets a traced program run on until it exits; its exit status.
    int continue_until_exit()
    {
        while (true) {
            int status = 0;
            if (waitpid(m_pid, &status, 0) < 0)
                return -1;
            if (WIFEXITED(status)) {
                m_pid = -1;
                return WEXITSTATUS(status);
            }
            if (WIFSIGNALED(status)) {
                m_pid = -1;
                return -1;
            }
            // A stop is the tracer's: the attach, or the start of the program.
            ptrace(PTRACE_CONT, m_pid, nullptr, nullptr);
        }
    }

private:
    bool read_some_error()
    {
        pollfd entry{m_error_fd, POLLIN, 0};
        // The ten seconds apply to each wait, not to the whole run. A closed pipe also wakes poll,
        // and read() then returns 0, so end of output, error and timeout all come back as false.
        if (poll(&entry, 1, 10'000) <= 0)
            return false;
        char buffer[1024];
        ssize_t count = read(m_error_fd, buffer, sizeof(buffer));
        if (count <= 0)
            return false;
        m_standard_error.append(buffer, static_cast<size_t>(count));
        return true;
    }

    pid_t m_pid{-1};
    int m_error_fd{-1};
    std::string m_standard_error;
};

std::string sleeping_line(std::string const& program, pid_t pid)
{
    return "Process " + program + " with pid " + std::to_string(pid) + " is sleeping, waiting for debugger.\n";
}

}

TEST(Process, IsNotBeingDebuggedWithoutATracer)
{
    auto const debugged = Core::Process::is_being_debugged();
    ASSERT_FALSE(debugged.is_error()) << error_text(debugged);
    EXPECT_FALSE(debugged.value());
}

TEST(Process, WaitForDebuggerGoesOnOnceATracerAttaches)
{
    auto const program = DIAGNOSTICS_PROGRAM;
    RunningProgram running({program, "--wait-for-debugger"});
    ASSERT_TRUE(running.wait_for_error_text("waiting for debugger.\n")) << running.standard_error();
    EXPECT_EQ(running.standard_error(), sleeping_line(program, running.pid()));

    // Still waiting a few polls later.
    usleep(300'000);
    int status = 0;
    // With WNOHANG, 0 means the child exists and has not changed state, so it is neither finished
    // nor dead.
    ASSERT_EQ(waitpid(running.pid(), &status, WNOHANG), 0);

    // The pid is copied because continue_until_exit() resets the member, and the last comparison
    // still needs it.
    pid_t const pid = running.pid();
    ASSERT_EQ(ptrace(PTRACE_ATTACH, pid, nullptr, nullptr), 0) << strerror(errno);
    EXPECT_EQ(running.continue_until_exit(), 0);
    EXPECT_EQ(running.read_rest_of_error(), sleeping_line(program, pid));
}

TEST(Process, WaitForDebuggerReturnsAtOnceWhenAlreadyTraced)
{
    RunningProgram running({DIAGNOSTICS_PROGRAM, "--wait-for-debugger"}, true);
    EXPECT_EQ(running.continue_until_exit(), 0);
    EXPECT_EQ(running.read_rest_of_error(), "");
}

TEST(Process, WaitForDebuggerGivesUpWhenTheStatusCannotBeRead)
{
    // Exit status 77 marks a refused setup, which the test turns into a skip and keeps apart from
    // a real failure.
    auto const outcome = TestSupport::run_in_child([] {
        // A private mount table with nothing on /proc.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0)
            _exit(77);
        Core::Process::wait_for_debugger();
    });
    if (outcome.exit_status == 77)
        GTEST_SKIP() << "no permission to hide /proc";
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_error, "Cannot wait for debugger: open: No such file or directory (errno=2). Continuing.\n");
}
