// The flat filter entries. Every body runs under guard_entry_point, so that a
// panic ends the process here instead of unwinding into the caller.

#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <ZazUri/FFI/Filter.h>
#include <ZazUri/SecondHalf/filter/encoding.h>

using gfx::RectF;
using gfx::filter::FilterBounds;
using gfx::filter::FilterOperation;

namespace {

// Flattens the optional into a flag and a rectangle. An unbounded result becomes flag 0 with a
// zeroed rectangle, whereas a bounded but empty one keeps flag 1, so callers must test the flag
// and not the size.
GfxFilterBounds flat_bounds(FilterBounds const& bounds)
{
    if (!bounds)
        return {0, {0, 0, 0, 0}};
    return {1, {bounds->x, bounds->y, bounds->width, bounds->height}};
}

template<typename Compute>
GfxFilterBounds bounds_from_encoding(uint8_t const* bytes, size_t length, Compute compute)
{
    auto operation = FilterOperation::decode_from_bytes(ak::slice_from_raw_parts(bytes, length));
    // Undecodable bytes give the same result as an unbounded filter, and the caller can't tell the
    // two apart.
    if (!operation)
        return flat_bounds(std::nullopt);
    return flat_bounds(compute(*operation));
}

}

extern "C" {

GfxFilterBounds gfx_filter_bounds_from_encoding(uint8_t const* bytes, size_t length, GfxFilterRect rect)
{
    return ak::guard_entry_point([=] {
        // The inner lambda can capture by reference because it runs before bounds_from_encoding
        // returns.
        return bounds_from_encoding(bytes, length, [&](FilterOperation const& operation) { return operation.bounds({rect.x, rect.y, rect.width, rect.height}); });
    });
}

GfxFilterBounds gfx_filter_widened_bounds_from_encoding(uint8_t const* bytes, size_t length, GfxFilterRect rect)
{
    return ak::guard_entry_point([=] {
        return bounds_from_encoding(bytes, length, [&](FilterOperation const& operation) { return operation.widened_bounds({rect.x, rect.y, rect.width, rect.height}); });
    });
}

bool gfx_filter_encoding_contains_flagged_blur(uint8_t const* bytes, size_t length)
{
    return ak::guard_entry_point([=] {
        auto operation = FilterOperation::decode_from_bytes(ak::slice_from_raw_parts(bytes, length));
        // Bytes that fail to decode answer false here, while the colour chain query below answers
        // true for them.
        return operation && operation->contains_flagged_blur();
    });
}

bool gfx_filter_encoding_is_not_simple_color_chain(uint8_t const* bytes, size_t length)
{
    return ak::guard_entry_point([=] { return gfx::filter::encoding_is_not_simple_color_chain(ak::slice_from_raw_parts(bytes, length)); });
}
}
