/*
 * Checks the log filter by calling it directly, and the installed logger by reading what a child
 * process writes to its standard error. The filter test walks a table of filter text, level and
 * target. A second install in one process is refused, so each logger test does its work in a
 * child: the helper sets the environment, installs the logger, then runs the test's own logging
 * and hands back the text. The tests match that text against line patterns or search it for
 * fragments, and the child's exit status tells whether the install went through.
 */
#include <ChildProcess.h>
#include <LibWebRTC/Service/Logger.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using webrtc::LogFilter;
using webrtc::LogLevel;

// The filter with three directives shows the rule. For "tarnwick_webrtc::service" both prefixes
// match and the longer one wins, so Trace passes. For "tarnwick_webrtc::stack" only the "off"
// prefix matches, so even Error is held back. "other" matches neither and falls to the bare
// "warn".
TEST(LogFilter, LongestMatchingTargetDecides)
{
    struct Case {
        std::string_view filter;
        LogLevel level;
        char const* target;
        bool enabled;
    };
    // The rows also fix the edge cases: a bare target lets even Trace through, an empty filter
    // passes Error but not Warn, and of two directives for the same target the later one counts.
    // Spaces and a trailing comma are ignored. An invalid directive such as "x=loud" is dropped,
    // so "x" falls back to the bare "info".
    Case const cases[] = {
        {"info", LogLevel::Info, "tessaline_service", true},
        {"info", LogLevel::Debug, "tessaline_service", false},
        {"INFO", LogLevel::Info, "anything", true},
        {webrtc::default_service_log_filter, LogLevel::Info, "tessaline_service", false},
        {webrtc::default_service_log_filter, LogLevel::Warn, "tessaline_service", true},
        {webrtc::default_service_log_filter, LogLevel::Warn, "tarnwick_webrtc::service", true},
        {webrtc::default_service_log_filter, LogLevel::Warn, "libnice", false},
        {webrtc::default_service_log_filter, LogLevel::Error, "libnice", true},
        {"error,tarnwick_webrtc=warn", LogLevel::Warn, "tarnwick_webrtc::service", true},
        {"error,tarnwick_webrtc=warn", LogLevel::Info, "tarnwick_webrtc::service", false},
        {"error,tarnwick_webrtc=warn", LogLevel::Warn, "tessaline_service", false},
        // A target prefix is a plain prefix of the text.
        {"tarnwick=debug", LogLevel::Debug, "tarnwick_webrtc::service", true},
        {"tarnwick_webrtc", LogLevel::Trace, "tarnwick_webrtc::service", true},
        {"tarnwick_webrtc", LogLevel::Error, "other", false},
        {"warn,tarnwick_webrtc=off,tarnwick_webrtc::service=trace", LogLevel::Trace, "tarnwick_webrtc::service", true},
        {"warn,tarnwick_webrtc=off,tarnwick_webrtc::service=trace", LogLevel::Error, "tarnwick_webrtc::stack", false},
        {"warn,tarnwick_webrtc=off,tarnwick_webrtc::service=trace", LogLevel::Warn, "other", true},
        {"x=info,x=error", LogLevel::Info, "x", false},
        {"off", LogLevel::Error, "x", false},
        {"", LogLevel::Error, "x", true},
        {"", LogLevel::Warn, "x", false},
        {" info , x = trace ,", LogLevel::Trace, "x", true},
        {"info,x=loud", LogLevel::Info, "x", true},
    };
    for (auto const& test_case : cases) {
        auto const filter = LogFilter::parse(test_case.filter);
        EXPECT_EQ(filter.enabled(test_case.level, test_case.target), test_case.enabled)
            << test_case.filter << " " << webrtc::log_level_label(test_case.level) << " " << test_case.target;
    }
    // Two of the four directives are bad, one for its unknown level and one for its empty target.
    // They are kept as written and in the order they appear.
    auto const filter = LogFilter::parse("info,x=loud,=warn,tarnwick_webrtc=warn");
    // This must stop the test on a wrong size, since the next lines index the first two elements.
    ASSERT_EQ(filter.invalid_directives().size(), 2u);
    EXPECT_EQ(filter.invalid_directives()[0], "x=loud");
    EXPECT_EQ(filter.invalid_directives()[1], "=warn");
}

namespace {

// An empty optional leaves the variable unset, while "" sets it to an empty value. The tests treat
// these as separate cases.
struct Environment {
    std::optional<char const*> filter;
    std::optional<char const*> style;
};

// The standard error of a child that installs the logger from its
// environment, the service's default filter otherwise, and runs the body.
std::string logged_in_child(Environment environment, std::function<void()> const& body, TestSupport::ErrorStream stream = TestSupport::ErrorStream::Pipe)
{
    // The changes to the environment happen inside the child, so they don't carry over to later
    // cases. Both variables are removed first, or values from the shell that started the tests
    // would decide the outcome.
    auto const outcome = TestSupport::run_in_child([&] {
        ::unsetenv(webrtc::log_filter_variable);
        ::unsetenv(webrtc::log_style_variable);
        if (environment.filter)
            ::setenv(webrtc::log_filter_variable, *environment.filter, 1);
        if (environment.style)
            ::setenv(webrtc::log_style_variable, *environment.style, 1);
        // The exit status is the child's way to report a refused install. _exit leaves without
        // running the exit handlers inherited from the test program.
        if (!webrtc::install_logger(webrtc::Logger::from_environment(webrtc::default_service_log_filter)))
            _exit(2);
        body();
    },
        stream);
    // A bad status is recorded without stopping, so the caller still gets the output and can print
    // it with its own failures.
    EXPECT_EQ(outcome.exit_status, 0);
    return outcome.standard_error;
}

// Three levels over two targets, so that different filters let different subsets through. The
// pieces of a message are joined without separators: 7u and -3 give "pc_id=7 offset=-3".
void log_running_and_a_warning()
{
    webrtc::log(LogLevel::Info, "tessaline_service", "Tessaline running");
    webrtc::log(LogLevel::Warn, webrtc::service_log_target, "ignoring ICE server '", "stun:h:22", "' on a restricted port");
    webrtc::log(LogLevel::Debug, webrtc::service_log_target, "pc_id=", 7u, " offset=", -3);
}

// Both arguments are inserted as regular expression source, so a special character in them has to
// be escaped by the caller. The pattern ends in a line feed, which a line read with getline no
// longer has.
std::regex line_pattern(std::string const& level_and_target, std::string const& message)
{
    return std::regex{R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )" + level_and_target + R"(\] )" + message + "\n"};
}

}

TEST(Logger, FilterFromTheEnvironmentOrTheDefault)
{
    // The level is padded to five characters, hence the two spaces after INFO and WARN and the
    // single one after DEBUG.
    auto const running = line_pattern("INFO  tessaline_service", "Tessaline running");
    auto const warning = line_pattern(R"(WARN  tarnwick_webrtc::service)", R"(ignoring ICE server 'stun:h:22' on a restricted port)");
    auto const debug = line_pattern(R"(DEBUG tarnwick_webrtc::service)", "pc_id=7 offset=-3");
    struct Case {
        std::optional<char const*> filter;
        std::vector<std::regex const*> lines;
    };
    // Unset and empty both give the default filter, under which the warning alone appears. The
    // last row has no bare level, so the line of "tessaline_service" is dropped while the other
    // target's warning and debug lines pass.
    Case const cases[] = {
        {{}, {&warning}},
        {"", {&warning}},
        {"info", {&running, &warning}},
        {"error,tarnwick_webrtc=warn", {&warning}},
        {"error", {}},
        {"tarnwick_webrtc::service=debug", {&warning, &debug}},
    };
    for (auto const& test_case : cases) {
        // The style "never" keeps colour escapes out of the level, which the patterns don't allow
        // for.
        auto const output = logged_in_child({test_case.filter, "never"}, log_running_and_a_warning);
        std::istringstream lines{output};
        std::string line;
        size_t index = 0;
        while (std::getline(lines, line)) {
            // An extra line has to end the test here, before the index runs past the expected
            // patterns. Missing lines are caught by the count after the loop.
            ASSERT_LT(index, test_case.lines.size()) << output;
            EXPECT_TRUE(std::regex_match(line + "\n", *test_case.lines[index++])) << line;
        }
        EXPECT_EQ(index, test_case.lines.size()) << test_case.filter.value_or("(unset)") << "\n"
                                                 << output;
    }
}

TEST(Logger, ColoursTheLevelOnATerminalOrWhenAsked)
{
    auto const log_error = [] { webrtc::log(LogLevel::Error, "x", "failed"); };
    struct Case {
        std::optional<char const*> style;
        TestSupport::ErrorStream stream;
        bool coloured;
    };
    // Unset and "auto" are each tried on the stream where following the terminal gives a known
    // result. "never" and "always" are tried on the stream where they must override it.
    Case const cases[] = {
        {{}, TestSupport::ErrorStream::Terminal, true},
        {"auto", TestSupport::ErrorStream::Pipe, false},
        {"never", TestSupport::ErrorStream::Terminal, false},
        {"always", TestSupport::ErrorStream::Pipe, true},
    };
    for (auto const& test_case : cases) {
        auto const output = logged_in_child({"error", test_case.style}, log_error, test_case.stream);
        // The escapes wrap the level word alone and not the brackets or message. The second search
        // shows that the line was written at all, so an uncoloured case can't pass on empty
        // output.
        EXPECT_EQ(output.find("\x1b[31mERROR\x1b[0m x] failed") != std::string::npos, test_case.coloured) << output;
        EXPECT_NE(output.find("x] failed"), std::string::npos) << output;
    }
}

TEST(Logger, ReportsInvalidDirectivesAndInstallsOnce)
{
    auto const output = logged_in_child({"info,x=loud", "never"}, [] {
        webrtc::log(LogLevel::Info, "x", "shown");
        // Had this second logger replaced the first, its "off" filter would have silenced the line
        // logged next.
        if (webrtc::install_logger(webrtc::Logger{LogFilter::parse("off"), webrtc::LogStyle::Never, STDERR_FILENO}))
            _exit(3);
        webrtc::log(LogLevel::Info, "x", "still shown");
    });
    // The report must come before the first logged line, and it carries no timestamp or level.
    EXPECT_TRUE(output.starts_with("ignoring the invalid log filter directive 'x=loud'\n")) << output;
    EXPECT_NE(output.find("x] shown\n"), std::string::npos) << output;
    EXPECT_NE(output.find("x] still shown\n"), std::string::npos) << output;
}

TEST(Logger, LinesOfManyThreadsStayWhole)
{
    constexpr int thread_count = 4;
    constexpr int lines_per_thread = 500;
    auto const output = logged_in_child({"info", "never"}, [] {
        std::vector<std::thread> threads;
        for (int thread = 0; thread < thread_count; ++thread) {
            // The thread number is captured by value because the loop variable changes while the
            // threads run.
            threads.emplace_back([thread] {
                for (int line = 0; line < lines_per_thread; ++line)
                    webrtc::log(LogLevel::Info, "x", "thread ", thread, " line ", line, " ", std::string(200, 'a' + thread));
            });
        }
        for (auto& thread : threads)
            thread.join();
    });
    std::istringstream lines{output};
    std::string line;
    int count = 0;
    // Each message ends in 200 copies of its thread's letter, 'a' for thread 0 up to 'd' for
    // thread 3. The back reference asks for one letter and 199 repeats, so a line with another
    // thread's text mixed in doesn't match.
    std::regex const pattern{R"(\[[^\]]+ INFO  x\] thread (\d) line \d+ ([a-d])\2{199})"};
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_TRUE(std::regex_match(line, pattern)) << line;
    }
    // 4 threads with 500 lines each must give 2000 lines. A lost line would pass the pattern check
    // but not this one.
    EXPECT_EQ(count, thread_count * lines_per_thread);
}
