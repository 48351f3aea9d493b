/*
 * Turns identity bytes into hexadecimal text and back, so that the bytes 0x0A 0xFF become 0aff.
 * Text that is refused gives an empty result, not an error.
 */
#include <AK/Hex.h>
#include <AK/StringBuilder.h>
#include <LibMediaCodecs/GPUDeviceIdentity.h>

namespace Media {

// Today's identities are 32 bytes; the text form leaves room for longer ones.
static constexpr size_t max_gpu_device_identity_size = 64;

Optional<ByteBuffer> parse_gpu_device_identity(StringView text)
{
    auto identity = decode_hex(text);
    if (identity.is_error())
        return {};
    if (identity.value().is_empty() || identity.value().size() > max_gpu_device_identity_size)
        return {};
    return identity.release_value();
}

String gpu_device_identity_text(ReadonlyBytes identity)
{
    // Two digits for each byte: a 32-byte identity takes 64 characters.
    StringBuilder builder(2 * identity.size());
    for (auto byte : identity)
        builder.append_formatted("{:02x}", byte);
    return builder.to_string_without_validation();
}

}
