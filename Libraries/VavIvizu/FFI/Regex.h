#pragma once

// Flat entry points of the regular-expression engine.
//
// At start-up the program's static initialisation chains the engine's link in
// front of the process's panic hook and registers its symbol demangler (see
// AK/SecondHalf/PanicHooks.h).

#include <AK/PanicFFI.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

void regex_install_panic_hook(void);
void regex_register_symbol_demangler(void);
bool regex_demangle_symbol(char const* symbol, size_t length, AkDemangleAppend sink, void* context);

#ifdef __cplusplus
}
#endif
