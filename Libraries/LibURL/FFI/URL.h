#pragma once

// Flat records and entry points between the URL library's halves. Texts are
// pointer and length (length 0 is empty whatever the pointer); results reach
// callbacks, whose arguments are valid only during the call. Records and
// UTF-8 texts must be valid UTF-8, and a record's offsets must lie on
// character boundaries inside its serialization; otherwise the entry stops
// the process.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

// A blob URL entry of the first half, reference-counted (not atomically).
typedef struct URLBlobUrlEntry URLBlobUrlEntry;

typedef struct {
    uint8_t const* serialization;
    uint64_t serialization_length;
    uint32_t scheme_end;
    uint32_t username_end;
    uint32_t host_start;
    uint32_t host_end;
    uint32_t path_start;
    uint32_t query_start;
    uint32_t fragment_start;
    uint16_t port;
    uint8_t has_port;
    uint8_t host_kind;
    uint8_t scheme_type;
    uint8_t has_opaque_path;
    URLBlobUrlEntry* blob_url_entry;
} URLRecordFFI;

// The first non-null of utf16, latin1 and utf8 decides the form; length
// counts its units.
typedef struct {
    uint8_t const* utf8;
    uint8_t const* latin1;
    uint16_t const* utf16;
    uint64_t length;
} TextViewFFI;

typedef struct {
    uint8_t kind;
    uint8_t ipv4[4];
    uint8_t ipv6[16];
    uint8_t const* text;
    uint64_t text_length;
} HostFFI;

typedef struct {
    uint8_t opaque;
    uint8_t from_file_url;
    uint8_t identifier[16];
    uint8_t const* scheme;
    uint64_t scheme_length;
    HostFFI host;
    uint8_t has_port;
    uint16_t port;
    HostFFI domain;
} OriginFFI;

typedef struct {
    uint8_t const* text;
    size_t length;
} URLSegmentFFI;

typedef struct {
    TextViewFFI name;
    TextViewFFI value;
} URLFormPairFFI;

typedef void (*URLRecordCallback)(void* context, URLRecordFFI const* record);
typedef void (*URLHostCallback)(void* context, HostFFI const* host);
typedef void (*URLOriginCallback)(void* context, OriginFFI origin);
typedef void (*URLPairCallback)(void* context, uint8_t const* name, size_t name_length, uint8_t const* value, size_t value_length);
typedef void (*URLTextCallback)(void* context, uint8_t const* text, size_t length);

// The second half's entries. An encoding label with a null pointer is UTF-8.
bool url_parse(URLRecordFFI const* base, uint8_t const* encoding, size_t encoding_length, void* context, URLRecordCallback callback, TextViewFFI input);
bool url_parse_with_state_override(URLRecordFFI const* record, uint8_t state, uint8_t const* encoding, size_t encoding_length, void* context, URLRecordCallback callback, TextViewFFI input);
HostFFI url_host(URLRecordFFI const* record);
bool url_parse_host(uint8_t is_opaque, void* context, URLHostCallback callback, TextViewFFI input);
void url_set_scheme(URLRecordFFI const* record, uint8_t const* text, size_t length, void* context, URLRecordCallback callback);
void url_set_username(URLRecordFFI const* record, void* context, URLRecordCallback callback, TextViewFFI value);
void url_set_password(URLRecordFFI const* record, void* context, URLRecordCallback callback, TextViewFFI value);
void url_set_host(URLRecordFFI const* record, uint8_t kind, uint8_t const* text, size_t length, void* context, URLRecordCallback callback);
void url_set_port(URLRecordFFI const* record, uint8_t has_port, uint16_t port, void* context, URLRecordCallback callback);
void url_set_path_segments(URLRecordFFI const* record, URLSegmentFFI const* segments, size_t count, void* context, URLRecordCallback callback);
void url_set_opaque_path(URLRecordFFI const* record, uint8_t const* text, size_t length, void* context, URLRecordCallback callback);
// A null text removes the query or fragment; an empty one leaves it empty.
void url_set_query(URLRecordFFI const* record, uint8_t const* text, size_t length, void* context, URLRecordCallback callback);
void url_set_fragment(URLRecordFFI const* record, uint8_t const* text, size_t length, void* context, URLRecordCallback callback);
void url_origin(URLRecordFFI const* record, void* context, URLOriginCallback callback);
void url_parse_form_urlencoded(uint8_t const* input, size_t length, void* context, URLPairCallback callback);
// An unknown label (or none) serializes as UTF-8.
void url_serialize_form_urlencoded(URLFormPairFFI const* pairs, size_t count, uint8_t const* encoding, size_t encoding_length, void* context, URLTextCallback callback);

// The first half's entries, which the second half calls.
void url_registrable_domain(uint8_t const* text, size_t length, void* context, URLTextCallback callback);
void url_ref_counted_ref(URLBlobUrlEntry* entry);
void url_ref_counted_unref(URLBlobUrlEntry* entry);
bool url_file_urls_have_tuple_origin(void);

#ifdef __cplusplus
}
#endif
