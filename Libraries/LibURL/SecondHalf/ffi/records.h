#pragma once

// Conversions between the flat records and this half's own types. What
// comes from the other half is checked here: UTF-8 strictly (encoded
// surrogates refused), and every byte that names a value.

#include <LibURL/FFI/URL.h>
#include <LibURL/SecondHalf/origin.h>
#include <LibURL/SecondHalf/url/input.h>
#include <LibURL/SecondHalf/url/types.h>
#include <optional>
#include <string_view>

namespace url::ffi {

bool is_valid_utf8(std::string_view);
// Length 0 or a null pointer is empty; each ill-formed sequence (its
// longest well-formed start, or one byte) becomes U+FFFD.
ak::String lenient_utf8_from_raw(uint8_t const* text, size_t length);
// Length 0 is empty whatever the pointer; the text must be valid UTF-8.
std::string_view utf8_from_raw(uint8_t const* text, size_t length);
// A null pointer is none.
std::optional<std::string_view> optional_utf8_from_raw(uint8_t const* text, size_t length);

InputView to_input_view(TextViewFFI const&);

URLRecordFFI const& record_from_raw(URLRecordFFI const*);
// Borrows the record's text and fields.
URLView to_view(URLRecordFFI const&);
// Copies the text and takes a reference on the blob URL entry.
URL to_url(URLRecordFFI const&);
// Borrows from the URL, adding no reference.
URLRecordFFI to_ffi(URL const&);

HostKind host_kind_from_byte(uint8_t);
HostFFI host_from_serialized(HostKind, std::string_view text);
// Borrows the origin's texts.
OriginFFI to_ffi(Origin const&);
// Copies the texts, which must be valid UTF-8.
Origin to_origin(OriginFFI const&);

}
