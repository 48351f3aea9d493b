#pragma once

// The second half's panic runtime. A panic runs the panic hook and then
// unwinds; it never crosses into the first half: every flat entry point of a
// second-half library runs its body through guard_entry_point, which ends the
// process when a panic reaches it.

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace ak {

struct PanicInfo {
    std::string_view message;
    std::string_view file;
    std::uint32_t line{0};
    std::uint32_t column{0};
};

using PanicHook = void (*)(PanicInfo const&);

// Replaces the hook with the default one, which prints the panic to
// standard error, and returns the hook it replaced.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook);

// Whether this thread has started a panic.
bool panicking();

// The exception a panic unwinds with.
struct Panic {
};

#if defined(__has_builtin) && __has_builtin(__builtin_COLUMN)
#    define AK_PANIC_CALLER_COLUMN __builtin_COLUMN()
#else
#    define AK_PANIC_CALLER_COLUMN 0
#endif

// The default arguments name the caller's place in the source.
[[noreturn]] void panic(std::string_view message, char const* file = __builtin_FILE(), std::uint32_t line = __builtin_LINE(), std::uint32_t column = AK_PANIC_CALLER_COLUMN);

// Reports the panic that reached a flat entry point to the first half, then
// aborts.
[[noreturn]] void abort_on_panic_at_entry_point();

// Any other exception that reaches a flat entry point carries no panic text:
// it panics there as "non-string panic payload", then aborts.
[[noreturn]] void abort_on_foreign_exception_at_entry_point(char const* file, std::uint32_t line, std::uint32_t column);

// The default arguments name the flat entry point.
template<typename Function>
auto guard_entry_point(Function&& function, char const* file = __builtin_FILE(), std::uint32_t line = __builtin_LINE(),
    std::uint32_t column = AK_PANIC_CALLER_COLUMN) noexcept -> decltype(function())
{
    try {
        return function();
    } catch (Panic const&) {
        abort_on_panic_at_entry_point();
    } catch (...) {
        abort_on_foreign_exception_at_entry_point(file, line, column);
    }
}

// The base library's own second half: its link in the panic hook chain and
// its demangler (see PanicHooks.h).
void install_first_half_panic_reporting();

}
