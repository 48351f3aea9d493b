#pragma once

#include <AK/StringView.h>
#include <AK/Types.h>
#include <emmintrin.h>

namespace AK {

class StringBuilder;

// Inside a JSON string, the bytes that are not plain text: the quote, the
// backslash and every control byte. The parser stops at them to end or
// unescape a string, the serialiser to escape them.
constexpr bool is_json_string_special(u8 byte)
{
    return byte < 0x20 || byte == '"' || byte == '\\';
}

// The index of the first special byte at or after start, or the text's
// length. Sixteen bytes are tested at a time while they last.
inline size_t find_json_string_special(StringView text, size_t start)
{
    auto const* bytes = text.bytes();
    size_t const length = text.length();
    size_t index = start;
    __m128i const quote = _mm_set1_epi8('"');
    __m128i const backslash = _mm_set1_epi8('\\');
    __m128i const last_control = _mm_set1_epi8(0x1f);
    for (; index + 16 <= length; index += 16) {
        __m128i const block = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + index));
        __m128i const is_control = _mm_cmpeq_epi8(_mm_min_epu8(block, last_control), block);
        __m128i const is_quote_or_backslash = _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash));
        if (int const mask = _mm_movemask_epi8(_mm_or_si128(is_control, is_quote_or_backslash)); mask != 0)
            return index + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    while (index < length && !is_json_string_special(bytes[index]))
        ++index;
    return index;
}

// Appends the text between double quotes, escaped as JSON wants it.
void serialize_json_string(StringBuilder&, StringView);

}
