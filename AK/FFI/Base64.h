#pragma once

// Flat entry points of the base64 codec for the libraries' second half.
// Input is 8-bit text or 16-bit units, as a pointer and a length in units.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

#define AK_BASE64_LAST_CHUNK_LOOSE 0u
#define AK_BASE64_LAST_CHUNK_STRICT 1u
#define AK_BASE64_LAST_CHUNK_STOP_BEFORE_PARTIAL 2u

#define AK_BASE64_DECODE_OK 0u
#define AK_BASE64_DECODE_EXTRA_BITS 1u
#define AK_BASE64_DECODE_TRAILING_DATA 2u
#define AK_BASE64_DECODE_INVALID_CHARACTER 3u
#define AK_BASE64_DECODE_OTHER 4u

// An upper bound of the decoded size.
size_t ak_base64_max_decoded_length(void const* input, size_t length, bool is_8bit);

// output_length is the capacity on entry and the bytes written on return. On
// success (also when the output filled up) out_value is the number of input
// units consumed; on failure it is the error's input position.
uint32_t ak_base64_decode(void const* input, size_t length, bool is_8bit, bool url_alphabet, uint32_t last_chunk_handling,
    uint8_t* output, size_t* output_length, size_t* out_value);

// A raw UTF-16 string (see AK/FFI/Utf16String.h) in ASCII storage.
uint64_t ak_base64_encode(uint8_t const* input, size_t length, bool url_alphabet, bool omit_padding);

#ifdef __cplusplus
}
#endif
