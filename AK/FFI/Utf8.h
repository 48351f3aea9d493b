#pragma once

// Flat entry point through which the libraries' second half checks text with
// the first half's UTF-8 validator. A length of 0 is empty text whatever the
// pointer.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

bool ak_utf8_validate(char const* data, size_t length);

#ifdef __cplusplus
}
#endif
