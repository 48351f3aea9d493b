/*
 * Runs a panic from start to finish: it counts the panic for the thread, calls the current hook
 * and throws Panic, which the entry point guard turns into a report and an abort. The hook is one
 * process-wide atomic pointer, while the count is per thread. A static initializer links the first
 * half's reporting in at start-up.
 */
#include <AK/PanicFFI.h>
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/PanicHooks.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ak {

namespace {

    thread_local unsigned t_panic_count = 0;

    void print_panic(PanicInfo const& info)
    {
        std::fprintf(stderr, "panicked at %.*s:%u:%u:\n%.*s\n", static_cast<int>(info.file.size()), info.file.data(),
            info.line, info.column, static_cast<int>(info.message.size()), info.message.data());
    }

    std::atomic<PanicHook> s_panic_hook{print_panic};

}

PanicHook take_panic_hook() { return s_panic_hook.exchange(print_panic); }
void set_panic_hook(PanicHook hook) { s_panic_hook.store(hook); }
bool panicking() { return t_panic_count > 0; }

void panic(std::string_view message, char const* file, std::uint32_t line, std::uint32_t column)
{
    // Counted before the hook runs, so panicking() already answers true inside it.
    ++t_panic_count;
    s_panic_hook.load()({message, file, line, column});
    throw Panic{};
}

void abort_on_panic_at_entry_point()
{
    ak_report_panic_abort();
    std::abort();
}

void abort_on_foreign_exception_at_entry_point(char const* file, std::uint32_t line, std::uint32_t column)
{
    // Going through panic() makes the hook run for a foreign exception too; the throw is caught at
    // once.
    try {
        panic("non-string panic payload", file, line, column);
    } catch (Panic const&) {
        abort_on_panic_at_entry_point();
    }
}

void install_first_half_panic_reporting()
{
    install_panic_hook<struct BaseLibrarySecondHalf>();
    ak_set_symbol_demangler(demangle_symbol);
}

// The base library's own second half.
[[maybe_unused]] static bool const s_installed = (install_first_half_panic_reporting(), true);

}
