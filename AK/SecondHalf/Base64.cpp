/*
 * Runs the input forms through one decoding helper, which sizes the output, calls the codec and
 * trims the result. Text in 8-bit and 16-bit units differs only in a flag, and lengths count units
 * rather than bytes.
 */
#include <AK/FFI/Base64.h>
#include <AK/SecondHalf/Base64.h>
#include <AK/SecondHalf/Panic.h>

namespace ak {

static Base64Decoded decode(void const* input, std::size_t length, bool is_8bit, Base64Alphabet alphabet, LastChunkHandling last_chunk_handling, std::optional<std::size_t> capacity)
{
    Base64Decoded decoded;
    std::size_t const output_capacity = capacity.value_or(ak_base64_max_decoded_length(input, length, is_8bit));
    decoded.bytes.resize(output_capacity);
    // Goes in as the room available and comes back as the number of bytes written.
    std::size_t output_length = output_capacity;
    auto const result = ak_base64_decode(input, length, is_8bit, alphabet == Base64Alphabet::Url, static_cast<std::uint32_t>(last_chunk_handling),
        decoded.bytes.data(), &output_length, &decoded.position);
    // Checked before the resize, which would otherwise grow the vector with zero bytes that were
    // never decoded.
    if (output_length > output_capacity)
        panic("assertion failed: output_length <= capacity");
    // Runs on errors too, so the bytes reported before the error stay available.
    decoded.bytes.resize(output_length);
    // Codec errors are numbered one above the enum, whose order must match: a result of 1 becomes
    // ExtraBits, 4 becomes Other.
    if (result != AK_BASE64_DECODE_OK)
        decoded.error = static_cast<Base64Error>(result - 1);
    return decoded;
}

Base64Decoded decode_base64(std::string_view text, Base64Alphabet alphabet, LastChunkHandling last_chunk_handling, std::optional<std::size_t> capacity)
{
    return decode(text.data(), text.size(), true, alphabet, last_chunk_handling, capacity);
}

Base64Decoded decode_base64(std::span<std::uint16_t const> units, Base64Alphabet alphabet, LastChunkHandling last_chunk_handling, std::optional<std::size_t> capacity)
{
    return decode(units.data(), units.size(), false, alphabet, last_chunk_handling, capacity);
}

Base64Decoded decode_base64(Utf16String const& text, Base64Alphabet alphabet, LastChunkHandling last_chunk_handling, std::optional<std::size_t> capacity)
{
    // UTF-16 storage goes through the unit overload; other storage is read directly as 8-bit
    // units, without widening it.
    if (text.storage_kind() == StorageKind::Utf16)
        return decode_base64(text.utf16_units(), alphabet, last_chunk_handling, capacity);
    auto const bytes = text.bytes();
    return decode(bytes.data(), bytes.size(), true, alphabet, last_chunk_handling, capacity);
}

Utf16String encode_base64(std::span<std::uint8_t const> bytes, Base64Alphabet alphabet, bool omit_padding)
{
    return Utf16String::adopt_raw_identity(ak_base64_encode(bytes.data(), bytes.size(), alphabet == Base64Alphabet::Url, omit_padding));
}

}
