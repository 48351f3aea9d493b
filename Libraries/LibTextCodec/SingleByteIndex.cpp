/*
 * Builds, on first request, the lookup tables that translate between bytes and code points for
 * encodings of one byte per character. A request passes through for_encoding, which has make_table
 * fill the 128 code points of the upper byte half, from ICU plus corrections, a built-in array or
 * plain arithmetic. set_code_points then derives the forward table and two reverse structures, one
 * indexed directly and one sorted for binary search. During the build a code point of 0 means that
 * the byte maps to nothing.
 */
#include <AK/Assertions.h>
#include <LibTextCodec/SingleByteIndex.h>
#include <algorithm>
#include <mutex>
#include <unicode/ucnv.h>

namespace TextCodec {

namespace {

    // ICU has no table of its own for this one.
    constexpr u16 s_iso8859_16_from_a0[96] = {
        0x00A0,
        0x0104,
        0x0105,
        0x0141,
        0x20AC,
        0x201E,
        0x0160,
        0x00A7,
        0x0161,
        0x00A9,
        0x0218,
        0x00AB,
        0x0179,
        0x00AD,
        0x017A,
        0x017B,
        0x00B0,
        0x00B1,
        0x010C,
        0x0142,
        0x017D,
        0x201D,
        0x00B6,
        0x00B7,
        0x017E,
        0x010D,
        0x0219,
        0x00BB,
        0x0152,
        0x0153,
        0x0178,
        0x017C,
        0x00C0,
        0x00C1,
        0x00C2,
        0x0102,
        0x00C4,
        0x0106,
        0x00C6,
        0x00C7,
        0x00C8,
        0x00C9,
        0x00CA,
        0x00CB,
        0x00CC,
        0x00CD,
        0x00CE,
        0x00CF,
        0x0110,
        0x0143,
        0x00D2,
        0x00D3,
        0x00D4,
        0x0150,
        0x00D6,
        0x015A,
        0x0170,
        0x00D9,
        0x00DA,
        0x00DB,
        0x00DC,
        0x0118,
        0x021A,
        0x00DF,
        0x00E0,
        0x00E1,
        0x00E2,
        0x0103,
        0x00E4,
        0x0107,
        0x00E6,
        0x00E7,
        0x00E8,
        0x00E9,
        0x00EA,
        0x00EB,
        0x00EC,
        0x00ED,
        0x00EE,
        0x00EF,
        0x0111,
        0x0144,
        0x00F2,
        0x00F3,
        0x00F4,
        0x0151,
        0x00F6,
        0x015B,
        0x0171,
        0x00F9,
        0x00FA,
        0x00FB,
        0x00FC,
        0x0119,
        0x021B,
        0x00FF,
    };

    // Where ICU's tables and the web's part: the web maps nothing to the
    // private-use characters of windows-874 and to 0xAA of windows-1253, maps
    // 0xCA of windows-1255 to HEBREW POINT HOLAM HASER FOR VAV, and reads KOI8-U
    // as KOI8-RU with its two Belarusian letters.
    struct Correction {
        EncodingId encoding;
        // Must be 0x80 or above, since 0x80 is subtracted to get the table index: 0xCA lands at
        // index 0x4A.
        u8 byte;
        // Replaces ICU's answer; 0 takes the mapping away.
        u16 code_point;
    };
    constexpr Correction s_corrections[] = {
        {EncodingId::Windows874, 0xDB, 0},
        {EncodingId::Windows874, 0xDC, 0},
        {EncodingId::Windows874, 0xDD, 0},
        {EncodingId::Windows874, 0xDE, 0},
        {EncodingId::Windows874, 0xFC, 0},
        {EncodingId::Windows874, 0xFD, 0},
        {EncodingId::Windows874, 0xFE, 0},
        {EncodingId::Windows874, 0xFF, 0},
        {EncodingId::Windows1253, 0xAA, 0},
        {EncodingId::Windows1255, 0xCA, 0x05BA},
        {EncodingId::Koi8U, 0xAE, 0x045E},
        {EncodingId::Koi8U, 0xBE, 0x040E},
    };

    // Returns 0 unless the byte alone decodes without error to exactly one UTF-16 unit.
    u16 icu_code_point_for_byte(UConverter* converter, u8 byte)
    {
        // Clears whatever state the previous byte left, such as a failed conversion, so each byte
        // is decoded independently.
        ucnv_reset(converter);
        char const input = static_cast<char>(byte);
        char const* source = &input;
        // Room for two units lets a result longer than one be noticed and rejected below.
        UChar output[2];
        UChar* target = output;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, output + 2, &source, &input + 1, nullptr, true, &status);
        if (U_FAILURE(status) || target != output + 1)
            return 0;
        return output[0];
    }

    void read_icu_table(EncodingId id, u16 (&code_points)[128])
    {
        auto const name = Encoding::get(id).name();
        char terminated[32]{};
        // ucnv_open needs a null-terminated name. The strict comparison leaves at least one of the
        // buffer's zeros after the copied text.
        VERIFY(name.length() < sizeof(terminated));
        std::copy(name.begin(), name.end(), terminated);

        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(terminated, &status);
        VERIFY(U_SUCCESS(status));
        // ICU's default callback substitutes U+FFFD for an unmapped byte, which would look like a
        // real mapping. Stopping reports an error instead, which becomes 0.
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        VERIFY(U_SUCCESS(status));
        for (unsigned byte = 0x80; byte < 0x100; ++byte)
            code_points[byte - 0x80] = icu_code_point_for_byte(converter, static_cast<u8>(byte));
        ucnv_close(converter);

        // Runs after ICU's values are in place so that the corrections win. The loop doesn't stop
        // at a match, because one encoding can have several entries.
        for (auto const& correction : s_corrections) {
            if (correction.encoding == id)
                code_points[correction.byte - 0x80] = correction.code_point;
        }
    }

    void make_table(EncodingId id, u16 (&code_points)[128])
    {
        switch (id) {
        case EncodingId::Iso8859_16:
            for (unsigned byte = 0x80; byte < 0xA0; ++byte)
                code_points[byte - 0x80] = static_cast<u16>(byte);
            // Byte 0xA0 sits at offset 0x20, so the 96 entries exactly fill the rest of the 128
            // after the 32 identity mappings.
            std::copy(std::begin(s_iso8859_16_from_a0), std::end(s_iso8859_16_from_a0), code_points + 0x20);
            return;
        case EncodingId::XUserDefined:
            // Shifts the upper half into the private-use area: 0x80 becomes U+F780 and 0xFF
            // becomes U+F7FF.
            for (unsigned byte = 0x80; byte < 0x100; ++byte)
                code_points[byte - 0x80] = static_cast<u16>(0xF780 + byte - 0x80);
            return;
        default:
            read_icu_table(id, code_points);
        }
    }

}

bool SingleByteIndex::has_index(EncodingId id)
{
    return Encoding::get(id).is_single_byte() || id == EncodingId::XUserDefined;
}

SingleByteIndex const& SingleByteIndex::for_encoding(EncodingId id)
{
    VERIFY(has_index(id));
    static SingleByteIndex s_indexes[encoding_count];
    static std::once_flag s_made[encoding_count];
    auto const index = static_cast<size_t>(id);
    // Each encoding has its own flag, so threads asking for the same one wait until its table is
    // complete, while different encodings don't block each other. The storage is static, so the
    // returned reference stays valid after the call.
    std::call_once(s_made[index], [&] {
        u16 code_points[128]{};
        make_table(id, code_points);
        s_indexes[index].set_code_points(code_points);
    });
    return s_indexes[index];
}

// Expects a freshly constructed object: wide entries are appended at m_wide_count and the reverse
// tables are not cleared first.
void SingleByteIndex::set_code_points(u16 const (&code_points)[128])
{
    std::copy(std::begin(code_points), std::end(code_points), m_code_points);
    // Here the build's 0 turns into unmapped, because in the full table 0 is the genuine code
    // point of byte 0.
    for (unsigned byte = 0; byte < 256; ++byte)
        m_all_code_points[byte] = byte < 0x80 ? static_cast<u16>(byte) : code_points[byte - 0x80] == 0 ? unmapped
                                                                                                       : code_points[byte - 0x80];
    for (unsigned offset = 0; offset < 128; ++offset) {
        u16 const code_point = code_points[offset];
        u8 const byte = static_cast<u8>(0x80 + offset);
        if (code_point == 0)
            continue;
        // This split must match the one in byte_for, which looks below U+0100 in the direct table
        // and elsewhere in m_wide.
        if (code_point < 0x100) {
            // The first byte wins where two map to one code point.
            if (m_bytes_of_latin1[code_point] == 0)
                m_bytes_of_latin1[code_point] = byte;
            continue;
        }
        m_wide[m_wide_count++] = {code_point, byte};
    }
    // Stability keeps duplicates in byte order, so the lower_bound search finds the lowest byte
    // for a code point, the same rule as in the direct table.
    std::stable_sort(m_wide, m_wide + m_wide_count, [](WideEntry a, WideEntry b) { return a.code_point < b.code_point; });
}

Optional<u8> SingleByteIndex::byte_for_wide(u32 code_point) const
{
    auto const* end = m_wide + m_wide_count;
    // Compares as u32, so a code point above U+FFFF is not truncated and simply finds nothing. For
    // ISO-8859-16, U+20AC is entry 4 of the array, hence offset 0x24, and gives byte 0xA4.
    auto const* found = std::lower_bound(m_wide, end, code_point, [](WideEntry entry, u32 value) { return entry.code_point < value; });
    if (found == end || found->code_point != code_point)
        return {};
    return found->byte;
}

}
