#pragma once

// Flat entry points through which the IPC library's second half checks the
// text of string fields with the first half's UTF-8 validator. A length of 0
// is empty text whatever the pointer.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

bool ipc_is_valid_utf8(uint8_t const* data, size_t length);

// Also accepts UTF-16 surrogates written as three bytes each, which text
// converted from UTF-16 with unpaired surrogates contains.
bool ipc_is_generalized_utf8(uint8_t const* data, size_t length);

#ifdef __cplusplus
}
#endif
