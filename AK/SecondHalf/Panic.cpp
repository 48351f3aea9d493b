#include <AK/PanicFFI.h>
#include <AK/SecondHalf/Panic.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>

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
    ++t_panic_count;
    s_panic_hook.load()({message, file, line, column});
    throw Panic{};
}

void abort_on_panic_at_entry_point()
{
    ak_report_panic_abort();
    std::abort();
}

namespace {

    PanicHook s_previous_panic_hook;

    bool panicking_query() { return panicking(); }

    // Records the panic with the first half, which captures its backtrace for
    // the crash report, before the runtime prints it.
    void report_panic_to_first_half(PanicInfo const& info)
    {
        ak_record_panic(info.message.data(), info.message.size(), info.file.data(), info.file.size(), info.line, info.column, panicking_query);
        ak_print_panic_backtrace();
        s_previous_panic_hook(info);
        ak_end_panic();
    }

    // The second half's own symbols follow the platform's mangling.
    bool demangle_second_half_symbol(char const* symbol, size_t length, AkDemangleAppend append, void* context)
    {
        constexpr size_t max_symbol_length = 4096;
        char name[max_symbol_length + 1];
        if (length > max_symbol_length)
            return false;
        for (size_t i = 0; i < length; ++i)
            name[i] = symbol[i];
        name[length] = '\0';
        int status = -1;
        char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        if (status != 0 || !demangled) {
            std::free(demangled);
            return false;
        }
        append(context, demangled, std::char_traits<char>::length(demangled));
        std::free(demangled);
        return true;
    }

}

void install_first_half_panic_reporting()
{
    ak_set_symbol_demangler(demangle_second_half_symbol);
    static std::once_flag s_hook_installed;
    std::call_once(s_hook_installed, [] {
        s_previous_panic_hook = take_panic_hook();
        set_panic_hook(report_panic_to_first_half);
    });
}

// The base library's own second half.
[[maybe_unused]] static bool const s_installed = (install_first_half_panic_reporting(), true);

}
