/*
 * Checks UTF-8 in one forward pass that skips ASCII quickly and decodes each longer sequence to
 * test its value. The strict check stops at the first fault and reports its kind and offset. The
 * lenient check is built on it: it steps over each reported surrogate and starts the strict check
 * again behind it.
 */
#include <AK/Utf8Validator.h>
#include <cstring>

namespace AK {

// The top bit of each of the eight bytes in a word; a word without any of them is pure ASCII.
static constexpr u64 high_bits = 0x8080808080808080ull;

static constexpr bool is_continuation_byte(u8 byte) { return (byte & 0xc0) == 0x80; }

struct SequenceForm {
    size_t length;
    u32 lead_bits;
    u32 smallest_code_point;
};

// Length 0 marks a byte that cannot lead a sequence: a continuation byte, or one from 0xF8 up.
static constexpr SequenceForm form_of_lead_byte(u8 lead)
{
    if ((lead & 0xe0) == 0xc0)
        return {2, lead & 0x1fu, 0x80};
    if ((lead & 0xf0) == 0xe0)
        return {3, lead & 0x0fu, 0x800};
    if ((lead & 0xf8) == 0xf0)
        return {4, lead & 0x07u, 0x10000};
    return {0, 0, 0};
}

Utf8ValidationResult validate_utf8_with_errors(ReadonlyBytes text)
{
    u8 const* bytes = text.data();
    size_t const size = text.size();
    size_t position = 0;
    while (position < size) {
        // ASCII runs are the common case: skip them four words at a time,
        // then a word at a time.
        while (size - position >= 4 * sizeof(u64)) {
            u64 words[4];
            // Copying with memcpy allows a load from any address, aligned or not.
            std::memcpy(words, bytes + position, sizeof(words));
            if ((words[0] | words[1] | words[2] | words[3]) & high_bits)
                break;
            position += sizeof(words);
        }
        while (size - position >= sizeof(u64)) {
            u64 word;
            std::memcpy(&word, bytes + position, sizeof(word));
            if (word & high_bits)
                break;
            position += sizeof(word);
        }
        // Walks the last few ASCII bytes, up to the byte that stopped the word loops or to the
        // end.
        while (position < size && bytes[position] < 0x80)
            ++position;
        if (position == size)
            break;

        u8 const lead = bytes[position];
        auto const form = form_of_lead_byte(lead);
        if (form.length == 0)
            return {is_continuation_byte(lead) ? Utf8Error::TooLong : Utf8Error::HeaderBits, position};
        // Checked before the loop below, which would otherwise read past the end of the text.
        if (size - position < form.length)
            return {Utf8Error::TooShort, position};
        u32 code_point = form.lead_bits;
        for (size_t i = 1; i < form.length; ++i) {
            u8 const continuation = bytes[position + i];
            if (!is_continuation_byte(continuation))
                return {Utf8Error::TooShort, position};
            // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code_point = (code_point << 6) | (continuation & 0x3f);
        }
        // C0 AF decodes to 0x2F, which is below the two-byte minimum of 0x80. As overlong forms
        // leave here, a surrogate found further down is exactly three bytes long.
        if (code_point < form.smallest_code_point)
            return {Utf8Error::Overlong, position};
        if (code_point > 0x10ffff)
            return {Utf8Error::TooLarge, position};
        if (code_point >= 0xd800 && code_point <= 0xdfff)
            return {Utf8Error::Surrogate, position};
        position += form.length;
    }
    return {Utf8Error::None, size};
}

bool is_valid_utf8_allowing_surrogates(ReadonlyBytes text)
{
    size_t position = 0;
    for (;;) {
        // The result's position counts from the slice, hence the addition below. For 61 ED A0 80
        // 62 the first pass reports 1, position becomes 4, and the second pass accepts the rest.
        auto const result = validate_utf8_with_errors(text.slice(position));
        if (result.error == Utf8Error::None)
            return true;
        if (result.error != Utf8Error::Surrogate)
            return false;
        // An encoded surrogate is always three bytes long.
        position += result.position + 3;
    }
}

}
