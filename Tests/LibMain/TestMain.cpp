// Starts a real program built on the shared main and checks what the process
// shows from outside: its exit status, its output and its limits.
#include <ChildProcess.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using TestSupport::ChildOutcome;
using TestSupport::ErrorStream;

// Runs the probe in a child process and collects its outcome. An exit status of 100 + errno means
// the limit could not be set and 127 that the probe could not be started; otherwise the status is
// the probe's own.
static ChildOutcome run_probe(std::vector<std::string> arguments, ErrorStream error_stream = ErrorStream::Pipe, rlimit const* open_files = nullptr)
{
    return TestSupport::run_in_child([&] {
        // Set in the child, so that the test process keeps its own limits; resource limits survive
        // the exec.
        if (open_files && ::setrlimit(RLIMIT_NOFILE, open_files) < 0)
            _exit(100 + errno);
        // The pointers borrow from the path literal and from arguments, which stay alive until
        // execv has copied them.
        std::vector<char*> argv{const_cast<char*>(MAIN_PROBE_PATH)};
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(MAIN_PROBE_PATH, argv.data());
        // Reached only when execv fails, since a successful call does not return.
        _exit(127);
    },
        error_stream);
}

TEST(Main, EntryErrorIsAColouredRuntimeErrorWithStatusOne)
{
    // The colour codes are expected on a pipe as well as on a terminal; only the line end differs.
    for (auto error_stream : {ErrorStream::Pipe, ErrorStream::Terminal}) {
        auto outcome = run_probe({"fail", "Malformed GPU device identity"}, error_stream);
        EXPECT_EQ(outcome.exit_status, 1);
        std::string expected = "\033[31;1mRuntime error\033[0m: Malformed GPU device identity";
        // A terminal turns the line end into CR LF.
        expected += error_stream == ErrorStream::Terminal ? "\r\n" : "\n";
        EXPECT_EQ(outcome.standard_error, expected);
    }
}

TEST(Main, EntryValueIsTheExitStatus)
{
    // A parent sees only the low eight bits of an exit status, so 255 is the largest value that
    // arrives unchanged.
    for (int status : {0, 3, 255}) {
        auto outcome = run_probe({"status", std::to_string(status)});
        EXPECT_EQ(outcome.exit_status, status);
        EXPECT_EQ(outcome.standard_error, "");
    }
}

TEST(Main, ArgumentsArriveAsViewsWithoutTheirNul)
{
    auto outcome = run_probe({"arguments", "", "two words"});
    EXPECT_EQ(outcome.exit_status, 0);
    // Four arguments: the path, the command, an empty one and one with a space. A view that
    // counted its terminator would print [10] for the nine characters of "arguments" and [1] for
    // the empty one.
    EXPECT_EQ(outcome.standard_output, std::string("4\n[") + std::to_string(std::string(MAIN_PROBE_PATH).size()) + "] " MAIN_PROBE_PATH "\n[9] arguments\n[0] \n[9] two words\n");
}

struct LimitOutcome {
    // True when setrlimit failed in the child with EPERM, so the probe itself never ran.
    bool hard_limit_refused{false};
    ChildOutcome outcome;
};

// Starts the probe with a low soft limit under the given hard limit.
static LimitOutcome run_probe_with_hard_limit(rlim_t hard)
{
    // The soft limit starts at 64, far below the expected values, so a higher one in the output
    // shows that the program raised it.
    rlimit start{64, hard};
    auto outcome = run_probe({"limits"}, ErrorStream::Pipe, &start);
    return {outcome.exit_status == 100 + EPERM, outcome};
}

// The soft limit of open files becomes the hard limit, at most 65536.
TEST(Main, RaisesTheOpenFilesSoftLimitToTheHardLimit)
{
    rlimit current{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &current), 0);
    for (rlim_t hard : {rlim_t{4096}, current.rlim_max}) {
        auto [refused, outcome] = run_probe_with_hard_limit(hard);
        ASSERT_FALSE(refused);
        EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
        // With a hard limit of 4096 the output is "4096 4096"; with one above 65536 the soft limit
        // stops there while the hard limit is printed unchanged.
        EXPECT_EQ(outcome.standard_output, std::to_string(std::min<rlim_t>(hard, 65536)) + " " + std::to_string(hard) + "\n");
        EXPECT_EQ(outcome.standard_error, "");
    }
}

TEST(Main, OpenFilesSoftLimitStopsAt65536)
{
    // A hard limit of 1048576 lies well above the cap, but a process whose own hard limit is lower
    // may raise it only with a privilege, hence the skip.
    auto [refused, outcome] = run_probe_with_hard_limit(1048576);
    if (refused)
        GTEST_SKIP() << "raising the hard limit of open files needs a privilege this process lacks";
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_output, "65536 1048576\n");
}
