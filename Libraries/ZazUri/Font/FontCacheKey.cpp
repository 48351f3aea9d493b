/*
 * Turns the settings of a font into a cache key whose equality and hash agree. Creation sorts the
 * variation map into a vector, so that both can walk it by index; features keep the order they
 * came in, so the same features in another order make a different key. Both take floats as raw
 * bits, which keeps equal keys at equal hashes and lets a NaN match itself.
 */
#include <AK/HashFunctions.h>
#include <ZazUri/Font/FontCacheKey.h>
#include <algorithm>
#include <bit>
#include <cstring>

namespace Gfx {

namespace {

    u32 bits_of(float value)
    {
        return std::bit_cast<u32>(value);
    }

    // The running hash fills the upper 32 bits and the new value the lower, so the result depends
    // on the order of the calls.
    u32 combine(u32 hash, u32 value)
    {
        return u64_hash(static_cast<u64>(hash) << 32 | value);
    }

}

Vector<FontVariation> sorted_variations(FontVariationMap const& map)
{
    Vector<FontVariation> variations;
    variations.ensure_capacity(map.size());
    for (auto const& entry : map)
        variations.unchecked_append(FontVariation{entry.key, entry.value});
    std::sort(variations.begin(), variations.end(), [](FontVariation const& a, FontVariation const& b) {
        // Stored tags have their first letter in the lowest byte. Unswapped, wdth would come
        // before slnt, because the last letters would be compared first.
        return swap_tag_order(a.tag) < swap_tag_order(b.tag);
    });
    return variations;
}

FontCacheKey FontCacheKey::create(float point_size, FontVariationMap const& variations, FontFeatures const& features, FontSynthesis synthesis)
{
    return FontCacheKey{point_size, sorted_variations(variations), features, synthesis};
}

bool FontCacheKey::operator==(FontCacheKey const& other) const
{
    // Sizes are settled first because the loops below index both keys with one bound.
    if (bits_of(point_size) != bits_of(other.point_size) || variations.size() != other.variations.size() || features.size() != other.features.size())
        return false;
    if (synthesis.flags != other.synthesis.flags || bits_of(synthesis.oblique_angle) != bits_of(other.synthesis.oblique_angle))
        return false;
    for (size_t index = 0; index < features.size(); ++index) {
        if (std::memcmp(features[index].tag, other.features[index].tag, 4) != 0 || features[index].value != other.features[index].value)
            return false;
    }
    for (size_t index = 0; index < variations.size(); ++index) {
        if (variations[index].tag != other.variations[index].tag || bits_of(variations[index].value) != bits_of(other.variations[index].value))
            return false;
    }
    return true;
}

u32 FontCacheKey::hash() const
{
    u32 hash = u32_hash(bits_of(point_size));
    for (auto const& variation : variations)
        hash = combine(combine(hash, variation.tag), bits_of(variation.value));
    for (auto const& feature : features) {
        u32 tag = 0;
        std::memcpy(&tag, feature.tag, 4);
        hash = combine(combine(hash, tag), feature.value);
    }
    return combine(combine(hash, synthesis.flags), bits_of(synthesis.oblique_angle));
}

}
