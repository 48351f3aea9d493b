/*
 * C entry points that install the panic hook and the symbol demangler through ak, with both
 * registrations run inside ak::guard_entry_point.
 */
#include <AK/SecondHalf/PanicHooks.h>
#include <VavIvizu/FFI/Regex.h>

extern "C" void regex_install_panic_hook(void)
{
    ak::guard_entry_point([] { ak::install_panic_hook<struct RegexSecondHalf>(); });
}
extern "C" bool regex_demangle_symbol(char const* symbol, size_t length, AkDemangleAppend sink, void* context) { return ak::demangle_symbol(symbol, length, sink, context); }
extern "C" void regex_register_symbol_demangler(void)
{
    ak::guard_entry_point([] { ak_set_symbol_demangler(regex_demangle_symbol); });
}
