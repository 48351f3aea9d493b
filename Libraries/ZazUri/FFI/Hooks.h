#pragma once

// The 2D and font library's second half at start-up: its link in the chain
// of panic hooks and its symbol demangler (see AK/SecondHalf/PanicHooks.h).
// The program's static initialisation calls the pair.

#include <AK/PanicFFI.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

void gfx_install_panic_hook(void);
void gfx_register_symbol_demangler(void);
bool gfx_demangle_symbol(char const* symbol, size_t length, AkDemangleAppend sink, void* context);

#ifdef __cplusplus
}
#endif
