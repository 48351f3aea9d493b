/*
 * Checks what a failed assertion prints, which hooks it calls and how it ends, and how symbols are
 * demangled. A failing assertion kills its process, so those tests run it in a child and compare
 * the child's signal and error text afterwards. Crash hooks and environment settings are made
 * inside the child and do not reach other tests, whereas the demangler is registered in the test
 * process itself and has to be taken out again.
 */
#include <AK/Assertions.h>
#include <AK/Backtrace.h>
#include <AK/CrashHooks.h>
#include <ChildProcess.h>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using TestSupport::ErrorStream;
using TestSupport::run_in_child;

// Kept out of line so that it has a frame of its own, which the backtrace tests find by name.
NEVER_INLINE static void function_with_a_broken_invariant(int value)
{
    VERIFY(value == 42);
}

TEST(Verify, FailureReportsTheConditionThenABacktraceThenTraps)
{
    auto outcome = run_in_child([] { function_with_a_broken_invariant(1); });
    EXPECT_EQ(outcome.signal, SIGILL);
    std::string const& text = outcome.standard_error;
    // A backward search from position 0 can match only at the start, so this tests a prefix; the
    // line number after the colon is left unchecked.
    EXPECT_EQ(text.rfind("VERIFICATION FAILED: value == 42 at Tests/AK/TestAssertions.cpp:", 0), 0u) << text;
    auto trace = text.find("Stack trace");
    ASSERT_NE(trace, std::string::npos) << text;
    // The failing function is the first frame shown.
    auto first_frame = text.find("#0", trace);
    ASSERT_NE(first_frame, std::string::npos);
    // Cuts out the one line from #0 to its newline, so the name further down the trace would not
    // count.
    EXPECT_NE(text.substr(first_frame, text.find('\n', first_frame) - first_frame).find("function_with_a_broken_invariant"), std::string::npos) << text;
}

TEST(Verify, OnATerminalTheHeadlineIsColoured)
{
    auto outcome = run_in_child([] { VERIFY_NOT_REACHED(); }, ErrorStream::Terminal);
    EXPECT_EQ(outcome.signal, SIGILL);
    // The colour is reset before the colon, so it covers the two headline words alone.
    EXPECT_EQ(outcome.standard_error.rfind("\033[31;1mVERIFICATION FAILED\033[0m: false at Tests/AK/TestAssertions.cpp:", 0), 0u) << outcome.standard_error;
}

TEST(Verify, ReasonHookSeesTheAssertionTextBeforeAnythingIsPrinted)
{
    auto outcome = run_in_child([] {
        AK::set_crash_reason_hook([](u32 kind, char const* text) {
            // Anything printed already would show up before this line.
            std::string line = "hook " + std::to_string(kind) + " [" + text + "]\n";
            (void)write(STDERR_FILENO, line.data(), line.size());
        });
        TODO();
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    // The hook's line must open the output, and its text lacks the headline words that the printed
    // report adds.
    EXPECT_EQ(outcome.standard_error.rfind("hook 0 [TODO at Tests/AK/TestAssertions.cpp:", 0), 0u) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: TODO at Tests/AK/TestAssertions.cpp:"), std::string::npos);
}

TEST(Verify, FrameHookReceivesTheFailingFrames)
{
    auto outcome = run_in_child([] {
        AK::set_crash_frame_hook([](AK::BacktraceFrameRecord const* frames, u64 count) {
            std::string line = "frames " + std::to_string(count) + "\n";
            for (u64 i = 0; i < count; ++i) {
                // The symbol is a view without a terminating NUL, so its length has to be passed.
                line += std::string(frames[i].symbol.characters_without_null_termination(), frames[i].symbol.length());
                line += frames[i].is_inline ? " inline\n" : "\n";
            }
            (void)write(STDERR_FILENO, line.data(), line.size());
        });
        function_with_a_broken_invariant(0);
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    auto frames = outcome.standard_error.find("frames ");
    ASSERT_NE(frames, std::string::npos) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("function_with_a_broken_invariant", frames), std::string::npos) << outcome.standard_error;
}

TEST(Verify, SnippetsFollowTheEnvironmentSwitch)
{
    for (auto [setting, expect_snippet] : { std::pair { "1", true }, std::pair { "", false } }) {
        auto outcome = run_in_child([setting = setting] {
            setenv("TARNWICK_BACKTRACE_SNIPPETS", setting, 1);
            function_with_a_broken_invariant(2);
        });
        EXPECT_EQ(outcome.signal, SIGILL);
        // The headline quotes the bare condition, so this text with VERIFY around it shows that
        // the source line was printed.
        bool has_snippet = outcome.standard_error.find("VERIFY(value == 42);") != std::string::npos;
        EXPECT_EQ(has_snippet, expect_snippet) << "setting '" << setting << "'\n" << outcome.standard_error;
    }
}

TEST(Demangle, PlatformSymbolsUseThePlatformDemangler)
{
    EXPECT_EQ(AK::demangle("_ZN2AK5ErrorD2Ev"sv), "AK::Error::~Error()"sv);
    // This call does not turn to the platform demangler, so the name that demangle resolves above
    // gives nothing here.
    EXPECT_FALSE(AK::try_demangle_symbol("_ZN2AK5ErrorD2Ev"sv).has_value());
    EXPECT_EQ(AK::demangle("not a symbol"sv), "not a symbol"sv);
}

TEST(Demangle, SecondHalfSymbolsGoThroughTheRegisteredDemangler)
{
    ak_set_symbol_demangler([](char const* symbol, size_t length, AK::DemangleAppend append, void* context) {
        std::string name(symbol, length);
        if (name != "_RNvC5crate4main")
            return false;
        // The answer is written in two pieces, which must come out joined.
        append(context, "crate::", 7);
        append(context, "main", 4);
        return true;
    });
    // The callback compares the whole name, so the suffix must be split off before the call and
    // put back after the result.
    EXPECT_EQ(AK::try_demangle_symbol("_RNvC5crate4main (extra)"sv), ByteString { "crate::main (extra)" });
    EXPECT_EQ(AK::demangle("_RNvC5crate4main"sv), "crate::main"sv);
    EXPECT_FALSE(AK::try_demangle_symbol("_RNotKnown"sv).has_value());
    EXPECT_FALSE(AK::try_demangle_symbol(""sv).has_value());
    // The registration outlives this test, so it is removed before others run.
    ak_set_symbol_demangler(nullptr);
}

TEST(Demangle, AddressesResolveToTheirDynamicSymbol)
{
    auto const start = reinterpret_cast<FlatPtr>(dlsym(RTLD_DEFAULT, "_ZSt9terminatev"));
    ASSERT_NE(start, 0u);
    // Two bytes past the start is still inside the function, so the lookup must give its name with
    // offset 2.
    auto symbol = AK::symbol_for_address(start + 2);
    ASSERT_TRUE(symbol.has_value());
    EXPECT_EQ(symbol->symbol, "std::terminate()"sv);
    EXPECT_EQ(symbol->offset, 2u);
    EXPECT_FALSE(AK::symbol_for_address(0).has_value());
}
