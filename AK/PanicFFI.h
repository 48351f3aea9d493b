#pragma once

// Flat entry points through which the libraries' second half reports panics
// and registers its demangler.
// Text travels as pointer and length.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef bool (*AkPanickingQuery)(void);

void ak_record_panic(char const* message, size_t message_length, char const* file, size_t file_length,
    uint32_t line, uint32_t column, AkPanickingQuery panicking);
void ak_print_panic_backtrace(void);
uint32_t ak_end_panic(void);
void ak_report_panic_abort(void);
char const* ak_current_panic_message(void);

// The second half's demangler for its own symbols: it writes the demangled
// text in pieces through append and answers whether it could demangle.
typedef void (*AkDemangleAppend)(void* context, char const* text, size_t length);
typedef bool (*AkSymbolDemangler)(char const* symbol, size_t length, AkDemangleAppend append, void* context);
void ak_set_symbol_demangler(AkSymbolDemangler demangler);

#ifdef __cplusplus
}
#endif
