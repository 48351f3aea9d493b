/*
 * Follows a panic from where it is raised to the end of the process, and checks what each stage
 * prints. Code that panics runs inside guard_entry_point, which aborts the process, so those tests
 * use a child and look at its signal and its two output streams. The remaining tests need no panic
 * and run in place.
 */
#include <AK/Backtrace.h>
#include <AK/CrashHooks.h>
#include <AK/PanicFFI.h>
#include <AK/SecondHalf/Panic.h>
#include <ChildProcess.h>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

TEST(SecondHalfPanic, APanicReachingAnEntryPointIsReportedThenAborts)
{
    auto outcome = TestSupport::run_in_child([] {
        AK::set_crash_reason_hook([](std::uint32_t kind, char const* text) {
            std::fprintf(stdout, "reason %u: %s\n", kind, text);
            // An abort does not flush stdio buffers, so without this the line would be lost before
            // the parent could read it.
            std::fflush(stdout);
        });
        ak::guard_entry_point([] {
            ak::panic("boom");
        });
    });
    EXPECT_EQ(outcome.signal, SIGABRT);
    // The first half records the panic with its place, then the runtime
    // prints it, then the entry point reports it.
    EXPECT_NE(outcome.standard_output.find("reason 2: boom at Tests/AK/TestSecondHalfPanic.cpp:"), std::string::npos) << outcome.standard_output;
    EXPECT_NE(outcome.standard_error.find("panicked at Tests/AK/TestSecondHalfPanic.cpp:"), std::string::npos) << outcome.standard_error;
    // The message stands on a line of its own, after the line with the location.
    EXPECT_NE(outcome.standard_error.find("\nboom\n"), std::string::npos);
}

TEST(SecondHalfPanic, TheRecordedTextIsVisibleWhilePanicking)
{
    auto outcome = TestSupport::run_in_child([] {
        // Static storage lets the hook below stay a lambda without captures and still reach the
        // earlier hook.
        static ak::PanicHook s_chained;
        s_chained = ak::take_panic_hook();
        ak::set_panic_hook([](ak::PanicInfo const& info) {
            // The earlier hook runs first, so the new one adds to the normal handling instead of
            // replacing it. The recorded text is read only after that.
            s_chained(info);
            std::fprintf(stdout, "panicking=%d message=%s\n", ak::panicking(), ak_current_panic_message() ? ak_current_panic_message() : "<none>");
            std::fflush(stdout);
        });
        ak::guard_entry_point([] { ak::panic("inner"); });
    });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.standard_output.find("panicking=1 message=inner at Tests/AK/TestSecondHalfPanic.cpp:"), std::string::npos) << outcome.standard_output;
}

TEST(SecondHalfPanic, WithoutAPanicTheGuardPassesTheResultThrough)
{
    EXPECT_EQ(ak::guard_entry_point([] { return 42; }), 42);
    EXPECT_FALSE(ak::panicking());
}

TEST(SecondHalfPanic, TheDemanglerIsRegistered)
{
    // Called here so that the result does not depend on which tests ran before.
    ak::install_first_half_panic_reporting();
    ASSERT_NE(AK::symbol_demangler(), nullptr);
    // Names the second half does not recognise fall back to the platform.
    EXPECT_EQ(AK::demangle("_ZN2ak5panicEv"sv), "ak::panic()"sv);
    // Text that nobody can demangle comes back unchanged instead of empty.
    EXPECT_EQ(AK::demangle("Rnot-a-symbol"sv), "Rnot-a-symbol"sv);
}
