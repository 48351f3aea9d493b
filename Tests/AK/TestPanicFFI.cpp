// Calls the panic entry points as the libraries' second half does: through
// their C declarations, with text as pointer and length.
#include <AK/CrashHooks.h>
#include <AK/PanicFFI.h>
#include <ChildProcess.h>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

using TestSupport::run_in_child;

// Every query passed in these tests reads this flag, so a test can make the thread appear to stop
// panicking without any real unwinding.
static bool s_panicking = true;
static bool panicking_query() { return s_panicking; }

// The text is copied into a std::string before the panic is ended, and the loop then closes
// whatever is still open. Each call therefore starts from depth zero, and one check cannot leak a
// nested panic into the next.
static std::string record(std::string const& message, std::string const& file, uint32_t line = 7, uint32_t column = 3)
{
    ak_record_panic(message.data(), message.size(), file.data(), file.size(), line, column, panicking_query);
    char const* text = ak_current_panic_message();
    std::string result = text ? text : "<none>";
    // The return value is the number of panics still open, so zero means the record is closed.
    while (ak_end_panic() != 0) { }
    return result;
}

TEST(PanicRecord, TextIsMessageAndLocation)
{
    EXPECT_EQ(record("boom", "src/lib.rs"), "boom at src/lib.rs:7:3");
    EXPECT_EQ(record("boom", ""), "boom");
    // Both strings hold a NUL byte and are passed with explicit lengths. Each NUL comes out as
    // '?', since a raw one would end the C string early: the three bytes a, NUL, b give "a?b".
    EXPECT_EQ(record(std::string("a\0b", 3), std::string("f\0", 2)), "a?b at f?:7:3");
}

TEST(PanicRecord, LongMessagesAndFileNamesAreBounded)
{
    std::string long_message(5000, 'm');
    EXPECT_EQ(record(long_message, "f.rs", 1, 2), std::string(4096, 'm') + " [truncated] at f.rs:1:2");

    // A file name that is too long is replaced as a whole, not cut like the message, so no
    // misleading partial path appears.
    EXPECT_EQ(record("short", std::string(5000, 'f')), "short at [location unavailable]");

    // The whole text stops at 8192 bytes, even in the middle of the location.
    std::string text = record(long_message, std::string(4096, 'f'), 123, 456);
    EXPECT_EQ(text.size(), 8192u);
    // The message takes 4096 bytes, " [truncated]" 12 and " at " 4, which is 4112. That leaves
    // 4080 bytes for a 4096-byte name, so the line and column are lost.
    EXPECT_EQ(text.substr(0, 4096 + 12 + 4), std::string(4096, 'm') + " [truncated] at ");
}

TEST(PanicRecord, MessageNeedsTheQueryToStillAnswerTrue)
{
    ak_record_panic("x", 1, "", 0, 0, 0, panicking_query);
    // A false answer hides the message but does not erase it: the same text is back once the query
    // answers true.
    s_panicking = false;
    EXPECT_EQ(ak_current_panic_message(), nullptr);
    s_panicking = true;
    EXPECT_STREQ(ak_current_panic_message(), "x");
    EXPECT_EQ(ak_end_panic(), 0u);
    // Ending with nothing open stays at zero instead of wrapping round.
    EXPECT_EQ(ak_end_panic(), 0u);
}

TEST(PanicRecord, NestedPanicCapturesItsBacktraceOnce)
{
    static int s_captures;
    // A lambda without captures is needed for the hook, hence the static counter. The reset keeps
    // the test right when it is repeated in one process.
    s_captures = 0;
    AK::set_crash_frame_hook([](AK::BacktraceFrameRecord const*, u64) { ++s_captures; });

    ak_record_panic("outer", 5, "", 0, 0, 0, panicking_query);
    ak_print_panic_backtrace();
    ak_record_panic("inner", 5, "", 0, 0, 0, panicking_query);
    ak_print_panic_backtrace();
    EXPECT_EQ(s_captures, 1);
    EXPECT_EQ(ak_end_panic(), 1u);
    EXPECT_EQ(ak_end_panic(), 0u);

    ak_record_panic("again", 5, "", 0, 0, 0, panicking_query);
    ak_print_panic_backtrace();
    // The count reached zero above, so this panic is a new outermost one and captures again.
    EXPECT_EQ(s_captures, 2);
    EXPECT_EQ(ak_end_panic(), 0u);
    // The hook outlives the test unless it is cleared, and would go on counting for later ones.
    AK::set_crash_frame_hook(nullptr);
}

TEST(PanicRecord, CapturingForThePanicPrintsNothing)
{
    auto outcome = run_in_child([] {
        ak_record_panic("quiet", 5, "", 0, 0, 0, panicking_query);
        ak_print_panic_backtrace();
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_error, "");
}

TEST(PanicRecord, AbortReportHandsTheTextToTheReasonHookAndPrintsABacktrace)
{
    auto outcome = run_in_child([] {
        AK::set_crash_reason_hook([](u32 kind, char const* text) {
            std::string line = "reason " + std::to_string(kind) + " " + text + "\n";
            (void)write(STDERR_FILENO, line.data(), line.size());
        });
        // A new thread has recorded nothing: nothing happens.
        std::thread(ak_report_panic_abort).join();
        std::thread([] {
            ak_record_panic("bad", 3, "lib.rs", 6, 1, 1, panicking_query);
            ak_report_panic_abort();
        }).join();
    });
    EXPECT_EQ(outcome.exit_status, 0);
    // With position 0, rfind can match only at the very start, so the reason line has to come
    // before the stack trace.
    EXPECT_EQ(outcome.standard_error.rfind("reason 2 bad at lib.rs:1:1\n", 0), 0u) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("Stack trace"), std::string::npos);
}

TEST(PanicRecord, NullMessageIsABrokenInvariant)
{
    // The length is zero, yet the null pointer still stops the process. Empty text has to be
    // passed as "", as the file name is here.
    auto outcome = run_in_child([] { ak_record_panic(nullptr, 0, "", 0, 0, 0, panicking_query); });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: characters != nullptr at AK/StringView.h:"), std::string::npos) << outcome.standard_error;
}
