/*
 * Installs the Unicode library's panic hook and then its symbol demangler during static
 * initialisation: the comma expression that initialises s_installed makes both calls in order,
 * then yields true.
 */
#include <AK/SecondHalf/PanicHooks.h>
#include <LibUnicode/FFI/PanicHooks.h>

extern "C" void unicode_install_panic_hook(void) { ak::install_panic_hook<struct UnicodeSecondHalf>(); }
extern "C" bool unicode_demangle_symbol(char const* symbol, size_t length, AkDemangleAppend sink, void* context) { return ak::demangle_symbol(symbol, length, sink, context); }
extern "C" void unicode_register_symbol_demangler(void) { ak_set_symbol_demangler(unicode_demangle_symbol); }

[[maybe_unused]] static bool const s_installed = (unicode_install_panic_hook(), unicode_register_symbol_demangler(), true);
