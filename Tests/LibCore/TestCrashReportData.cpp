/*
 * Checks crash reports from the failing process through to the text the dump tool prints. The
 * crash tests run a child that writes its report to a file in a temporary directory, check how the
 * child ended, and then have the dump tool turn the file into named fields and frames. Other tests
 * call the text builders directly or feed the dump tool damaged files built from the binary
 * layout. The child has to end before its report is decoded, and the temporary directory has to
 * outlive the decoding.
 */
#include "TemporaryDirectory.h"
#include "TextHelpers.h"
#include <AK/PanicFFI.h>
#include <AK/Try.h>
#include <LibCore/CrashReportData.h>
#include <LibCore/CrashReportDataText.h>
#include <LibCore/System.h>
#include <LibThreading/Thread.h>
#include <RunProgram.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>

using namespace Core::CrashReportLayout;
namespace Text = Core::CrashReportText;

namespace {

// Where the programs under test write their reports.
constexpr int REPORT_FD = 10;

// Holds the pieces as the dump tool printed them. The text is empty for a frame that was recorded
// without symbols.
struct DecodedFrame {
    std::string build_id;
    std::string offset;
    std::string text;
};

// A report as the dump tool reads it.
struct DecodedReport {
    // Kept whole so that a test can check the tool's exit status before reading fields, and show
    // its output when a check fails.
    TestSupport::ChildOutcome dump;
    std::map<std::string, std::string> fields;
    std::vector<DecodedFrame> frames;
};

// Runs the dump tool and splits each output line at its first space. "signal 11" becomes
// fields["signal"] = "11", while lines named "frame" are collected in the order printed. If the
// tool fails, the fields may be missing and fields.at() would throw, which is why callers assert
// the exit status first.
DecodedReport decode_report(std::string const& path)
{
    DecodedReport report;
    report.dump = run_program({CRASH_REPORT_DUMP, path});
    std::istringstream lines(report.dump.standard_output);
    std::string line;
    while (std::getline(lines, line)) {
        auto const name_end = line.find(' ');
        auto const name = line.substr(0, name_end);
        // A line without a space is a name with an empty value. substr with npos has already taken
        // the whole line as the name.
        auto const rest = name_end == std::string::npos ? std::string{} : line.substr(name_end + 1);
        if (name != "frame") {
            report.fields[name] = rest;
            continue;
        }
        // For "frame 0 ab12 1f f at AK/A.h:3" the index 0 is read and dropped, ab12 is the build
        // id, 1f the offset, and the rest is the text.
        std::istringstream words(rest);
        std::string index;
        DecodedFrame frame;
        words >> index >> frame.build_id >> frame.offset;
        // Swallows the single space after the offset, so that the text starts at its own first
        // character and keeps its inner spaces. When nothing follows the offset, the read fails
        // and the text stays empty.
        words.get();
        std::getline(words, frame.text);
        report.frames.push_back(frame);
    }
    return report;
}

// Reads the identifier from the notes readelf prints, as lower-case hex, for comparison with what
// a report says. Without a match it returns "(none)".
std::string build_id_of(std::string const& program)
{
    auto const notes = run_program({"readelf", "-n", program}).standard_output;
    std::smatch match;
    if (!std::regex_search(notes, match, std::regex("Build ID: ([0-9a-f]+)")))
        return "(none)";
    return match[1];
}

// Runs body in a child whose crash reports go to the file at path.
TestSupport::ChildOutcome crash_in_child(std::string const& path, std::function<void()> const& body)
{
    return TestSupport::run_in_child([&] {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Exit status 100 tells a failed setup apart from the crash that the tests expect.
        if (fd < 0 || CrashReportData::install(fd).is_error())
            _exit(100);
        body();
    });
}

// Runs the diagnostics program until it fails the given way, which must end
// it by the signal, and decodes the report it left.
DecodedReport crash_program(std::string const& failure, int expected_signal)
{
    // Removed when this function returns, after decode_report has copied the contents into
    // strings.
    TemporaryDirectory directory;
    auto const report_path = directory.file("report");
    auto const outcome = run_program({DIAGNOSTICS_PROGRAM, "--crash-report-fd", std::to_string(REPORT_FD), "--fail", failure}, [&] {
        // Opened without O_CLOEXEC and duplicated to the descriptor number named on the command
        // line, so that the program finds the report file already open there.
        int fd = open(report_path.c_str(), O_RDWR | O_CREAT, 0600);
        dup2(fd, REPORT_FD);
    });
    EXPECT_EQ(outcome.signal, expected_signal) << outcome.standard_error;
    // Looks at the raw file first, so a report that was never written shows up here and not just
    // as a dump tool error.
    EXPECT_EQ(directory.read("report").substr(0, 4), "TCWT");
    return decode_report(report_path);
}

}

TEST(CrashReportData, FailedVerifyInAProgramLeavesAReportWithItsMessageAndFrames)
{
    auto const report = crash_program("verify", SIGILL);
    // Has to stop the test here, because fields.at() below throws for a field that is missing.
    ASSERT_EQ(report.dump.exit_status, 0) << report.dump.standard_error;
    // Signal 4 is SIGILL, the same one the child was seen to die of.
    EXPECT_EQ(report.fields.at("signal"), "4");
    EXPECT_EQ(report.fields.at("build_id"), build_id_of(DIAGNOSTICS_PROGRAM));
    EXPECT_EQ(report.fields.at("message_kind"), "1");
    EXPECT_EQ(report.fields.at("message_truncated"), "0");
    // The line number is left open so that edits to the program do not break the test. The rest
    // must match in full, which also shows that the path was cut to the source tree.
    EXPECT_TRUE(std::regex_match(report.fields.at("message"), std::regex(R"(holds at Tests/LibCore/DiagnosticsProgram\.cpp:\d+)")))
        << report.fields.at("message");
    ASSERT_GT(std::stoi(report.fields.at("frame_count")), 0);

    // The frames come from the failure's own backtrace: symbolized, with
    // paths inside the source tree and nothing of the build machine's.
    std::string const source_root{Text::source_root().characters_without_null_termination(), Text::source_root().length()};
    bool found_failing_function = false;
    for (auto const& frame : report.frames) {
        // Accepts the function in whichever frame it appears. The loop goes on after a match so
        // that the source root check below sees each frame.
        found_failing_function |= frame.text.find("check_invariant at Tests/LibCore/DiagnosticsProgram.cpp:") != std::string::npos;
        EXPECT_EQ(frame.text.find(source_root), std::string::npos) << frame.text;
    }
    EXPECT_TRUE(found_failing_function) << report.dump.standard_output;
}

// A fault carries no message, so the kind is 0. Its frames have a build id but no text, unlike
// those of a failed verify.
TEST(CrashReportData, NullDereferenceIsReportedWithWalkedFramesOfTheProgram)
{
    auto const report = crash_program("null-dereference", SIGSEGV);
    ASSERT_EQ(report.dump.exit_status, 0) << report.dump.standard_error;
    EXPECT_EQ(report.fields.at("signal"), "11");
    // SEGV_MAPERR means that nothing was mapped at the address, as opposed to a mapping that
    // forbids the access.
    EXPECT_EQ(report.fields.at("code"), std::to_string(SEGV_MAPERR));
    EXPECT_EQ(report.fields.at("message_kind"), "0");
    // The faulting function and its caller, both in the program.
    ASSERT_GE(report.frames.size(), 2u) << report.dump.standard_output;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(report.frames[i].build_id, build_id_of(DIAGNOSTICS_PROGRAM));
        EXPECT_EQ(report.frames[i].text, "");
    }
}

namespace {

// Volatile, so the compiler has to read it on each call and cannot conclude that the recursion
// never ends.
bool volatile s_keep_recursing = true;

// Uses up the stack of the calling thread. The volatile array makes each frame at least 256 bytes,
// and adding to the result after the inner call keeps that call from being turned into a loop that
// would use no stack.
NEVER_INLINE int recurse_without_end(int depth)
{
    char volatile frame_filler[256];
    frame_filler[0] = static_cast<char>(depth);
    if (!s_keep_recursing)
        return 0;
    return recurse_without_end(depth + 1) + frame_filler[0];
}

}

TEST(CrashReportData, StackOverflowOnAThreadIsReported)
{
    TemporaryDirectory directory;
    auto const report_path = directory.file("report");
    auto const outcome = crash_in_child(report_path, [] {
        // The handler cannot run on the overflowed stack: the thread needs
        // an alternate stack of its own.
        auto thread = MUST(Threading::Thread::try_create([] { return static_cast<intptr_t>(recurse_without_end(0)); }, "Overflowing"sv));
        // The overflow ends the whole process, so the join is there to keep the child alive until
        // then.
        thread->start();
        (void)thread->join();
    });
    EXPECT_EQ(outcome.signal, SIGSEGV);

    auto const report = decode_report(report_path);
    ASSERT_EQ(report.dump.exit_status, 0) << report.dump.standard_error;
    EXPECT_EQ(report.fields.at("signal"), "11");
    // The walk stops at its limit long before the bottom of the recursion.
    ASSERT_EQ(report.frames.size(), MAX_FRAMES);
    // crash_in_child runs the body in a copy of the test program, with no exec, so the recursion
    // belongs to this executable. The check uses frame 1, not the innermost frame.
    EXPECT_EQ(report.frames[1].build_id, build_id_of(std::filesystem::read_symlink("/proc/self/exe")));
}

// A path with no known folder, such as /usr/include/bits/vector.hdr, shrinks to its file name. So
// does one that starts with the source root but climbs out through "..", and a backslash counts as
// a separator as well.
TEST(CrashReportData, SourcePathsAreCutToTheSourceTreeOrAFileName)
{
    struct Case {
        char const* path;
        char const* expected;
    };
    Case const cases[] = {
        {"/home/user/build/Libraries/LibCore/File.src", "Libraries/LibCore/File.src"},
        {"/usr/include/bits/vector.hdr", "vector.hdr"},
        {"../include/zlib.hdr", "zlib.hdr"},
        {"../AK/Format.src", "AK/Format.src"},
        // The first known folder in the list decides, wherever it occurs.
        {"/src/Tests/AK/TestVector.src:12", "AK/TestVector.src:12"},
        {"/src/Services/Orvendel/main.src:7", "Services/Orvendel/main.src:7"},
        {"/root/UI/Window.src", "UI/Window.src"},
        // Inside the source root the root alone goes, keeping folders the
        // list would have cut at.
        {"/home/user/tree/Tests/AK/TestVector.src:12", "Tests/AK/TestVector.src:12"},
        {"/home/user/tree/../outside/thing.src", "thing.src"},
        {"C:\\src\\thing.src", "thing.src"},
        {"", ""},
    };
    for (auto const& [path, expected] : cases) {
        // The root is passed in, so the expectations do not depend on where the tests were built.
        auto const shortened = Text::shorten_source_path(StringView::from_c_string(path), "/home/user/tree/"sv);
        EXPECT_EQ(std::string(shortened.characters_without_null_termination(), shortened.length()), expected) << path;
    }
}

TEST(CrashReportData, MessageRecordsFromHookTextsAreBoundedAndPrintable)
{
    // Puts the location after 8200 other bytes, far beyond the 2048 that a record holds. The
    // expected text is 2048 x's with the truncated flag set and no trace of the location.
    std::string const long_location_text = std::string(8200, 'x') + " at AK/Format.cpp:10";
    // The hook's numbering differs from the record's: hook kind 0 is stored as 1, 2 as 3, and the
    // unknown 7 as 0. In the last row " at " comes early, but the overlong text was cut, so what
    // follows it is not a whole location and a fixed note replaces it.
    struct Case {
        char const* name;
        u32 hook_kind;
        std::string text;
        u32 expected_kind;
        std::string expected_text;
        u32 expected_truncated;
    };
    Case const cases[] = {
        {"assertion", 0, "a < b at /somewhere/AK/Vector.h:12", 1, "a < b at AK/Vector.h:12", 0},
        {"second-half panic", 2, "boom at ../lib/src/thing.rs:3:9", 3, "boom at thing.rs:3:9", 0},
        {"unknown kind", 7, "text", 0, "text", 0},
        {"only the last \" at \" is a location", 0, "x at y at /t/AK/A.h:1", 1, "x at y at AK/A.h:1", 0},
        {"control bytes", 0, "tab\there\x7f", 1, "tab?here?", 0},
        {"exactly 2048 bytes", 0, std::string(2048, 'm'), 1, std::string(2048, 'm'), 0},
        {"2049 bytes", 0, std::string(2049, 'm'), 1, std::string(2048, 'm'), 1},
        {"cut text loses its location", 0, long_location_text, 1, std::string(2048, 'x'), 1},
        {"short cut text", 0, std::string(8200, 'x').replace(10, 4, " at "), 1,
            std::string(10, 'x') + " at [location unavailable]", 1},
    };
    for (auto const& test : cases) {
        MessageRecord record;
        // Fills the record with a nonzero pattern, so that any byte the builder fails to set is
        // visible in the checks below.
        std::memset(&record, 0xee, sizeof(record));
        Text::build_hook_message(record, test.hook_kind, test.text.c_str());
        EXPECT_EQ(record.kind, test.expected_kind) << test.name;
        EXPECT_EQ(std::string(record.text, record.text_length), test.expected_text) << test.name;
        EXPECT_EQ(record.truncated, test.expected_truncated) << test.name;
        // The space after the text must be zeroed, not left with the 0xee pattern. A text of
        // MAX_TEXT_BYTES leaves both sides empty.
        EXPECT_EQ(std::string(record.text + record.text_length, MAX_TEXT_BYTES - record.text_length),
            std::string(MAX_TEXT_BYTES - record.text_length, '\0'))
            << test.name;
    }
}

TEST(CrashReportData, FrameTextsDescribeTheSymbolizedFrame)
{
    // Too long to be used as a file name, so the frame keeps its function name and loses the line
    // number along with the file.
    std::string const long_file(8193, 'f');
    struct Case {
        char const* name;
        AK::BacktraceFrameRecord frame;
        char const* expected;
    };
    Case const cases[] = {
        {"full", {1, "Core::File::open"sv, "/x/Libraries/LibCore/File.cpp"sv, 42, 7, false}, "Core::File::open at Libraries/LibCore/File.cpp:42:7"},
        {"inlined without column", {1, "f"sv, "AK/A.h"sv, 3, 0, true}, "(inlined) f at AK/A.h:3"},
        {"column without line", {1, "f"sv, "AK/A.h"sv, 0, 5, false}, "f at AK/A.h"},
        {"name with a path", {1, "lambda@/x/y.cpp"sv, "AK/A.h"sv, 3, 0, false}, " at AK/A.h:3"},
        {"name with a control byte", {1, "f\ng"sv, {}, 0, 0, false}, ""},
        {"no file", {1, "f"sv, {}, 9, 0, false}, "f"},
        {"file name too long", {1, "f"sv, StringView{long_file.data(), long_file.size()}, 9, 0, false}, "f"},
    };
    for (auto const& [name, frame, expected] : cases) {
        FrameRecord record{};
        Text::build_frame_text(record, frame);
        EXPECT_EQ(std::string(record.text, record.text_length), expected) << name;
    }
}

TEST(CrashReportData, TrappedSystemCallReportCarriesItsDescription)
{
    TemporaryDirectory directory;
    auto const report_path = directory.file("report");
    // The body only calls the writer, so the SIGSYS checked below comes from that call and not
    // from a real refused system call.
    auto const outcome = crash_in_child(report_path, [] {
        CrashReportData::write_report_for_message(nullptr, nullptr, "refused system call\tioctl");
    });
    EXPECT_EQ(outcome.signal, SIGSYS);

    auto const report = decode_report(report_path);
    ASSERT_EQ(report.dump.exit_status, 0) << report.dump.standard_error;
    EXPECT_EQ(report.fields.at("signal"), "31");
    EXPECT_EQ(report.fields.at("code"), "0");
    EXPECT_EQ(report.fields.at("message_kind"), "4");
    // The tab in the description is a control byte and comes out as "?", as in the hook messages.
    EXPECT_EQ(report.fields.at("message"), "refused system call?ioctl");
    // Messages written this way carry no frames here, so the description is all there is to go on.
    EXPECT_EQ(report.fields.at("frame_count"), "0");
}

TEST(CrashReportData, SecondFatalSignalWhileWritingEndsTheProcessAtOnce)
{
    TemporaryDirectory directory;
    auto const report_path = directory.file("report");
    auto const outcome = crash_in_child(report_path, [] {
        // Reading this text faults inside the report writer.
        CrashReportData::write_report_for_message(nullptr, nullptr, reinterpret_cast<char const*>(16));
    });
    // Signal 0 together with an exit status shows that the process left by exiting, not by being
    // killed. The status follows the shell's convention: 128 + 11 = 139 for SIGSEGV.
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exit_status, 128 + SIGSEGV);
}

namespace {

// Stands in for the panic runtime's own answer to whether the thread is panicking.
bool always_panicking() { return true; }

NEVER_INLINE void record_panic()
{
    ak_record_panic("it broke", 8, "/src/thing.rs", 13, 4, 2, always_panicking);
}

}

TEST(CrashReportData, SecondHalfPanicsAreReportedWithTheirTextAndFrames)
{
    // Both routes record the same panic first and differ in what is called after it, so the
    // reports are held to the same expectations.
    struct Case {
        char const* name;
        void (*reach_abort)();
    };
    Case const cases[] = {
        {"panic reaching a flat entry point", [] {
             record_panic();
             ak_report_panic_abort();
         }},
        // The panic hook captured frames, and then the panicking thread
        // aborts without a message of its own.
        {"abort while panicking", [] {
             record_panic();
             ak_print_panic_backtrace();
         }},
    };
    for (auto const& [name, reach_abort] : cases) {
        TemporaryDirectory directory;
        auto const report_path = directory.file("report");
        auto const outcome = crash_in_child(report_path, [&reach_abort = reach_abort] {
            reach_abort();
            // Ends the child by SIGABRT when reach_abort returns, so a route that does not abort
            // by itself still reaches the signal handler.
            abort();
        });
        EXPECT_EQ(outcome.signal, SIGABRT) << name;

        auto const report = decode_report(report_path);
        ASSERT_EQ(report.dump.exit_status, 0) << name << report.dump.standard_error;
        EXPECT_EQ(report.fields.at("signal"), "6") << name;
        EXPECT_EQ(report.fields.at("message_kind"), "3") << name;
        EXPECT_EQ(report.fields.at("message"), "it broke at thing.rs:4:2") << name;
        // The hook's symbolized frames are kept instead of a fresh capture.
        ASSERT_FALSE(report.frames.empty()) << name;
        // A symbolized path to this test file shows that the frames kept their text.
        EXPECT_NE(report.dump.standard_output.find(" at Tests/LibCore/TestCrashReportData.cpp:"), std::string::npos)
            << name << report.dump.standard_output;
    }
}

// A pipe cannot seek, so install reports ESPIPE for it. A descriptor that is not open already
// fails at the fcntl call.
TEST(CrashReportData, InstallRefusesDescriptorsThatCannotTakeReports)
{
    auto const pipe_fds = MUST(Core::System::pipe2(O_CLOEXEC));
    struct Case {
        char const* name;
        int fd;
        char const* expected;
    };
    // Descriptor 1000 is taken to be unused in the test process.
    Case const cases[] = {
        {"pipe", pipe_fds[1], "Illegal seek (errno=29)"},
        {"closed descriptor", 1000, "fcntl: Bad file descriptor (errno=9)"},
    };
    for (auto const& [name, fd, expected] : cases) {
        // Installs in a child so that a handler is never set up in the test program itself, and
        // hands the result back as printed text.
        auto const outcome = TestSupport::run_in_child([fd = fd] {
            auto result = CrashReportData::install(fd);
            std::printf("%s\n", result.is_error() ? error_text(result).c_str() : "installed");
        });
        EXPECT_EQ(outcome.standard_output, std::string(expected) + "\n") << name;
    }
}

// Each case but the short file starts from a zeroed header with the right magic and breaks one
// thing, so the error names the check that is meant to fail. The limits are probed one step above:
// 2049 bytes of text, 33 of build id, 129 frames.
TEST(CrashReportData, DumpToolRefusesMalformedReports)
{
    auto valid_header = [] {
        Header header{};
        header.magic = MAGIC;
        return header;
    };
    auto bytes_of_header = [](Header const& header) {
        // Copies the struct byte for byte, so the file has the in-memory layout of the shared
        // Header type.
        return std::string(reinterpret_cast<char const*>(&header), sizeof(header));
    };
    struct Case {
        char const* name;
        std::string contents;
        char const* expected_error;
    };
    std::vector<Case> cases;
    cases.push_back({"short file", "TCWT", "file shorter than a report header"});
    {
        auto header = valid_header();
        header.magic = 0x12345678;
        cases.push_back({"wrong magic", bytes_of_header(header), "not a crash report"});
    }
    {
        auto header = valid_header();
        header.message.text_length = 2049;
        cases.push_back({"long message", bytes_of_header(header), "text length above 2048"});
    }
    {
        auto header = valid_header();
        header.message.text_length = 1;
        // A newline in a text would start a new line in the tool's output, where decode_report
        // would read it as another field.
        header.message.text[0] = '\n';
        cases.push_back({"control byte", bytes_of_header(header), "byte outside printable ASCII in a text"});
    }
    {
        auto header = valid_header();
        header.build_id_length = 33;
        cases.push_back({"long build id", bytes_of_header(header), "build id longer than 32 bytes"});
    }
    {
        auto header = valid_header();
        header.frame_count = 129;
        cases.push_back({"too many frames", bytes_of_header(header), "frame count above 128"});
    }
    {
        auto header = valid_header();
        header.frame_count = 2;
        // The header announces two frame records and the file holds one.
        cases.push_back({"missing frame", bytes_of_header(header) + std::string(sizeof(FrameRecord), '\0'),
            "file ends before its last frame record"});
    }
    {
        auto header = valid_header();
        header.frame_count = 1;
        FrameRecord frame{};
        // Frame texts are held to the same limit as messages, so a valid header is not enough to
        // pass.
        frame.text_length = 5000;
        cases.push_back({"long frame text", bytes_of_header(header) + std::string(reinterpret_cast<char const*>(&frame), sizeof(frame)),
            "text length above 2048"});
    }
    for (auto const& [name, contents, expected_error] : cases) {
        TemporaryDirectory directory;
        directory.write("report", contents);
        auto const dump = run_program({CRASH_REPORT_DUMP, directory.file("report")});
        EXPECT_EQ(dump.exit_status, 1) << name;
        // The error is the whole of standard error, including the tool's name in front.
        EXPECT_EQ(dump.standard_error, std::string("CrashReportDump: ") + expected_error + "\n") << name;
    }
}
