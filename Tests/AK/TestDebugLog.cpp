/*
 * Checks the exact text that the debug log and the output functions write, by running each case in
 * a child process and inspecting its captured streams. The prefix switch, the thread names and the
 * invocation name are changed inside the child, so they do not carry over from one case to the
 * next.
 */
#include <AK/Format.h>
#include <ChildProcess.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <pthread.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using TestSupport::ErrorStream;
using TestSupport::run_in_child;

// The pattern must cover the whole text, so a missing or extra line fails the match.
static bool matches(std::string const& text, std::string const& pattern)
{
    return std::regex_match(text, std::regex(pattern));
}

TEST(DebugLog, WithoutThePrefixTheLineIsTheMessage)
{
    auto outcome = run_in_child([] { dbgln("x {}", 1); });
    EXPECT_EQ(outcome.standard_error, "x 1\n");
}

TEST(DebugLog, PrefixCarriesTimeProcessAndThread)
{
    auto outcome = run_in_child([] {
        set_debug_prefix_enabled(true);
        dbgln("x {}", 1);
        std::thread([] {
            pthread_setname_np(pthread_self(), "Video Decoder");
            dbgln("from {}", "worker");
        }).join();
        std::thread([] {
            pthread_setname_np(pthread_self(), "");
            dbgln("unnamed");
        }).join();
        // The child reports its process id on standard output, because standard error is the text
        // under test; the parent then builds the exact prefix from it.
        std::string const line = std::to_string(getpid()) + "\n";
        (void)write(STDOUT_FILENO, line.data(), line.size());
    });
    std::string const pid = outcome.standard_output.substr(0, outcome.standard_output.find('\n'));
    std::string const prefix = R"(\d+\.\d{3} AK_TestDebugLog\()" + pid + R"(\))";
    // The main thread's line has no thread part. Other threads add their name and id, and an empty
    // name becomes "Thread". Joining each thread before the next step fixes the order of the
    // lines.
    EXPECT_TRUE(matches(outcome.standard_error,
        prefix + R"(: x 1\n)"
            + prefix + R"( Video Decoder\(\d+\): from worker\n)"
            + prefix + R"( Thread\(\d+\): unnamed\n)"))
        << outcome.standard_error;
}

TEST(DebugLog, PrefixIsColouredOnlyOnATerminal)
{
    auto outcome = run_in_child([] {
        set_debug_prefix_enabled(true);
        dbgln("x");
    },
        ErrorStream::Terminal);
    // Only the process name and id are coloured, not the time or the message. The optional \r
    // allows for a terminal that turns a newline into \r\n.
    EXPECT_TRUE(matches(outcome.standard_error, R"(\d+\.\d{3} \x1b\[33;1mAK_TestDebugLog\(\d+\)\x1b\[0m: x\r?\n)")) << outcome.standard_error;
}

TEST(DebugLog, ProcessNameIsTheTitleOfTheInvocationName)
{
    // The title is the last path component without its extension. A leading dot does not start an
    // extension, ".." is resolved, so "a/b/.." gives "a", and 300 characters are cut to 255.
    struct {
        std::string invocation_name;
        std::string title;
    } const cases[] = {
        { "/usr/lib/tool.bin", "tool" },
        { "./.hidden", ".hidden" },
        { "build/../bin/prog", "prog" },
        { "a/b/..", "a" },
        { "/" + std::string(300, 'n'), std::string(255, 'n') },
    };
    for (auto const& [invocation_name, title] : cases) {
        auto outcome = run_in_child([&invocation_name = invocation_name] {
            program_invocation_name = const_cast<char*>(invocation_name.c_str());
            set_debug_prefix_enabled(true);
            dbgln("x");
        });
        EXPECT_TRUE(matches(outcome.standard_error, R"(\d+\.\d{3} )" + title + R"(\(\d+\): x\n)")) << outcome.standard_error;
    }
}

TEST(Output, OutAndWarnWriteNewlinesOnlyWhenAsked)
{
    auto outcome = run_in_child([] {
        out("a{}", 1);
        outln("b");
        warn("c");
        warnln("d{}", 'e');
    });
    EXPECT_EQ(outcome.standard_output, "a1b\n");
    EXPECT_EQ(outcome.standard_error, "cde\n");
}

TEST(Output, ShortWriteIsReportedToTheDebugLog)
{
    auto outcome = run_in_child([] {
        FILE* full = std::fopen("/dev/full", "w");
        // Without a buffer the write reaches /dev/full at once, so vout sees the failure itself
        // instead of leaving it to a later flush.
        std::setvbuf(full, nullptr, _IONBF, 0);
        AK::VariadicFormatParams<int> params { 42 };
        AK::vout(full, "hello {}"sv, params);
    });
    EXPECT_EQ(outcome.exit_status, 0);
    // "hello 42" is 8 bytes long, and 28 is ENOSPC on Linux. The failure is logged, but the
    // process still ends normally.
    EXPECT_EQ(outcome.standard_error, "vout() failed (0 written out of 8), error was 28 (" + std::string(strerror(ENOSPC)) + ")\n");
}

TEST(Output, LongFixedFloatsAreWrittenWhole)
{
    auto outcome = run_in_child([] { dbgln("{:.100f}", 1e308); });
    EXPECT_EQ(outcome.exit_status, 0);
    // 1e308 has 309 digits before the point; the point, 100 decimals and the newline follow.
    EXPECT_EQ(outcome.standard_error.size(), 309u + 1 + 100 + 1);
}

TEST(DebugLog, ProcessForkedFromAWorkerThreadLogsAsItsOwnMainThread)
{
    auto outcome = run_in_child([] {
        set_debug_prefix_enabled(true);
        std::thread([] {
            pthread_setname_np(pthread_self(), "Forker");
            // Logging before the fork gives the logger a chance to remember the parent's ids,
            // which would then show up wrongly in the child's line.
            dbgln("before");
            pid_t child = fork();
            if (child == 0) {
                dbgln("child {}", getpid());
                // Leaves without running the exit handlers copied from the parent.
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
        }).join();
    });
    std::smatch match;
    std::string const& text = outcome.standard_error;
    // The pattern has no room for a thread part, so a line that still names "Forker" does not
    // match.
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(\n\d+\.\d{3} AK_TestDebugLog\((\d+)\): child (\d+)\n$)"))) << text;
    EXPECT_EQ(match[1], match[2]);
}
