#pragma once

// Flat entry point of the Unicode library's domain to ASCII conversion
// (UTS #46 processing).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Seven option bytes in this order, each 0 for false.
#define UNICODE_DOMAIN_TO_ASCII_OPTION_COUNT 7
#define UNICODE_DOMAIN_TO_ASCII_CHECK_HYPHENS 0
#define UNICODE_DOMAIN_TO_ASCII_CHECK_BIDI 1
#define UNICODE_DOMAIN_TO_ASCII_CHECK_JOINERS 2
#define UNICODE_DOMAIN_TO_ASCII_USE_STD3_ASCII_RULES 3
#define UNICODE_DOMAIN_TO_ASCII_TRANSITIONAL_PROCESSING 4
#define UNICODE_DOMAIN_TO_ASCII_VERIFY_DNS_LENGTH 5
#define UNICODE_DOMAIN_TO_ASCII_IGNORE_INVALID_PUNYCODE 6

typedef void (*UnicodeDomainToAsciiResult)(void* context, uint8_t const* ascii, size_t length);

// Converts UTF-16 code units (never a null pointer) and calls back once with
// the ASCII result; a failure does not call back.
void unicode_domain_to_ascii(uint16_t const* code_units, size_t length, uint8_t const* options, void* context, UnicodeDomainToAsciiResult result);

#ifdef __cplusplus
}
#endif
