/*
 * Decodes, validates and counts UTF-8 text, and appends single code points in encoded form.
 * Decoding never fails but substitutes U+FFFD, and it always moves the offset forward, so loops
 * over damaged text end. Validation relies on the strict validator and restarts it behind each
 * surrogate when those are allowed; counting uses that lenient check to choose its method.
 */
#include <AK/Utf8Encoder.h>
#include <AK/Utf8Validator.h>
#include <AK/Utf8View.h>

namespace AK {

u32 Utf8View::decode_at(StringView text, size_t& offset)
{
    auto const* bytes = text.bytes();
    size_t const size = text.length();
    VERIFY(offset < size);
    u8 const lead = bytes[offset];

    size_t length;
    u32 code_point;
    if (lead < 0x80) {
        ++offset;
        return lead;
    }
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        code_point = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        code_point = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        code_point = lead & 0x07;
    } else {
        ++offset;
        return replacement_character;
    }

    // offset is below size here, so the subtraction cannot wrap.
    if (length > size - offset) {
        ++offset;
        return replacement_character;
    }
    for (size_t i = 1; i < length; ++i) {
        u8 const continuation = bytes[offset + i];
        if ((continuation & 0xc0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is read afresh:
            // E2 41 gives U+FFFD and then U+0041.
            ++offset;
            return replacement_character;
        }
        code_point = code_point << 6 | (continuation & 0x3f);
    }
    offset += length;
    return code_point > 0x10ffff ? replacement_character : code_point;
}

bool Utf8View::validate(size_t& valid_bytes, AllowSurrogates allow_surrogates) const
{
    ReadonlyBytes const bytes{m_text.bytes(), m_text.length()};
    size_t position = 0;
    for (;;) {
        auto const result = validate_utf8_with_errors(bytes.slice(position));
        // Set on every pass, so it is right at either return; result.position is relative to the
        // slice and needs the bytes already passed added.
        valid_bytes = position + result.position;
        if (result.error == Utf8Error::None)
            return true;
        if (result.error != Utf8Error::Surrogate || allow_surrogates == AllowSurrogates::No)
            return false;
        // An encoded surrogate is always three bytes long.
        position = valid_bytes + 3;
    }
}

static size_t announced_length(u8 lead)
{
    if ((lead & 0x80) == 0)
        return 1;
    if ((lead & 0xe0) == 0xc0)
        return 2;
    if ((lead & 0xf0) == 0xe0)
        return 3;
    if ((lead & 0xf8) == 0xf0)
        return 4;
    // Stray continuation bytes and bytes from 0xF8 up count as one, which also keeps the loop in
    // length moving.
    return 1;
}

size_t Utf8View::length() const
{
    auto const* bytes = m_text.bytes();
    size_t const size = m_text.length();
    size_t count = 0;
    if (validate()) {
        // In valid text each code point has exactly one byte that is not a continuation byte, so
        // counting those is enough.
        for (size_t i = 0; i < size; ++i)
            count += (bytes[i] & 0xc0) != 0x80;
        return count;
    }
    // The last step may pass the end: for E2 82 the offset jumps from 0 to 3 and the count is one.
    for (size_t offset = 0; offset < size; offset += announced_length(bytes[offset]))
        ++count;
    return count;
}

}

int Unicode::append_code_point_utf8(AK::u32 code_point, AK::Bytes bytes, size_t& index)
{
    if (!AK::is_unicode(code_point))
        return -1;
    // encode_utf8 wants room for four bytes; going through a local array means bytes needs room
    // only for the actual length.
    AK::u8 encoded[4];
    size_t const length = AK::encode_utf8(code_point, encoded);
    for (size_t i = 0; i < length; ++i)
        bytes[index++] = encoded[i];
    return static_cast<int>(length);
}
