#pragma once

#include <AK/HashMap.h>
#include <AK/Traits.h>
#include <AK/Vector.h>
#include <ZazUri/Font/FontSettings.h>

namespace Gfx {

using FontVariationMap = HashMap<u32, float>;
using FontFeatures = Vector<FontFeature, 4>;

// Variation settings in a fixed order (by tag, first letter most
// significant), so that maps filled in any order give the same key.
Vector<FontVariation> sorted_variations(FontVariationMap const&);

// What tells two fonts of one typeface apart. Sizes and values compare by
// their bits: 0.0 and -0.0 are different keys.
struct FontCacheKey {
    float point_size{0};
    Vector<FontVariation> variations;
    FontFeatures features;
    FontSynthesis synthesis;

    static FontCacheKey create(float point_size, FontVariationMap const&, FontFeatures const&, FontSynthesis);

    bool operator==(FontCacheKey const&) const;
    u32 hash() const;
};

}

template<>
struct AK::Traits<Gfx::FontCacheKey> : AK::GenericTraits<Gfx::FontCacheKey> {
    static u32 hash(Gfx::FontCacheKey const& key) { return key.hash(); }
};
