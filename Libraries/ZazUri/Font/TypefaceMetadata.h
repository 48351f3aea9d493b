#pragma once

#include <AK/FlyString.h>
#include <AK/Span.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <ZazUri/Font/FontSettings.h>

namespace Gfx {

struct VariationAxis {
    u32 tag{0}; // harfbuzz order
    float minimum{0};
    float default_value{0};
    float maximum{0};
};

// What the library reads once from a face's OpenType tables. Lengths are in
// font units; the descender is negative below the baseline.
struct TypefaceMetadata {
    FlyString family;
    // The cmap has a platform 3, encoding 0 subtable.
    bool is_symbol_font{false};
    // As the OS/2 and head tables say, not yet clamped.
    u16 static_weight{400};
    u16 static_width{5};
    u8 static_slope{FontStyle::normal};
    FontStyle default_instance_style;
    i32 ascender{0};
    i32 descender{0};
    i32 line_gap{0};
    // 0 when the font does not say.
    i32 x_height{0};
    Vector<VariationAxis> axes;

    // The style of the instance the settings select; a later setting for the
    // same axis wins.
    FontStyle apply_variation_values(Span<FontVariation const> settings) const;
};

}
