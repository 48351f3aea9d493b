#pragma once

// The Unicode library's second half at start-up: its panic hook and its
// symbol demangler (see AK/SecondHalf/PanicHooks.h).

#include <AK/PanicFFI.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

void unicode_install_panic_hook(void);
void unicode_register_symbol_demangler(void);
bool unicode_demangle_symbol(char const* symbol, size_t length, AkDemangleAppend sink, void* context);

#ifdef __cplusplus
}
#endif
