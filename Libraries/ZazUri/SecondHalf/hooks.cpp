/*
 * Provides C entry points that install the panic hook, demangle a symbol, and register that
 * demangler; both installing calls run inside an entry-point guard.
 */
#include <AK/SecondHalf/PanicHooks.h>
#include <ZazUri/FFI/Hooks.h>

extern "C" void gfx_install_panic_hook(void)
{
    ak::guard_entry_point([] { ak::install_panic_hook<struct GfxSecondHalf>(); });
}
extern "C" bool gfx_demangle_symbol(char const* symbol, size_t length, AkDemangleAppend sink, void* context) { return ak::demangle_symbol(symbol, length, sink, context); }
extern "C" void gfx_register_symbol_demangler(void)
{
    ak::guard_entry_point([] { ak_set_symbol_demangler(gfx_demangle_symbol); });
}
