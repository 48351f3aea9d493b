/*
 * Converts text between UTF-16, UTF-8 and Latin-1, and measures results beforehand, without state
 * or allocation. A caller asks a length function first, provides that much room, then runs the
 * matching conversion. The UTF-8 decoders check nothing and read as many bytes as a lead byte
 * announces, so their input must be validated already. The UTF-16 encoders test surrogate pairing
 * as they go, and one template serves both the refusing and the replacing variant.
 */
#include <AK/Utf16Conversions.h>
#include <AK/Utf8Encoder.h>
#include <cstring>

namespace AK::Utf16Conversions {

bool is_ascii(ReadonlyBytes bytes)
{
    u8 const* data = bytes.data();
    size_t const size = bytes.size();
    size_t i = 0;
    // Eight bytes at a time: one test of the high bits of a whole word.
    for (; i + 8 <= size; i += 8) {
        u64 word;
        // Goes through memcpy because data + i need not be aligned for a u64. Byte order is
        // irrelevant, since the mask tests the same bit of each byte.
        std::memcpy(&word, data + i, sizeof(word));
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < size; ++i) {
        if (data[i] >= 0x80)
            return false;
    }
    return true;
}

// Exact only because limit is a power of two: a unit reaches it just when it has a bit at or above
// it, and OR keeps such bits. 0x41 | 0xe9 is 0xe9, which is below 0x100 but not below 0x80. An
// empty span leaves 0 and passes.
template<u16 limit>
static bool all_units_below(Span<u16 const> units)
{
    u16 combined = 0;
    for (u16 unit : units)
        combined |= unit;
    return combined < limit;
}

bool is_ascii(Span<u16 const> units) { return all_units_below<0x80>(units); }
bool fits_in_latin1(Span<u16 const> units) { return all_units_below<0x100>(units); }

size_t valid_prefix_length(Span<u16 const> units)
{
    u16 const* data = units.data();
    size_t const size = units.size();
    for (size_t i = 0; i < size; ++i) {
        if (!is_surrogate(data[i]))
            continue;
        // Catches a low surrogate without a high one, a high one at the very end, and a high one
        // followed by something else. The size test must precede the read of data[i + 1].
        if (!is_high_surrogate(data[i]) || i + 1 == size || !is_low_surrogate(data[i + 1]))
            return i;
        // Steps over the low half, which would look unpaired if the loop met it alone.
        ++i;
    }
    return size;
}

bool validate(Span<u16 const> units) { return valid_prefix_length(units) == units.size(); }

size_t utf8_length(Span<u16 const> units)
{
    size_t length = 0;
    for (u16 unit : units) {
        if (unit < 0x80)
            length += 1;
        else if (unit < 0x800 || is_surrogate(unit))
            length += 2;
        else
            length += 3;
    }
    return length;
}

enum class UnpairedSurrogate : u8 {
    Refuse,
    Replace,
};

template<UnpairedSurrogate unpaired>
static size_t encode_as_utf8(Span<u16 const> units, u8* out)
{
    u16 const* data = units.data();
    size_t const size = units.size();
    u8* cursor = out;
    for (size_t i = 0; i < size; ++i) {
        u32 code_point = data[i];
        if (is_surrogate(code_point)) {
            if (is_high_surrogate(code_point) && i + 1 < size && is_low_surrogate(data[i + 1])) {
                // The pre-increment consumes the low half. D83D DE00 gives 0x10000 + (0x3d << 10)
                // + 0x200 = 0x1f600.
                code_point = decode_surrogate_pair(code_point, data[++i]);
            } else if constexpr (unpaired == UnpairedSurrogate::Refuse) {
                // Empty input also yields 0, so callers need the input size to tell the two
                // results apart.
                return 0;
            } else {
                code_point = 0xfffd;
            }
        }
        cursor += encode_utf8(code_point, cursor);
    }
    return static_cast<size_t>(cursor - out);
}

size_t convert_to_utf8(Span<u16 const> units, u8* out)
{
    return encode_as_utf8<UnpairedSurrogate::Refuse>(units, out);
}

// Has to pair surrogates exactly as encode_as_utf8 does, or a buffer sized from this result would
// not fit its output.
size_t utf8_length_replacing_unpaired_surrogates(Span<u16 const> units)
{
    u16 const* data = units.data();
    size_t const size = units.size();
    size_t length = 0;
    for (size_t i = 0; i < size; ++i) {
        u16 const unit = data[i];
        if (unit < 0x80) {
            length += 1;
        } else if (unit < 0x800) {
            length += 2;
        } else if (is_high_surrogate(unit) && i + 1 < size && is_low_surrogate(data[i + 1])) {
            length += 4;
            ++i;
        } else {
            // Any other unit, and U+FFFD for an unpaired surrogate.
            length += 3;
        }
    }
    return length;
}

size_t convert_to_utf8_replacing_unpaired_surrogates(Span<u16 const> units, u8* out)
{
    return encode_as_utf8<UnpairedSurrogate::Replace>(units, out);
}

size_t utf8_length_from_latin1(ReadonlyBytes bytes)
{
    size_t length = bytes.size();
    // Bytes from 0x80 up take two bytes in UTF-8, and byte >> 7 is 1 for exactly those: 41 E9
    // gives 2 + 1 = 3.
    for (u8 byte : bytes)
        length += byte >> 7;
    return length;
}

size_t convert_latin1_to_utf8(ReadonlyBytes bytes, u8* out)
{
    u8* cursor = out;
    for (u8 byte : bytes)
        cursor += encode_utf8(byte, cursor);
    return static_cast<size_t>(cursor - out);
}

// The cast drops the high byte, so a unit above 0xFF would turn into another character;
// fits_in_latin1 tells beforehand.
void narrow_to_latin1(Span<u16 const> units, u8* out)
{
    for (u16 unit : units)
        *out++ = static_cast<u8>(unit);
}

void widen_latin1(ReadonlyBytes bytes, u16* out)
{
    for (u8 byte : bytes)
        *out++ = byte;
}

// The length of the sequence that a valid lead byte starts.
static size_t sequence_length(u8 lead)
{
    if (lead < 0x80)
        return 1;
    // A continuation byte would land here too, so callers must stay on sequence starts, which
    // stepping by the returned length ensures for valid input.
    if (lead < 0xe0)
        return 2;
    if (lead < 0xf0)
        return 3;
    return 4;
}

size_t utf16_length_from_utf8(ReadonlyBytes bytes)
{
    size_t length = 0;
    for (u8 byte : bytes) {
        // Every byte that is not a continuation starts a code point, and
        // four-byte sequences need a second unit.
        length += (byte & 0xc0) != 0x80;
        // F0 9F 98 80 counts 1 + 1 for its lead and 0 for its three continuations: two units.
        length += byte >= 0xf0;
    }
    return length;
}

static u32 decode_valid_sequence(u8 const* sequence, size_t length)
{
    // Indexed by sequence length, to strip the length marker from the lead byte. C3 A9 becomes
    // 0x03 << 6 | 0x29 = 0xe9.
    static constexpr u8 lead_masks[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    u32 code_point = sequence[0] & lead_masks[length];
    for (size_t i = 1; i < length; ++i)
        code_point = code_point << 6 | (sequence[i] & 0x3f);
    return code_point;
}

size_t convert_utf8_to_utf16(ReadonlyBytes bytes, u16* out)
{
    u16* cursor = out;
    for (size_t i = 0; i < bytes.size();) {
        size_t const length = sequence_length(bytes[i]);
        u32 const code_point = decode_valid_sequence(bytes.data() + i, length);
        i += length;
        // U+1F600 less 0x10000 is 0xf600; its upper bits, 0x3d, give D83D and its low ten, 0x200,
        // give DE00.
        if (code_point < 0x10000) {
            *cursor++ = static_cast<u16>(code_point);
        } else {
            *cursor++ = static_cast<u16>(0xd800 + ((code_point - 0x10000) >> 10));
            *cursor++ = static_cast<u16>(0xdc00 + ((code_point - 0x10000) & 0x3ff));
        }
    }
    return static_cast<size_t>(cursor - out);
}

size_t convert_utf8_to_latin1(ReadonlyBytes bytes, u8* out)
{
    u8* cursor = out;
    for (size_t i = 0; i < bytes.size();) {
        size_t const length = sequence_length(bytes[i]);
        *cursor++ = static_cast<u8>(decode_valid_sequence(bytes.data() + i, length));
        i += length;
    }
    return static_cast<size_t>(cursor - out);
}

// The output has as many units as the input, because U+FFFD is one unit, like the surrogate it
// replaces.
void copy_replacing_unpaired_surrogates(Span<u16 const> units, u16* out)
{
    u16 const* data = units.data();
    size_t const size = units.size();
    for (size_t i = 0; i < size; ++i) {
        u16 const unit = data[i];
        if (!is_surrogate(unit)) {
            out[i] = unit;
        } else if (is_high_surrogate(unit) && i + 1 < size && is_low_surrogate(data[i + 1])) {
            out[i] = unit;
            out[i + 1] = data[i + 1];
            ++i;
        } else {
            out[i] = 0xfffd;
        }
    }
}

}
