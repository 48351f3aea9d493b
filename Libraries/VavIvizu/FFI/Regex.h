#pragma once

// Flat entry points of the regular-expression engine.
//
// At start-up the program's static initialisation chains the engine's link in
// front of the process's panic hook and registers its symbol demangler (see
// AK/SecondHalf/PanicHooks.h).

#include <AK/PanicFFI.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

// A compiled expression, owned by the caller until regex_free.
typedef struct RegexHandle RegexHandle;

// One group name: the name's UTF-8 bytes live in the handle's own storage.
typedef struct RegexGroupName {
    uint8_t const* name;
    uint64_t name_length;
    uint32_t group;
    uint32_t padding;
} RegexGroupName;

// flags: byte i is flag i of global, ignore_case, multiline, dot_all,
// unicode, unicode_sets, sticky, has_indices; only each byte's lowest bit
// counts. On failure the error text (UTF-8, not terminated) is stored through
// both outs when both are non-null; give it back to regex_free_bytes.
RegexHandle* regex_compile_utf16(uint16_t const* pattern, uint64_t length, uint64_t flags, uint8_t** error, uint64_t* error_length);
RegexHandle* regex_compile_latin1(uint8_t const* pattern, uint64_t length, uint64_t flags, uint8_t** error, uint64_t* error_length);
void regex_free(RegexHandle*);
void regex_free_bytes(uint8_t* bytes, uint64_t length);
uint32_t regex_capture_count(RegexHandle const*);
RegexGroupName* regex_get_group_names(RegexHandle const*, uint32_t* count);
void regex_free_group_names(RegexGroupName*, uint32_t count);

// A null text is empty text. Test and exec: 1 match, 0 no match (also for a
// null handle or buffer), -1 gave up. Find-all: the pairs written, -1 when
// the buffer is full, -2 when the search gave up.
int32_t regex_test_utf16(RegexHandle*, uint16_t const* text, uint64_t length, uint64_t start);
int32_t regex_test_latin1(RegexHandle*, uint8_t const* text, uint64_t length, uint64_t start);
int32_t regex_exec_utf16(RegexHandle*, uint16_t const* text, uint64_t length, uint64_t start, int32_t* captures, uint32_t capacity);
int32_t regex_exec_latin1(RegexHandle*, uint8_t const* text, uint64_t length, uint64_t start, int32_t* captures, uint32_t capacity);
int32_t regex_find_all_utf16(RegexHandle*, uint16_t const* text, uint64_t length, uint64_t start, int32_t* output, uint32_t capacity);
int32_t regex_find_all_latin1(RegexHandle*, uint8_t const* text, uint64_t length, uint64_t start, int32_t* output, uint32_t capacity);
bool regex_literal_is_surrogate_pair(RegexHandle const*);

void regex_install_panic_hook(void);
void regex_register_symbol_demangler(void);
bool regex_demangle_symbol(char const* symbol, size_t length, AkDemangleAppend sink, void* context);

#ifdef __cplusplus
}
#endif
