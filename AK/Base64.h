#pragma once

#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <AK/Utf16String.h>
#include <AK/Utf16View.h>

namespace AK {

// How decoding treats a final chunk of fewer than four characters: decode it
// (Loose), refuse anything but a complete padded chunk whose unused bits are
// zero (Strict), or leave it undecoded (StopBeforePartial).
enum class LastChunkHandling : u32 {
    Loose = 0,
    Strict = 1,
    StopBeforePartial = 2,
};

enum class OmitPadding : u8 {
    No = 0,
    Yes = 1,
};

struct Base64DecodeError {
    enum class Reason : u32 {
        ExtraBits = 0,
        TrailingData = 1,
        InvalidCharacter = 2,
        Other = 3,
    };

    Reason reason{Reason::Other};
    Error error;
    // The input position at which decoding stopped.
    u64 valid_input_count{0};
};

// Decodes into output, whose size is the capacity on entry and the number of
// bytes written on return (also on error). ASCII whitespace is skipped. A
// full output ends decoding successfully. The result is the number of input
// units consumed.
ErrorOr<size_t, Base64DecodeError> decode_base64_into(StringView, Bytes& output, LastChunkHandling = LastChunkHandling::Loose);
ErrorOr<size_t, Base64DecodeError> decode_base64_into(Utf16View const&, Bytes& output, LastChunkHandling = LastChunkHandling::Loose);
ErrorOr<size_t, Base64DecodeError> decode_base64url_into(StringView, Bytes& output, LastChunkHandling = LastChunkHandling::Loose);
ErrorOr<size_t, Base64DecodeError> decode_base64url_into(Utf16View const&, Bytes& output, LastChunkHandling = LastChunkHandling::Loose);

// An upper bound of the decoded size: trailing padding is discounted, every
// four characters give three bytes and a remainder of r characters r - 1.
size_t base64_max_decoded_length(StringView);
size_t base64_max_decoded_length(Utf16View const&);

ErrorOr<Utf16String> encode_base64(ReadonlyBytes, OmitPadding = OmitPadding::No);
ErrorOr<Utf16String> encode_base64url(ReadonlyBytes, OmitPadding = OmitPadding::No);

}

using AK::Base64DecodeError;
using AK::decode_base64_into;
using AK::decode_base64url_into;
using AK::encode_base64;
using AK::encode_base64url;
using AK::LastChunkHandling;
using AK::OmitPadding;
