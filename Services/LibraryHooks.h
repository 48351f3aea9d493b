#pragma once

// A program that links the libraries built in two halves connects each
// second half to the base library's failure reporting once, from its static
// initialisation: every library chains its link in front of the panic hook
// and registers its demangler, the 2D and font library first and the
// regular-expression engine last. The base library keeps one demangler, the
// last registered; all of them behave alike.

#include <LibTextCodec/FFI/PanicHooks.h>
#include <LibURL/FFI/PanicHooks.h>
#include <LibUnicode/FFI/PanicHooks.h>
#include <VavIvizu/FFI/Regex.h>
#include <ZazUri/FFI/Hooks.h>

inline void install_library_hooks()
{
    gfx_install_panic_hook();
    gfx_register_symbol_demangler();
    unicode_install_panic_hook();
    unicode_register_symbol_demangler();
    textcodec_install_panic_hook();
    textcodec_register_symbol_demangler();
    url_install_panic_hook();
    url_register_symbol_demangler();
    regex_install_panic_hook();
    regex_register_symbol_demangler();
}
