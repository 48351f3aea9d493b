#pragma once

// What each second-half library hands the first half at start-up: its link in
// the chain of panic hooks, so that a panic in its code is recorded for crash
// reports and printed with one backtrace, and its demangler callback. Every
// library's three flat entries are one line each over these:
//
//     extern "C" void lib_install_panic_hook(void) { ak::install_panic_hook<struct LibSecondHalf>(); }
//     extern "C" bool lib_demangle_symbol(char const* s, size_t n, AkDemangleAppend sink, void* c) { return ak::demangle_symbol(s, n, sink, c); }
//     extern "C" void lib_register_symbol_demangler(void) { ak_set_symbol_demangler(lib_demangle_symbol); }

#include <AK/PanicFFI.h>
#include <AK/SecondHalf/Panic.h>
#include <cstddef>
#include <mutex>

namespace ak {

// Records the panic with the first half and prints its backtrace, runs the
// previous hook, then ends the first half's record.
void report_panic_to_first_half(PanicInfo const&, PanicHook previous);

// Chains report_panic_to_first_half in front of the current hook, once per
// Library, a tag type that names the library: each library owns its link and
// the hook it replaced.
template<typename Library>
void install_panic_hook()
{
    static std::once_flag s_installed;
    static PanicHook s_previous;
    std::call_once(s_installed, [] {
        s_previous = take_panic_hook();
        set_panic_hook([](PanicInfo const& info) { report_panic_to_first_half(info, s_previous); });
    });
}

// The demangler callback of every second-half library: true when the symbol
// was demangled and written to the sink. Text that is not UTF-8 or not a
// mangled name answers false and writes nothing.
bool demangle_symbol(char const* symbol, std::size_t length, AkDemangleAppend sink, void* context) noexcept;

}
