/*
 * Exposes the Base64 coder through C linkage, with raw pointers and lengths in place of spans and
 * strings. The is_8bit flag decides whether the input pointer is read as 8-bit characters or as
 * 16-bit units, and length counts those units. Decoding reports through a status code and two out
 * parameters, encoding through the raw identity of the resulting string.
 */
#include <AK/Base64.h>
#include <AK/FFI/Base64.h>
#include <AK/FFIHelpers.h>
#include <AK/Try.h>

using AK::FFI::bytes_from_ffi;
using AK::FFI::text_from_ffi;
using AK::FFI::units_from_ffi;

// ak_base64_decode returns the reason plus one, so InvalidCharacter, which is 2, leaves as 3.
// Renumbering only one side stops the build here.
static_assert(AK_BASE64_DECODE_EXTRA_BITS == 1 + static_cast<u32>(Base64DecodeError::Reason::ExtraBits));
static_assert(AK_BASE64_DECODE_TRAILING_DATA == 1 + static_cast<u32>(Base64DecodeError::Reason::TrailingData));
static_assert(AK_BASE64_DECODE_INVALID_CHARACTER == 1 + static_cast<u32>(Base64DecodeError::Reason::InvalidCharacter));
static_assert(AK_BASE64_DECODE_OTHER == 1 + static_cast<u32>(Base64DecodeError::Reason::Other));

extern "C" size_t ak_base64_max_decoded_length(void const* input, size_t length, bool is_8bit)
{
    if (is_8bit) {
        if (!input)
            return 0;
        return AK::base64_max_decoded_length(text_from_ffi(static_cast<char const*>(input), length));
    }
    return AK::base64_max_decoded_length(Utf16View{units_from_ffi(static_cast<u16 const*>(input), length)});
}

extern "C" uint32_t ak_base64_decode(void const* input, size_t length, bool is_8bit, bool url_alphabet, uint32_t last_chunk_handling,
    uint8_t* output, size_t* output_length, size_t* out_value)
{
    VERIFY(output_length != nullptr && out_value != nullptr);
    Bytes output_bytes{output, *output_length};
    // A null output is accepted only together with a capacity of 0.
    VERIFY(output != nullptr || output_bytes.is_empty());
    auto const handling = static_cast<LastChunkHandling>(last_chunk_handling);

    // The decoders resize output_bytes through this reference capture, which is how the written
    // size reaches *output_length, after an error too.
    auto result = [&] {
        if (is_8bit) {
            auto text = text_from_ffi(static_cast<char const*>(input), length);
            return url_alphabet ? decode_base64url_into(text, output_bytes, handling) : decode_base64_into(text, output_bytes, handling);
        }
        Utf16View const units{units_from_ffi(static_cast<u16 const*>(input), length)};
        return url_alphabet ? decode_base64url_into(units, output_bytes, handling) : decode_base64_into(units, output_bytes, handling);
    }();

    *output_length = output_bytes.size();
    // out_value carries the stop position on failure and the consumed input units on success.
    if (result.is_error()) {
        *out_value = result.error().valid_input_count;
        return 1 + static_cast<uint32_t>(result.error().reason);
    }
    *out_value = result.value();
    return AK_BASE64_DECODE_OK;
}

extern "C" uint64_t ak_base64_encode(uint8_t const* input, size_t length, bool url_alphabet, bool omit_padding)
{
    auto const bytes = bytes_from_ffi(input, length);
    auto const padding = omit_padding ? OmitPadding::Yes : OmitPadding::No;
    auto encoded = MUST(url_alphabet ? encode_base64url(bytes, padding) : encode_base64(bytes, padding));
    return encoded.release_raw_identity();
}
