#pragma once

// Flat entry points of the text-encoding library. Labels, input bytes and
// UTF-8 text are pointer and length (length 0 is empty whatever the pointer;
// a null pointer with a length fails the entry with a message). Results reach
// the callbacks, whose arguments are valid only during the call.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

typedef void (*TextCodecUtf16Callback)(void* context, uint16_t const* units, size_t count);
typedef void (*TextCodecBytesCallback)(void* context, uint8_t const* bytes, size_t length);
typedef void (*TextCodecUnmappableCallback)(void* context, uint32_t code_point);

typedef struct TextCodecStreamingDecoder TextCodecStreamingDecoder;

// Decodes the whole input with replacement, keeping a leading byte order
// mark as U+FEFF; calls back once, also with no units.
bool textcodec_decode_to_utf16(char const* label, size_t label_length, uint8_t const* input, size_t input_length, void* context, TextCodecUtf16Callback callback);
// The same into UTF-8; with fatal, ill-formed input fails the entry instead.
bool textcodec_decode_to_utf8(char const* label, size_t label_length, uint8_t const* input, size_t input_length, uint8_t fatal, void* context, TextCodecBytesCallback callback);
// Encodes UTF-8 text into the encoding's output encoding (UTF-8 for UTF-16BE,
// UTF-16LE and replacement) in chunks of at most 4096 bytes; each code point
// the encoding cannot represent goes to on_unmappable, in order. Empty text
// calls neither.
bool textcodec_encode(char const* label, size_t label_length, char const* text, size_t text_length, void* context, TextCodecBytesCallback on_chunk, TextCodecUnmappableCallback on_unmappable);
// The encoding's canonical name: static ASCII, not NUL-terminated.
bool textcodec_get_encoding_name(char const* label, size_t label_length, char const** out_name, size_t* out_name_length);

// A decoder that keeps partial sequences across calls. The label alone
// decides the encoding; a leading U+FEFF of UTF-8, UTF-16BE and UTF-16LE is
// dropped unless ignore_bom. Null for an unknown label.
TextCodecStreamingDecoder* textcodec_streaming_decoder_create(char const* label, size_t label_length, uint8_t fatal, uint8_t ignore_bom);
// Calls back only when units were produced; last ends the stream and makes the
// decoder ready for the next one.
bool textcodec_streaming_decoder_decode_to_utf16(TextCodecStreamingDecoder* decoder, uint8_t const* input, size_t input_length, uint8_t last, void* context, TextCodecUtf16Callback callback);
void textcodec_streaming_decoder_destroy(TextCodecStreamingDecoder* decoder);

#ifdef __cplusplus
}
#endif
