/*
 * Checks the chain of panic hooks that the libraries install, the single backtrace per panic, the
 * guard at entry points and the symbol demanglers. Panics are raised in a child process, so that
 * an abort or a replaced hook does not reach the test program, and the tests search what the child
 * wrote. The innermost hook, probe_hook(), turns the length of the chain into a "links=N" line,
 * which most of these searches rely on.
 */
#include <AK/Backtrace.h>
#include <AK/CrashHooks.h>
#include <AK/PanicFFI.h>
#include <AK/SecondHalf/PanicHooks.h>
#include <ChildProcess.h>
#include <LibTextCodec/FFI/PanicHooks.h>
#include <LibURL/FFI/PanicHooks.h>
#include <LibUnicode/FFI/PanicHooks.h>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

// The innermost hook, installed before every library chains its own link in
// front of it: it reports how many links recorded the panic on the way in.
void probe_hook(ak::PanicInfo const& info)
{
    // The message goes out as pointer and length, here and in the "%.*s" below, because a string
    // view need not end in a null byte; printf takes that length as an int.
    ak_record_panic(info.message.data(), info.message.size(), info.file.data(), info.file.size(), info.line, info.column, [] { return ak::panicking(); });
    auto const links = ak_end_panic();
    std::fprintf(stderr, "links=%u message=%.*s\n", links, static_cast<int>(info.message.size()), info.message.data());
}

// Constructors with a lower priority number run first and those without one run last; numbers up
// to 100 are reserved for the implementation. If a library chained its link before this ran, the
// probe would no longer be innermost.
[[gnu::constructor(102)]] void install_probe_hook() { ak::set_panic_hook(probe_hook); }

// Counts overlapping matches too, since each search starts one character after the last hit: "aa"
// is found twice in "aaa". An empty piece matches at every position and at the end, so it gives
// the length plus one.
std::size_t count(std::string_view text, std::string_view piece)
{
    std::size_t found = 0;
    for (auto position = text.find(piece); position != std::string_view::npos; position = text.find(piece, position + 1))
        ++found;
    return found;
}

// Each captured backtrace goes to the crash report's frame hook.
void panic_and_recover()
{
    AK::set_crash_frame_hook([](AK::BacktraceFrameRecord const*, std::uint64_t) { std::fprintf(stderr, "backtrace\n"); });
    try {
        // The hooks run before the exception is caught below, so the child carries on and can exit
        // with 0 or panic again.
        ak::panic("boom");
    } catch (ak::Panic const&) {
    }
}

}

TEST(PanicHooks, OnePanicPassesEveryLibraryAndPrintsOneBacktrace)
{
    auto const outcome = TestSupport::run_in_child(panic_and_recover);
    EXPECT_EQ(outcome.exit_status, 0);
    // The base library's own second half, Unicode, text encodings and URL.
    EXPECT_EQ(count(outcome.standard_error, "links=4 message=boom\n"), 1u) << outcome.standard_error;
    EXPECT_EQ(count(outcome.standard_error, "backtrace\n"), 1u) << outcome.standard_error;
}

TEST(PanicHooks, ASecondInstallIsANoOp)
{
    auto const outcome = TestSupport::run_in_child([] {
        // The libraries have installed their links by now, as the four links of a plain panic
        // show, so these calls must leave the count at 4.
        unicode_install_panic_hook();
        textcodec_install_panic_hook();
        url_install_panic_hook();
        ak::install_first_half_panic_reporting();
        panic_and_recover();
        // A library installed for the first time adds its one link.
        ak::install_panic_hook<struct TestLibrary>();
        // The type argument identifies the library. Both calls name the same local type, so the
        // pair adds one link and the next panic reports 5.
        ak::install_panic_hook<struct TestLibrary>();
        panic_and_recover();
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_NE(outcome.standard_error.find("links=4 message=boom\n"), std::string::npos) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("links=5 message=boom\n"), std::string::npos) << outcome.standard_error;
    EXPECT_EQ(count(outcome.standard_error, "backtrace\n"), 2u) << outcome.standard_error;
}

TEST(PanicHooks, AnotherExceptionAtAnEntryPointIsANonStringPayload)
{
    auto const outcome = TestSupport::run_in_child([] {
        AK::set_crash_reason_hook([](std::uint32_t kind, char const* text) {
            std::fprintf(stdout, "reason %u: %s\n", kind, text);
            // abort() need not flush stdio buffers, so without this the line could be lost when
            // stdout is not a terminal.
            std::fflush(stdout);
        });
        ak::guard_entry_point([] { throw 42; });
    });
    EXPECT_EQ(outcome.signal, SIGABRT);
    // The text stops before the line number, so that edits to this file do not break the test.
    EXPECT_NE(outcome.standard_output.find("reason 2: non-string panic payload at Tests/LibUnicode/TestPanicHooks.cpp:"), std::string::npos) << outcome.standard_output;
    EXPECT_NE(outcome.standard_error.find("links=4 message=non-string panic payload\n"), std::string::npos) << outcome.standard_error;
}

TEST(PanicHooks, Demanglers)
{
    using Demangler = bool (*)(char const*, std::size_t, AkDemangleAppend, void*);
    Demangler const demanglers[] = {unicode_demangle_symbol, textcodec_demangle_symbol, url_demangle_symbol};
    struct Case {
        std::string_view symbol;
        // Null means that the symbol is refused: the demangler returns false and must not have
        // written anything.
        char const* demangled;
    };
    Case const cases[] = {
        {"_ZN2ak5panicESt17basic_string_viewIcSt11char_traitsIcEEPKcjj", "ak::panic(std::basic_string_view<char, std::char_traits<char> >, char const*, unsigned int, unsigned int)"},
        {"_ZN7unicode16property_matchesEj", "unicode::property_matches(unsigned int)"},
        {"hello", nullptr},
        {"Rhello", nullptr},
        // A type encoding is no symbol.
        {"i", nullptr},
        {"_Z", nullptr},
        {"_ZN2ak\xff", nullptr},
        {"\xc3(", nullptr},
        {"", nullptr},
    };
    // Appends, so a demangler may hand over its text in pieces. The lambda captures nothing, as it
    // must to become a plain function pointer; the string travels through the context.
    auto const sink = [](void* context, char const* text, std::size_t length) { static_cast<std::string*>(context)->append(text, length); };
    for (auto demangler : demanglers) {
        for (auto const& c : cases) {
            std::string written;
            EXPECT_EQ(demangler(c.symbol.data(), c.symbol.size(), sink, &written), c.demangled != nullptr) << c.symbol;
            EXPECT_EQ(written, c.demangled ? c.demangled : "") << c.symbol;
        }
        std::string written;
        // A null pointer with length 0 is just an empty symbol and is refused quietly; with a
        // length it panics, as the next test shows.
        EXPECT_FALSE(demangler(nullptr, 0, sink, &written));
        EXPECT_EQ(written, "");
    }

    // One demangler is registered at a time and the last call wins. This runs in the test process
    // itself, so the URL one stays registered afterwards.
    unicode_register_symbol_demangler();
    EXPECT_EQ(AK::symbol_demangler(), &unicode_demangle_symbol);
    url_register_symbol_demangler();
    EXPECT_EQ(AK::symbol_demangler(), &url_demangle_symbol);
}

TEST(PanicHooks, ADemanglerRefusesANullSymbolWithALength)
{
    auto const outcome = TestSupport::run_in_child([] {
        (void)unicode_demangle_symbol(
            nullptr, 3, [](void*, char const*, std::size_t) {}, nullptr);
    });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.standard_error.find("links=4 message=a non-empty slice from a null pointer\n"), std::string::npos) << outcome.standard_error;
}
