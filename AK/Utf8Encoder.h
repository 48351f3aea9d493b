#pragma once

#include <AK/Types.h>

namespace AK {

constexpr bool is_unicode(u32 code_point) { return code_point <= 0x10ffff; }

// Writes the UTF-8 form of a code point up to U+10FFFF (surrogates included,
// as three bytes) into out, which has room for four bytes; returns its length.
constexpr size_t encode_utf8(u32 code_point, u8* out)
{
    if (code_point < 0x80) {
        out[0] = static_cast<u8>(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = static_cast<u8>(0xc0 | code_point >> 6);
        out[1] = static_cast<u8>(0x80 | (code_point & 0x3f));
        return 2;
    }
    if (code_point < 0x10000) {
        out[0] = static_cast<u8>(0xe0 | code_point >> 12);
        out[1] = static_cast<u8>(0x80 | ((code_point >> 6) & 0x3f));
        out[2] = static_cast<u8>(0x80 | (code_point & 0x3f));
        return 3;
    }
    out[0] = static_cast<u8>(0xf0 | code_point >> 18);
    out[1] = static_cast<u8>(0x80 | ((code_point >> 12) & 0x3f));
    out[2] = static_cast<u8>(0x80 | ((code_point >> 6) & 0x3f));
    out[3] = static_cast<u8>(0x80 | (code_point & 0x3f));
    return 4;
}

}

using AK::encode_utf8;
using AK::is_unicode;
