#pragma once

// Flat entry points for UTF-16 strings and text, called by the libraries'
// second half. A string crosses as its raw 64-bit word: bit 0 set is a short
// string of up to 7 ASCII characters held in the word itself (bits 2 to 7 the
// length, bytes 1 to 7 the characters); otherwise the word is the address of
// a block and carries one reference, which the receiver owns. A returned word
// is never 0. Text is a pointer and a length in units; a length of 0 may come
// with any pointer.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

typedef uint64_t AkRawUtf16String;

// The fixed layout of a block: this header, then the units (one byte each
// without AK_UTF16_STRING_FLAG_UTF16, else two bytes in host order). Only the
// first half changes the count; the second half adds flags atomically.
struct AkUtf16StringData {
    uint32_t ref_count;
    uint32_t length_in_code_units;
    uint32_t length_in_code_points;
    uint32_t hash;
    uint32_t flags;
    uint32_t padding;
};

#define AK_UTF16_STRING_FLAG_UTF16 1u
#define AK_UTF16_STRING_FLAG_HASH_CACHED 2u
#define AK_UTF16_STRING_FLAG_INTERNED 4u
#define AK_UTF16_STRING_FLAG_LATIN1 8u
#define AK_UTF16_UNKNOWN_CODE_POINT_LENGTH 0xffffffffu

// A new block with a count of 1 whose units the caller writes.
struct AkUtf16StringData* ak_utf16_string_data_create(size_t length_in_code_units, bool is_8bit);

// Invalid UTF-8 becomes U+FFFD, encoded surrogates stay; a null pointer gives
// the empty string.
AkRawUtf16String ak_utf16_string_from_utf8(char const* data, size_t length);
AkRawUtf16String ak_utf16_string_from_utf16_with_replacement(uint16_t const* data, size_t length);

// Interned strings; the text must be valid UTF-8 apart from encoded surrogates.
AkRawUtf16String ak_utf16_fly_string_from_utf8(char const* data, size_t length);
AkRawUtf16String ak_utf16_fly_string_from_utf16(uint16_t const* data, size_t length);
// The argument is borrowed; the result holds its own reference.
AkRawUtf16String ak_utf16_fly_string_from_utf16_string(AkRawUtf16String string);

// Take and drop one reference of a string; nothing for short strings.
void ak_utf16_string_ref(AkRawUtf16String string);
void ak_utf16_string_unref(AkRawUtf16String string);

bool ak_utf16_validate(uint16_t const* data, size_t length);
// valid_length receives the number of units before the first unpaired
// surrogate.
bool ak_utf16_validate_with_length(uint16_t const* data, size_t length, size_t* valid_length);
// Exact for well-formed UTF-16; every surrogate unit counts two bytes.
size_t ak_utf16_utf8_length(uint16_t const* data, size_t length);
// Writes ak_utf16_utf8_length bytes at most; 0 when the units are not
// well-formed.
size_t ak_utf16_to_utf8(uint16_t const* data, size_t length, char* destination);

#ifdef __cplusplus
}
#endif
