#pragma once

#include <AK/Types.h>

namespace Gfx {

// Two byte orders of OpenType tags meet in the font code. A harfbuzz tag has
// its first letter in the most significant byte; the settings below keep the
// letters in text order, so the first letter is the lowest byte of a u32.
constexpr u32 text_order_tag(char const (&letters)[5])
{
    return static_cast<u32>(static_cast<u8>(letters[0])) | static_cast<u32>(static_cast<u8>(letters[1])) << 8
        | static_cast<u32>(static_cast<u8>(letters[2])) << 16 | static_cast<u32>(static_cast<u8>(letters[3])) << 24;
}

constexpr u32 swap_tag_order(u32 tag)
{
    return __builtin_bswap32(tag);
}

struct FontVariation {
    u32 tag{0}; // text order
    float value{0};
};

struct FontFeature {
    u8 tag[4]{}; // text order
    u32 value{0};
};

struct FontSynthesis {
    static constexpr u8 synthetic_bold = 1;

    u8 flags{0};
    // Degrees; 0 asks for no slant.
    float oblique_angle{0};
};

struct FontStyle {
    static constexpr u8 normal = 0;
    static constexpr u8 italic = 1;
    static constexpr u8 oblique = 2;

    u16 weight{400};
    u16 width{5};
    u8 slope{normal};

    bool operator==(FontStyle const&) const = default;
};

}
