/*
 * Installs this library's panic hook and registers its symbol demangler during static
 * initialization, through C entry points that other code can call too.
 */
#include <AK/SecondHalf/PanicHooks.h>
#include <LibURL/FFI/PanicHooks.h>

extern "C" void url_install_panic_hook(void) { ak::install_panic_hook<struct URLSecondHalf>(); }
extern "C" bool url_demangle_symbol(char const* symbol, size_t length, AkDemangleAppend sink, void* context) { return ak::demangle_symbol(symbol, length, sink, context); }
extern "C" void url_register_symbol_demangler(void) { ak_set_symbol_demangler(url_demangle_symbol); }

// The comma operator fixes the order: hook first, then demangler.
[[maybe_unused]] static bool const s_installed = (url_install_panic_hook(), url_register_symbol_demangler(), true);
