// The video decoding service's command line, run as a real program.

#include <ChildProcess.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Passed as argv[0], apart from the path that is executed. The expected usage texts below spell
// the same name, so a change here has to be made in them too.
constexpr char program_name[] = "Orvendel";

// Builds the argument vector inside the child and then replaces that child with the real program,
// so the outcome holds the program's own output and exit status. Leaving out emit_markdown removes
// the variable from the child's environment, which keeps a value inherited from the test run from
// changing the expected format.
TestSupport::ChildOutcome run_program(std::vector<std::string> const& words, char const* emit_markdown = nullptr)
{
    return TestSupport::run_in_child([&] {
        // execv takes pointers to non-const char but does not write to the strings, so casting
        // away const is harmless. The vector only borrows the characters, and words stays alive
        // until the exec has copied them.
        std::vector<char*> argv{const_cast<char*>(program_name)};
        for (auto const& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        // execv finds the end of the arguments by this null pointer, so it has to be pushed last.
        argv.push_back(nullptr);
        if (emit_markdown)
            setenv("ARGSPARSER_EMIT_MARKDOWN", emit_markdown, 1);
        else
            unsetenv("ARGSPARSER_EMIT_MARKDOWN");
        // execv returns only when it fails. The 127 that follows matches neither the 0 nor the 1
        // the tests expect, so a program that could not be started is not mistaken for one that
        // refused its arguments. _exit skips the exit handlers and stream flushing the child
        // shares with the test program.
        execv(VIDEO_SERVICE_COMMAND_LINE, argv.data());
        _exit(127);
    });
}

// The first part of the terminal usage text. ESC[1m turns bold on and ESC[0m resets it, and the
// tests compare these bytes exactly.
std::string const synopsis = "Usage:\n\t\033[1mOrvendel\033[0m [--stats-log-dir directory] [--crash-report-fd fd] [--mach-server-name mach_server_name]"
                             " [--wait-for-debugger] [--disable-sandbox] [--host-software-decoders] [--gpu-device identity] [--platform-features feature,...]\n";

// What --help prints to standard output, and also what follows the message on standard error after
// a bad command line. The list has --help and --version, which the synopsis above it leaves out.
std::string const terminal_usage = synopsis
    + "\nOptions:\n"
      "\t\033[1m--help\033[0m\tDisplay help message and exit\n"
      "\t\033[1m--version\033[0m\tPrint version\n"
      "\t\033[1m--stats-log-dir\033[0m directory\tDirectory for process statistics logs\n"
      "\t\033[1m--crash-report-fd\033[0m fd\tDescriptor for anonymous crash diagnostics\n"
      "\t\033[1m--mach-server-name\033[0m mach_server_name\tMach server name\n"
      "\t\033[1m--wait-for-debugger\033[0m\tWait for debugger\n"
      "\t\033[1m--disable-sandbox\033[0m\tDisable process sandboxing\n"
      "\t\033[1m--host-software-decoders\033[0m\tHost software decoders, for testing\n"
      "\t\033[1m--gpu-device\033[0m identity\tThe GPU to decode on, as the Compositor identifies it\n"
      "\t\033[1m--platform-features\033[0m feature,...\tThe platform features the Browser decided this process may use\n";

// The same options without escape codes. Unlike the terminal list, this one has no entries for
// --help and --version.
std::string const markdown_usage = "## Name\n\nOrvendel\n"
                                   "\n## Synopsis\n\n```sh\n$ Orvendel [--stats-log-dir directory] [--crash-report-fd fd] [--mach-server-name mach_server_name]"
                                   " [--wait-for-debugger] [--disable-sandbox] [--host-software-decoders] [--gpu-device identity] [--platform-features feature,...]\n```\n"
                                   "\n## Options\n\n"
                                   "* `--stats-log-dir directory`: Directory for process statistics logs\n"
                                   "* `--crash-report-fd fd`: Descriptor for anonymous crash diagnostics\n"
                                   "* `--mach-server-name mach_server_name`: Mach server name\n"
                                   "* `--wait-for-debugger`: Wait for debugger\n"
                                   "* `--disable-sandbox`: Disable process sandboxing\n"
                                   "* `--host-software-decoders`: Host software decoders, for testing\n"
                                   "* `--gpu-device identity`: The GPU to decode on, as the Compositor identifies it\n"
                                   "* `--platform-features feature,...`: The platform features the Browser decided this process may use\n";

// Builds one line of completion output, a JSON object. invariant_offset counts the characters
// already typed, dashes included: "--stats" gives 7 and a bare "--" gives 2. An option that takes
// a value gets a trailing space. The parts are joined without escaping, so name and help must not
// contain quotes or backslashes.
std::string completion_line(std::string const& name, size_t invariant_offset, std::string const& help, bool takes_value)
{
    return "{\"completion\":\"--" + name + "\",\"static_offset\":0,\"invariant_offset\":" + std::to_string(invariant_offset)
        + ",\"display_trivia\":\"" + help + "\",\"trailing_trivia\":\"" + (takes_value ? " " : "") + "\"}\n";
}

}

TEST(ArgsParserProgram, HelpVersionAndCompletionEndTheProgram)
{
    std::string const version = "Version 2026.47.7\n";
    std::string const stats_completion = completion_line("stats-log-dir", 7, "Directory for process statistics logs", true);
    // Compared as one string, so the options have to come out in exactly this order. A bare "--"
    // offers neither --help nor --version.
    std::string const every_long_option = completion_line("stats-log-dir", 2, "Directory for process statistics logs", true)
        + completion_line("crash-report-fd", 2, "Descriptor for anonymous crash diagnostics", true)
        + completion_line("mach-server-name", 2, "Mach server name", true)
        + completion_line("wait-for-debugger", 2, "Wait for debugger", false)
        + completion_line("disable-sandbox", 2, "Disable process sandboxing", false)
        + completion_line("host-software-decoders", 2, "Host software decoders, for testing", false)
        + completion_line("gpu-device", 2, "The GPU to decode on, as the Compositor identifies it", true)
        + completion_line("platform-features", 2, "The platform features the Browser decided this process may use", true);
    // The rows pin down which request wins: --version beats --help in either order, and --help
    // placed before --complete prints the usage. Markdown appears for "1" but not for "1 " or
    // "yes". Completion looks at the last word, and prints nothing when that word is the value of
    // --stats-log-dir, follows a separate "--", or is empty or a single dash.
    struct {
        std::vector<std::string> words;
        char const* emit_markdown;
        std::string standard_output;
    } const cases[] = {
        {{"--version"}, nullptr, version},
        {{"--version", "--help"}, nullptr, version},
        {{"--help", "--version"}, nullptr, version},
        {{"--help"}, nullptr, terminal_usage},
        {{"--help"}, "1", markdown_usage},
        {{"--help"}, "1 ", terminal_usage},
        {{"--help"}, "yes", terminal_usage},
        {{"--help", "--complete", "--", "Orvendel", "--"}, nullptr, terminal_usage},
        {{"--complete", "--", "Orvendel", "--stats"}, nullptr, stats_completion},
        {{"--complete", "--", "Orvendel", "--disable-sandbox", "--stats"}, nullptr, stats_completion},
        {{"--complete", "--", "Orvendel", "--"}, nullptr, every_long_option},
        {{"--complete", "--", "Orvendel", "--he"}, nullptr, ""},
        {{"--complete", "--", "Orvendel", "--stats-log-dir", "--"}, nullptr, ""},
        {{"--complete", "--", "Orvendel", "--", "--st"}, nullptr, ""},
        {{"--complete", "--", "Orvendel", ""}, nullptr, ""},
        {{"--complete", "--", "Orvendel", "-"}, nullptr, ""},
        {{"--complete"}, nullptr, ""},
    };
    for (auto const& test_case : cases) {
        // Needs at least one word in each row, since both the first and the last are read.
        SCOPED_TRACE(test_case.words[0] + " ... " + test_case.words.back());
        auto outcome = run_program(test_case.words, test_case.emit_markdown);
        // Completion that finds no match is still a success with empty output, so the same three
        // checks fit each row.
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(outcome.standard_output, test_case.standard_output);
        EXPECT_EQ(outcome.standard_error, "");
    }
}

TEST(ArgsParserProgram, BadCommandLinesPrintTheReasonAndUsage)
{
    // Each message is what comes before the usage text. A stray positional word has an empty
    // message, so the usage alone is printed for it.
    struct {
        std::vector<std::string> words;
        std::string message;
    } const cases[] = {
        {{"-h"}, "Unrecognized option \033[1m-h\033[22m\n"},
        {{"--stats"}, "Unrecognized option \033[1m--stats\033[22m\n"},
        {{"--crash-report-fd=abc"}, "\033[31mInvalid value for option \033[1m--crash-report-fd\033[22m\033[0m\n"},
        {{"--crash-report-fd", ""}, "\033[31mInvalid value for option \033[1m--crash-report-fd\033[22m\033[0m\n"},
        {{"--disable-sandbox=1"}, "Option \033[1m--disable-sandbox\033[22m doesn't accept an argument\n"},
        {{"--disable-sandbox", "--stats-log-dir"}, "Missing value for option \033[1m--stats-log-dir\033[22m\n"},
        {{"--disable-sandbox", "stray"}, ""},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.words[0]);
        auto outcome = run_program(test_case.words);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.standard_output, "");
        // The whole text goes to standard error and none of it to standard output, so a caller
        // that reads the output never takes an error for a result.
        EXPECT_EQ(outcome.standard_error, test_case.message + terminal_usage);
    }
}

TEST(ArgsParserProgram, ValuesReachTheirVariables)
{
    // One command line covers several rules. The spaces around 7 are dropped, --gpu-device takes
    // the next word even though it looks like an option, the later --stats-log-dir replaces the
    // earlier one, and the trailing comma of the feature list is kept.
    auto outcome = run_program({"--crash-report-fd", " 7 ", "--stats-log-dir=/tmp/stats", "--gpu-device", "--disable-sandbox", "--wait-for-debugger", "--platform-features=vulkan_video,", "--stats-log-dir", "/var/log"});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    // Because --disable-sandbox was consumed as the value of --gpu-device, it shows up there and
    // its own flag stays false.
    EXPECT_EQ(outcome.standard_output,
        "stats-log-dir=/var/log\n"
        "crash-report-fd=7\n"
        "mach-server-name=\n"
        "wait-for-debugger=true\n"
        "disable-sandbox=false\n"
        "host-software-decoders=false\n"
        "gpu-device=--disable-sandbox\n"
        "platform-features=vulkan_video,\n");
}
