/*
 * Static initialization installs the panic hook and then registers the symbol demangler; C callers
 * can also run either step themselves.
 */
#include <AK/SecondHalf/PanicHooks.h>
#include <LibTextCodec/FFI/PanicHooks.h>

extern "C" void textcodec_install_panic_hook(void) { ak::install_panic_hook<struct TextCodecSecondHalf>(); }
extern "C" bool textcodec_demangle_symbol(char const* symbol, size_t length, AkDemangleAppend sink, void* context) { return ak::demangle_symbol(symbol, length, sink, context); }
extern "C" void textcodec_register_symbol_demangler(void) { ak_set_symbol_demangler(textcodec_demangle_symbol); }

// The comma operator runs both calls left to right; only true is stored.
[[maybe_unused]] static bool const s_installed = (textcodec_install_panic_hook(), textcodec_register_symbol_demangler(), true);
