/*
 * Turns a fixed-size Vulkan character array into a valid string without ever failing.
 * vulkan_name_to_string cuts the array at its end or first NUL and drops a byte order mark, then
 * the decoder walks the rest one byte at a time. Its state is the code point so far, the
 * continuation bytes needed and seen, and the range allowed for the next byte.
 */
#include <AK/StringBuilder.h>
#include <AK/StringView.h>
#include <Services/Quarrow/VulkanName.h>
#include <string.h>

namespace Quarrow {

static constexpr u32 replacement_character = 0xFFFD;

// Decodes the way browsers decode UTF-8: each maximal invalid prefix of a
// sequence becomes one U+FFFD, and the byte that broke it starts afresh.
static String decode_utf8_with_replacement(ReadonlyBytes bytes)
{
    StringBuilder builder(bytes.size());
    u32 code_point = 0;
    size_t bytes_needed = 0;
    size_t bytes_seen = 0;
    // The range allowed for the next continuation byte. Some lead bytes narrow it, and only for
    // the byte right after them.
    u8 lower_boundary = 0x80;
    u8 upper_boundary = 0xBF;

    for (size_t index = 0; index < bytes.size(); ++index) {
        u8 byte = bytes[index];
        if (bytes_needed == 0) {
            if (byte <= 0x7F) {
                builder.append(static_cast<char>(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                // 0xC0 and 0xC1 are left out because they could only start overlong forms of
                // ASCII.
                bytes_needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // No overlong forms and no surrogates.
                if (byte == 0xE0)
                    lower_boundary = 0xA0;
                if (byte == 0xED)
                    upper_boundary = 0x9F;
                bytes_needed = 2;
                code_point = byte & 0xF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // No overlong forms and nothing above U+10FFFF.
                if (byte == 0xF0)
                    lower_boundary = 0x90;
                if (byte == 0xF4)
                    upper_boundary = 0x8F;
                bytes_needed = 3;
                code_point = byte & 0x7;
            } else {
                builder.append_code_point(replacement_character);
            }
            continue;
        }

        // Stepping back below cannot underflow, since a lead byte came before this one. E2 82 41
        // thus gives one U+FFFD and then an A.
        if (byte < lower_boundary || byte > upper_boundary) {
            builder.append_code_point(replacement_character);
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
            lower_boundary = 0x80;
            upper_boundary = 0xBF;
            // The byte may well start the next sequence.
            --index;
            continue;
        }

        lower_boundary = 0x80;
        upper_boundary = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++bytes_seen == bytes_needed) {
            builder.append_code_point(code_point);
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
        }
    }
    // A sequence cut off by the end of the name becomes a single U+FFFD.
    if (bytes_needed != 0)
        builder.append_code_point(replacement_character);

    // Needs no check, because only ASCII bytes and complete, non-surrogate code points were
    // appended.
    return builder.to_string_without_validation();
}

String vulkan_name_to_string(ReadonlyBytes array)
{
    // The search is bounded by the array's size, so an array without a NUL is used whole.
    auto name = array.trim(strnlen(reinterpret_cast<char const*>(array.data()), array.size()));
    constexpr u8 byte_order_mark[]{0xEF, 0xBB, 0xBF};
    // The size is tested first so that memcmp does not read past a short name.
    if (name.size() >= sizeof(byte_order_mark) && memcmp(name.data(), byte_order_mark, sizeof(byte_order_mark)) == 0)
        name = name.slice(sizeof(byte_order_mark));
    return decode_utf8_with_replacement(name);
}

}
