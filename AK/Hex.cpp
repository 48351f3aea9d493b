/*
 * Decodes hexadecimal text in one pass, two digits to a byte, and refuses the whole input on an
 * odd length or a bad digit.
 */
#include <AK/Hex.h>

namespace AK {

static Optional<u8> decode_hex_digit(char digit)
{
    if (digit >= '0' && digit <= '9')
        return static_cast<u8>(digit - '0');
    if (digit >= 'a' && digit <= 'f')
        return static_cast<u8>(digit - 'a' + 10);
    if (digit >= 'A' && digit <= 'F')
        return static_cast<u8>(digit - 'A' + 10);
    return {};
}

ErrorOr<ByteBuffer> decode_hex(StringView input)
{
    // Checked first so that index 2 * i + 1 below stays inside the input. Empty input passes and
    // gives an empty buffer.
    if (input.length() % 2 != 0)
        return Error::from_string_literal("Hex string was not an even length"sv);

    // Every byte is written below; on a bad digit the buffer is dropped.
    auto output = TRY(ByteBuffer::create_uninitialized(input.length() / 2));
    for (size_t i = 0; i < output.size(); ++i) {
        auto high = decode_hex_digit(input[2 * i]);
        auto low = decode_hex_digit(input[2 * i + 1]);
        if (!high.has_value() || !low.has_value())
            return Error::from_string_literal("Hex string contains invalid digit"sv);
        // For "4f" the digits are 4 and 15, and 4 << 4 | 15 is 0x4f.
        output[i] = static_cast<u8>(high.value() << 4 | low.value());
    }
    return output;
}

}
