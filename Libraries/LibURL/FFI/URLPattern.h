#pragma once

// Flat entries of the URL patterns. A pattern is an opaque handle made by
// the create entries and destroyed by url_pattern_free. Init fields and base
// URLs are read leniently (each ill-formed sequence becomes U+FFFD); input
// strings must be valid UTF-8 or the entry fails quietly. Error texts are
// handed out as exactly-sized buffers that the caller frees with
// url_pattern_free_string; a null out-pointer drops the text.

#include <LibURL/FFI/URL.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct URLPatternHandle URLPatternHandle;

typedef struct {
    // Exactly 1 is present; any other value is absent.
    uint8_t present;
    uint8_t const* text;
    uint64_t length;
} URLPatternOptionalTextFFI;

// protocol, username, password, hostname, port, pathname, search, hash,
// baseURL.
typedef struct {
    URLPatternOptionalTextFFI fields[9];
} URLPatternInitFFI;

typedef struct {
    uint8_t is_string;
    uint8_t const* string;
    uint64_t string_length;
    URLPatternInitFFI init;
} URLPatternInputFFI;

typedef struct {
    uint8_t const* name;
    uint64_t name_length;
    uint8_t has_value;
    uint8_t const* value;
    uint64_t value_length;
} URLPatternGroupFFI;

typedef struct {
    uint8_t const* input;
    uint64_t input_length;
    URLPatternGroupFFI const* groups;
    uint64_t group_count;
} URLPatternComponentResultFFI;

typedef struct {
    URLPatternInputFFI const* inputs;
    uint64_t input_count;
    URLPatternComponentResultFFI components[8];
} URLPatternResultFFI;

// Null means no match. Everything it points to lives only during the call.
typedef void (*URLPatternResultCallback)(void* context, URLPatternResultFFI const* result);

URLPatternHandle* url_pattern_create_from_init(URLPatternInitFFI const* init, uint8_t case_sensitive, uint8_t** error, size_t* error_length);
URLPatternHandle* url_pattern_create_from_string(uint8_t const* input, size_t input_length, uint8_t const* base_url, size_t base_url_length,
    uint8_t case_sensitive, uint8_t** error, size_t* error_length);
bool url_pattern_exec_init(URLPatternHandle const* pattern, URLPatternInitFFI const* init, uint8_t** error, size_t* error_length, void* context,
    URLPatternResultCallback callback);
bool url_pattern_exec_string(URLPatternHandle const* pattern, uint8_t const* input, size_t input_length, uint8_t const* base_url, size_t base_url_length,
    uint8_t** error, size_t* error_length, void* context, URLPatternResultCallback callback);
bool url_pattern_test_init(URLPatternHandle const* pattern, URLPatternInitFFI const* init);
bool url_pattern_test_string(URLPatternHandle const* pattern, uint8_t const* input, size_t input_length, uint8_t const* base_url, size_t base_url_length);
bool url_pattern_test_url(URLPatternHandle const* pattern, URLRecordFFI const* url);
// An index above 7 names no component and gives (null, 0).
void url_pattern_component_pattern_string(URLPatternHandle const* pattern, uint8_t index, uint8_t const** text, size_t* length);
bool url_pattern_has_regexp_groups(URLPatternHandle const* pattern);
void url_pattern_free(URLPatternHandle* pattern);
void url_pattern_free_string(uint8_t* text, size_t length);

#ifdef __cplusplus
}
#endif
