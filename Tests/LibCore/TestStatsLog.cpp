/*
 * Checks a log that appends one JSON line of memory figures per sample to a file named after the
 * process and its pid. Some tests run the diagnostics program from start to end, others create the
 * log in a forked child, sample by hand or through an event loop, and print the child's pid. The
 * parent needs that pid to build the path, read the file and match each line against a pattern.
 * Creation errors, write errors and misuse are judged by what the child prints and how it ends.
 */
#include "TemporaryDirectory.h"
#include "TextHelpers.h"
#include <AK/JsonObject.h>
#include <AK/JsonValue.h>
#include <AK/kmalloc.h>
#include <LibCore/EventLoop.h>
#include <LibCore/StatsLog.h>
#include <RunProgram.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Core::StatsLog;

namespace {

// One sample line, keys in their fixed order and nothing between the tokens;
// the caller's extra values follow the memory figures.
std::regex sample_line(std::string const& process, std::string const& extra_values = "")
{
    // Group 1 captures the time and group 2 the pid. The extra values are inserted as pattern
    // text, so they must begin with their own comma and must not add groups, or the numbering
    // would shift.
    return std::regex(R"(\{"type":"sample","values":\{)"
                      R"("mimalloc\.current_rss_bytes":\d+,"mimalloc\.peak_rss_bytes":\d+,)"
                      R"("mimalloc\.current_commit_bytes":\d+,"mimalloc\.peak_commit_bytes":\d+,)"
                      R"("malloc\.arena_bytes":\d+,"malloc\.allocated_bytes":\d+,"malloc\.free_bytes":\d+,"malloc\.mmap_bytes":\d+)"
        + extra_values + R"(\},"time_ns":(\d+),"process":")" + process + R"(","pid":(\d+)\})");
}

std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    // The newline at the end of the text adds no empty last line, so the size of the result is the
    // number of lines written.
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

std::string log_path_in(std::string const& directory, pid_t pid)
{
    return directory + "/Tester." + std::to_string(pid) + ".jsonl";
}

}

TEST(StatsLog, ProgramWritesASampleEveryTenthOfASecond)
{
    TemporaryDirectory directory;
    // Neither of the two directory levels exists yet, so the program has to create both.
    auto const log_directory = directory.file("missing/parents");
    // At one sample per 100 ms, 450 ms leaves room for the first sample and several timer ticks,
    // well above the two that are required below.
    auto const outcome = run_program({DIAGNOSTICS_PROGRAM, "--stats-log-dir", log_directory, "--run-for-ms", "450"});
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;

    std::smatch announced;
    // The announcement is also where the test learns the pid, which it needs for the file name and
    // for checking each sample.
    ASSERT_TRUE(std::regex_match(outcome.standard_error, announced,
        std::regex("Stats log: " + log_directory + R"(/DiagnosticsProgram\.(\d+)\.jsonl\n)")))
        << outcome.standard_error;
    std::string const pid = announced[1];

    for (auto const& created : {directory.file("missing"), log_directory})
        EXPECT_EQ(std::filesystem::status(created).permissions(), static_cast<std::filesystem::perms>(0755)) << created;
    auto const log_path = log_directory + "/DiagnosticsProgram." + pid + ".jsonl";
    // Others may enter the directories, but the log itself can be read and written by its owner
    // alone.
    EXPECT_EQ(std::filesystem::status(log_path).permissions(), static_cast<std::filesystem::perms>(0600));

    auto const text = directory.read("missing/parents/DiagnosticsProgram." + pid + ".jsonl");
    ASSERT_FALSE(text.empty());
    // Together with the next check this proves that each sample ends in exactly one newline, so a
    // reader can take the file line by line.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    auto const lines = lines_of(text);
    // The first sample at once, then one per 100 ms while the loop runs (a
    // loaded machine may delay the timer, so only the repetition is certain).
    EXPECT_GE(lines.size(), 2u);
    // Starting below zero lets the first sample pass, whatever its time. After that the times must
    // strictly rise.
    long long previous_time = -1;
    for (auto const& line : lines) {
        std::smatch sample;
        ASSERT_TRUE(std::regex_match(line, sample, sample_line("DiagnosticsProgram"))) << line;
        EXPECT_GT(std::stoll(sample[1]), previous_time);
        previous_time = std::stoll(sample[1]);
        EXPECT_EQ(sample[2], pid);
    }
}

TEST(StatsLog, ProgramRefusesARelativeDirectory)
{
    TemporaryDirectory directory;
    // The child moves into the temporary directory first, so a relative "logs" would appear where
    // the last check looks for it.
    auto const outcome = run_program({DIAGNOSTICS_PROGRAM, "--stats-log-dir", "logs"}, [&] { chdir(directory.path().c_str()); });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.standard_error, "\033[31;1mRuntime error\033[0m: --stats-log-dir must be an absolute path\n");
    EXPECT_FALSE(std::filesystem::exists(directory.file("logs")));
}

TEST(StatsLog, CreationFailuresNameTheirCause)
{
    struct Case {
        char const* name;
        // Runs in the child, since the log's path contains the pid of the process that creates the
        // log.
        std::function<void(TemporaryDirectory const&)> prepare;
        std::string directory; // relative to the temporary directory
        std::string expected_error;
        std::string expected_stderr; // with {dir} and {log} for the directory and the log's path
    };
    // The symbolic link points to a missing target. Following it would create that file or give
    // another error, so ELOOP shows that the link itself was refused. The pipe opens without
    // trouble and is turned down by the check of the file type.
    Case const cases[] = {
        {"directory below a file", [](auto const& directory) { directory.write("file", ""); }, "file/logs",
            "mkdir: Not a directory (errno=20)", "Could not create stats log directory '{dir}/file/logs': mkdir: Not a directory (errno=20)\n"},
        {"symbolic link at the log's path", [](auto const& directory) { symlink("target", log_path_in(directory.path(), getpid()).c_str()); }, "",
            "open: Too many levels of symbolic links (errno=40)",
            "Could not open stats log '{log}': open: Too many levels of symbolic links (errno=40)\n"},
        {"named pipe at the log's path", [](auto const& directory) {
             auto const path = log_path_in(directory.path(), getpid());
             mkfifo(path.c_str(), 0600);
             // A reader lets the writing end open.
             open(path.c_str(), O_RDONLY | O_NONBLOCK);
         },
            "", "Stats log must be a regular file", "Stats log '{log}' is not a regular file\n"},
    };
    for (auto const& test : cases) {
        TemporaryDirectory directory;
        auto const outcome = TestSupport::run_in_child([&] {
            test.prepare(directory);
            // An empty entry means the temporary directory itself, so creating the directory is no
            // obstacle and the case gets as far as opening the log.
            auto const log_directory = test.directory.empty() ? directory.path() : directory.file(test.directory);
            auto log = StatsLog::try_create(view_of(log_directory), "Tester"sv);
            // The bar separates the error from the path. The child prints the path because only it
            // knows the pid that the expected message must contain.
            std::printf("%s|%s", log.is_error() ? error_text(log).c_str() : "created", log_path_in(directory.path(), getpid()).c_str());
        });
        auto const separator = outcome.standard_output.find('|');
        // A missing bar means the child ended before it could report, and the substr calls below
        // would then cut at a meaningless place.
        ASSERT_NE(separator, std::string::npos) << test.name;
        EXPECT_EQ(outcome.standard_output.substr(0, separator), test.expected_error) << test.name;
        auto expected_stderr = std::regex_replace(test.expected_stderr, std::regex("\\{dir\\}"), directory.path());
        expected_stderr = std::regex_replace(expected_stderr, std::regex("\\{log\\}"), outcome.standard_output.substr(separator + 1));
        EXPECT_EQ(outcome.standard_error, expected_stderr) << test.name;
    }
}

TEST(StatsLog, EmptyDirectoryMeansNoLog)
{
    auto log = StatsLog::try_create(""sv, "Tester"sv);
    ASSERT_FALSE(log.is_error());
    // Success with a null pointer says that logging is off, so callers have to test the pointer as
    // well as the error.
    EXPECT_EQ(log.value().ptr(), nullptr);
}

TEST(StatsLog, AppendsToAnEarlierLogAndAddsTheCallersValues)
{
    TemporaryDirectory directory;
    auto const outcome = TestSupport::run_in_child([&] {
        // The earlier line is written by the child, because the file name depends on its pid.
        std::ofstream(log_path_in(directory.path(), getpid())) << "earlier\n";
        Core::EventLoop loop;
        auto log = MUST(StatsLog::try_create(view_of(directory.path()), "Tester"sv));
        // The loop is never pumped here, so the second line in the file cannot come from a timer.
        // The first sample is taken without waiting for the loop.
        log->start_sampling([](JsonObject& values) { values.set("frames_decoded"sv, static_cast<u64>(42)); });
        std::printf("%d", getpid());
    });
    ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    auto const lines = lines_of(directory.read("Tester." + outcome.standard_output + ".jsonl"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_TRUE(std::regex_match(lines[1], sample_line("Tester", R"(,"frames_decoded":42)"))) << lines[1];
}

TEST(StatsLog, AllocatorFiguresGrowWithATouchedAllocation)
{
    // 64 MiB is large enough to stand out from the small allocations made between the two samples.
    static constexpr size_t size = 64 * 1024 * 1024;
    struct Case {
        char const* name;
        void* (*allocate)(size_t);
        void (*release)(void*);
    } const cases[] = {
        {"malloc", malloc, free},
        {"kmalloc", kmalloc, kfree},
    };
    for (auto const& test : cases) {
        TemporaryDirectory directory;
        auto const outcome = TestSupport::run_in_child([&] {
            auto log = MUST(StatsLog::try_create(view_of(directory.path()), "Tester"sv));
            log->write_sample();
            auto* block = static_cast<u8 volatile*>(test.allocate(size));
            // One write per 4096 bytes touches 16384 pages, so the memory is really backed and not
            // just reserved. The volatile pointer keeps the compiler from dropping the writes.
            for (size_t offset = 0; offset < size; offset += 4096)
                block[offset] = 1;
            // The second sample has to come before the release, or the growth could already be
            // gone from the figures.
            log->write_sample();
            test.release(const_cast<u8*>(block));
            std::printf("%d", getpid());
        });
        ASSERT_EQ(outcome.exit_status, 0) << test.name << outcome.standard_error;
        auto const lines = lines_of(directory.read("Tester." + outcome.standard_output + ".jsonl"));
        ASSERT_EQ(lines.size(), 2u) << test.name;
        // Each figure is checked for both allocators, so a block from either one must show up in
        // the mimalloc and in the malloc numbers.
        for (auto const* figure : {"mimalloc.current_commit_bytes", "malloc.arena_bytes", "malloc.allocated_bytes"}) {
            std::regex const value(std::string("\"") + figure + R"(":(\d+))");
            std::smatch before;
            std::smatch after;
            ASSERT_TRUE(std::regex_search(lines[0], before, value)) << lines[0];
            ASSERT_TRUE(std::regex_search(lines[1], after, value)) << lines[1];
            // The growth must reach 15/16 of the block, 60 of the 64 MiB. The remaining 4 MiB
            // allow for memory that was already committed or free before the first sample.
            EXPECT_GE(std::stoull(after[1]), std::stoull(before[1]) + size * 15 / 16) << test.name << " " << figure;
        }
    }
}

TEST(StatsLog, FailedWriteEndsTheEventLoopWithExitCodeOne)
{
    TemporaryDirectory directory;
    auto const outcome = TestSupport::run_in_child([&] {
        // The file may not grow: every write fails.
        rlimit const limit{0, 0};
        setrlimit(RLIMIT_FSIZE, &limit);
        // By default SIGXFSZ would end the child at the first write. Once it is ignored, write()
        // fails with EFBIG, the error 27 expected below. Creating the empty file is still allowed
        // under the limit.
        signal(SIGXFSZ, SIG_IGN);
        Core::EventLoop loop;
        auto log = MUST(StatsLog::try_create(view_of(directory.path()), "Tester"sv));
        log->start_sampling({});
        // exec() returns only because the failed write asks the loop to quit, and the printed
        // result is the exit code it was given.
        std::printf("%d|%d", getpid(), loop.exec());
    });
    auto const separator = outcome.standard_output.find('|');
    ASSERT_NE(separator, std::string::npos) << outcome.standard_error;
    auto const pid = std::stoi(outcome.standard_output.substr(0, separator));
    EXPECT_EQ(outcome.standard_output.substr(separator + 1), "1");
    auto const path = log_path_in(directory.path(), pid);
    // The log is announced first and the failure is reported once, so sampling does not go on
    // complaining after the first failed write.
    EXPECT_EQ(outcome.standard_error,
        "Stats log: " + path + "\nCould not write stats log '" + path + "': write: File too large (errno=27)\n");
}

TEST(StatsLog, SecondLogOnOneThreadIsABug)
{
    TemporaryDirectory directory;
    auto const outcome = TestSupport::run_in_child([&] {
        auto first = MUST(StatsLog::try_create(view_of(directory.path()), "First"sv));
        // The first log is still in scope here. The names differ, so the two would use different
        // files, and the stop comes from the one-log rule and not from a clash of paths.
        auto second = StatsLog::try_create(view_of(directory.path()), "Second"sv);
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: !s_instance at Libraries/LibCore/StatsLog.cpp:"), std::string::npos)
        << outcome.standard_error;
}
