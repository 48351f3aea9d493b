/*
 * Checks how the libraries' panic hooks chain together and how their symbol demanglers answer. A
 * probe hook installed early sits innermost, prints how many links recorded the panic and then
 * calls the hook that was there before it. Tests that panic or install hooks do so in a child
 * process and judge it by its output and its exit status or signal, so the hooks and aborts do not
 * reach the test program. The demangler table runs in the test program itself.
 */
#include <AK/Backtrace.h>
#include <AK/CrashHooks.h>
#include <AK/PanicFFI.h>
#include <AK/SecondHalf/Panic.h>
#include <ChildProcess.h>
#include <Services/LibraryHooks.h>
#include <VavIvizu/FFI/Regex.h>
#include <ZazUri/FFI/Hooks.h>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

ak::PanicHook s_printing_hook;

// The innermost hook, under every library's link: it reports how many links
// recorded the panic on the way in, then lets the default hook print it.
void probe_hook(ak::PanicInfo const& info)
{
    // The panic is recorded and ended here so that the link count can be read. It is printed
    // before the earlier hook is called, which is why "links=" comes ahead of "panicked at" in the
    // expected output.
    ak_record_panic(info.message.data(), info.message.size(), info.file.data(), info.file.size(), info.line, info.column, [] { return ak::panicking(); });
    auto const links = ak_end_panic();
    std::fprintf(stderr, "links=%u\n", links);
    s_printing_hook(info);
}

// Before the libraries that install themselves from their own static
// initialisers.
[[gnu::constructor(102)]] void install_probe_hook()
{
    // The earlier hook has to be taken before the probe is set. The other way round the probe
    // would get itself back and call itself without end.
    s_printing_hook = ak::take_panic_hook();
    ak::set_panic_hook(probe_hook);
}

std::size_t count(std::string_view text, std::string_view piece)
{
    // The search resumes one character after each hit, so overlapping hits count: "aa" is found
    // twice in "aaa". The pieces searched for here end in a newline and cannot overlap themselves.
    std::size_t found = 0;
    for (auto position = text.find(piece); position != std::string_view::npos; position = text.find(piece, position + 1))
        ++found;
    return found;
}

void panic_and_recover(unsigned line)
{
    // Prints one fixed line in place of real frames, so the number of backtraces can be counted in
    // the output.
    AK::set_crash_frame_hook([](AK::BacktraceFrameRecord const*, std::uint64_t) { std::fprintf(stderr, "backtrace\n"); });
    // Catching the panic lets the child go on to a second panic or to a normal exit with status 0.
    // The line number passed in shows up in the printed place.
    try {
        ak::panic("boom", "Libraries/VavIvizu/parser/parser.cpp", line, 7);
    } catch (ak::Panic const&) {
    }
}

using Demangler = bool (*)(char const*, std::size_t, AkDemangleAppend, void*);

// The context must point to a std::string, and text is appended, so a string used twice keeps what
// it had.
void append_to_string(void* context, char const* text, std::size_t length) { static_cast<std::string*>(context)->append(text, length); }

}

TEST(PanicHooks, APanicPassesBothLibrariesAndPrintsOnce)
{
    auto const outcome = TestSupport::run_in_child([] {
        gfx_install_panic_hook();
        regex_install_panic_hook();
        panic_and_recover(12);
    });
    EXPECT_EQ(outcome.exit_status, 0);
    // The libraries that install themselves (the base library's own second
    // half, Unicode, text encodings, URL), the 2D library and the
    // regular-expression engine.
    EXPECT_EQ(count(outcome.standard_error, "links=6\n"), 1u) << outcome.standard_error;
    // Six links see the panic, yet only one of them may print the backtrace.
    EXPECT_EQ(count(outcome.standard_error, "backtrace\n"), 1u) << outcome.standard_error;
    // The earlier hook ran last and printed the message and its place.
    EXPECT_NE(outcome.standard_error.find("backtrace\nlinks=6\npanicked at Libraries/VavIvizu/parser/parser.cpp:12:7:\nboom\n"), std::string::npos)
        << outcome.standard_error;
}

TEST(PanicHooks, ASecondInstallIsANoOp)
{
    auto const outcome = TestSupport::run_in_child([] {
        regex_install_panic_hook();
        regex_install_panic_hook();
        gfx_install_panic_hook();
        gfx_install_panic_hook();
        // The first panic follows doubled installs, the second follows installs made after a
        // panic. Both must report six links: an install that chained again would raise the number,
        // and so would a count carried over from the first panic.
        panic_and_recover(1);
        regex_install_panic_hook();
        gfx_install_panic_hook();
        panic_and_recover(2);
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(count(outcome.standard_error, "links=6\n"), 2u) << outcome.standard_error;
    EXPECT_EQ(count(outcome.standard_error, "backtrace\n"), 2u) << outcome.standard_error;
}

TEST(PanicHooks, APanicAtAFlatEntryIsReportedAndAborts)
{
    auto const outcome = TestSupport::run_in_child([] {
        regex_install_panic_hook();
        AK::set_crash_reason_hook([](std::uint32_t, char const* text) {
            std::fprintf(stdout, "reason: %s\n", text);
            // The process is about to abort, and abort need not flush stdio buffers, so the line
            // could be lost without this.
            std::fflush(stdout);
        });
        ak::guard_entry_point([] { ak::panic("boom", "Libraries/VavIvizu/ffi.cpp", 3, 4); });
    });
    // The panic does not leave the guarded entry as an exception; the child dies by the abort
    // signal after the reason has been reported.
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.standard_output.find("reason: boom at Libraries/VavIvizu/ffi.cpp:3:4\n"), std::string::npos) << outcome.standard_output;
}

TEST(PanicHooks, TheProgramsChainEveryLibraryOnce)
{
    auto const outcome = TestSupport::run_in_child([] {
        install_library_hooks();
        install_library_hooks();
        panic_and_recover(1);
        // Both demanglers can be registered but only one is in force, so the addresses are
        // compared to see which one is left.
        std::fprintf(stderr, "regex demangler in force: %d\n", AK::symbol_demangler() == &regex_demangle_symbol);
    });
    EXPECT_EQ(outcome.exit_status, 0);
    // The base library, the 2D library, Unicode, text encodings, URL and the
    // regular-expression engine.
    EXPECT_EQ(count(outcome.standard_error, "links=6\n"), 1u) << outcome.standard_error;
    EXPECT_EQ(count(outcome.standard_error, "backtrace\n"), 1u) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("regex demangler in force: 1\n"), std::string::npos) << outcome.standard_error;
}

TEST(PanicHooks, Demanglers)
{
    // A null demangled text means that the demangler must return false and append nothing.
    struct Case {
        std::string_view symbol;
        char const* demangled;
    };
    // Besides one real mangled name there are plain names, a bare prefix, bytes that are not valid
    // UTF-8 and an empty name. All of these are refused without a panic.
    Case const cases[] = {
        {"_ZN5regex6parser10parse_utf8ESt17basic_string_viewIcSt11char_traitsIcEENS_5FlagsE",
            "regex::parser::parse_utf8(std::basic_string_view<char, std::char_traits<char> >, regex::Flags)"},
        {"main", nullptr},
        {"Rmain", nullptr},
        {"_Z", nullptr},
        {"_ZN5regex\xff", nullptr},
        {"\xe2\x82", nullptr},
        {"", nullptr},
    };
    for (Demangler demangler : {regex_demangle_symbol, gfx_demangle_symbol}) {
        for (auto const& c : cases) {
            std::string written;
            EXPECT_EQ(demangler(c.symbol.data(), c.symbol.size(), append_to_string, &written), c.demangled != nullptr) << c.symbol;
            EXPECT_EQ(written, c.demangled ? c.demangled : "") << c.symbol;
        }
        std::string written;
        // A null pointer with length 0 counts as an empty name and is simply refused; the last
        // test covers null with a length.
        EXPECT_FALSE(demangler(nullptr, 0, append_to_string, &written));
        EXPECT_EQ(written, "");
    }

    // Registering replaces the demangler in force, so the last call wins whichever library makes
    // it.
    gfx_register_symbol_demangler();
    EXPECT_EQ(AK::symbol_demangler(), &gfx_demangle_symbol);
    regex_register_symbol_demangler();
    EXPECT_EQ(AK::symbol_demangler(), &regex_demangle_symbol);
}

TEST(PanicHooks, ADemanglerRefusesANullSymbolWithALength)
{
    for (Demangler demangler : {regex_demangle_symbol, gfx_demangle_symbol}) {
        // Each demangler gets a child of its own, because the call ends in an abort.
        auto const outcome = TestSupport::run_in_child([demangler] {
            // Installed in both rounds, so that the panic goes through a library's hook even when
            // the demangler is the other library's.
            regex_install_panic_hook();
            (void)demangler(nullptr, 3, append_to_string, nullptr);
        });
        EXPECT_EQ(outcome.signal, SIGABRT);
        // Stops at the colon, so the line within that file may change without breaking the test.
        EXPECT_NE(outcome.standard_error.find("panicked at AK/SecondHalf/PanicHooks.cpp:"), std::string::npos) << outcome.standard_error;
        EXPECT_NE(outcome.standard_error.find("a non-empty slice from a null pointer\n"), std::string::npos) << outcome.standard_error;
    }
}
