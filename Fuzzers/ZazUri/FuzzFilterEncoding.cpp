// Any bytes must decode to one filter tree or be refused cleanly, whatever
// their nesting. What decodes must encode back to the bytes it came from, and
// the flat entries must answer for it what the decoded tree answers; the
// colour-chain walker, which reads the bytes without decoding them, must agree
// with the decoded tree.

#include "../LibWebRTC/FuzzCheck.h"
#include <ZazUri/FFI/Filter.h>
#include <ZazUri/SecondHalf/filter/encoding.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

using gfx::filter::FilterOperation;

namespace {

bool same_bounds(GfxFilterBounds const& flat, gfx::filter::FilterBounds const& bounds)
{
    if (!bounds)
        return flat.present == 0;
    gfx::RectF const rect{flat.rect.x, flat.rect.y, flat.rect.width, flat.rect.height};
    return flat.present == 1 && std::memcmp(&rect, &*bounds, sizeof(rect)) == 0;
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::span<std::uint8_t const> const input{data, size};
    GfxFilterRect const flat_rect{-3, 2, 40, 25};
    gfx::RectF const rect{flat_rect.x, flat_rect.y, flat_rect.width, flat_rect.height};
    auto const plain = gfx_filter_bounds_from_encoding(data, size, flat_rect);
    auto const widened = gfx_filter_widened_bounds_from_encoding(data, size, flat_rect);
    bool const flagged = gfx_filter_encoding_contains_flagged_blur(data, size);
    bool const not_simple = gfx_filter_encoding_is_not_simple_color_chain(data, size);

    auto const tree = FilterOperation::decode_from_bytes(input);
    if (!tree) {
        fuzz_check(plain.present == 0 && widened.present == 0, "bytes that do not decode have no bounds");
        fuzz_check(!flagged, "bytes that do not decode have no flagged blur");
        return 0;
    }
    fuzz_check(not_simple == tree->is_not_simple_color_chain(), "the walker agrees with the decoded tree");
    fuzz_check(flagged == tree->contains_flagged_blur(), "the flagged-blur entry agrees with the decoded tree");
    fuzz_check(same_bounds(plain, tree->bounds(rect)), "the bounds entry agrees with the decoded tree");
    fuzz_check(same_bounds(widened, tree->widened_bounds(rect)), "the widened bounds entry agrees with the decoded tree");
    auto const encoded = tree->encode_to_bytes();
    fuzz_check(std::equal(encoded.begin(), encoded.end(), input.begin(), input.end()), "a decoded tree encodes to its own bytes");
    return 0;
}
