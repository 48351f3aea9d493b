#pragma once

// Stroking: a path and a stroke style become a path whose filled area, under
// the non-zero rule, is the stroke. The outline is the union of many small
// closed pieces, each of positive orientation: a quadrilateral per edge of
// the flattened path, a piece per join and per cap, round shapes as conics.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/SecondHalf/path/geometry.h>
#include <cstddef>
#include <cstdint>

namespace gfx::path {

enum class LineCap : std::uint32_t {
    Butt = 0,
    Round = 1,
    Square = 2,
};

enum class LineJoin : std::uint32_t {
    Miter = 0,
    Round = 1,
    Bevel = 2,
};

struct StrokeStyle {
    // Alternating on and off lengths, starting on. Used only when its length
    // is even, every entry is finite and not negative, the sum is positive
    // and the offset is finite; otherwise the stroke is solid.
    ak::Vector<float> dash_pattern;
    LineCap cap{LineCap::Butt};
    LineJoin join{LineJoin::Miter};
    float width{1};
    float miter_limit{10};
    float dash_offset{0};
};

// A pattern that could cut the path into more dashes than this strokes solid
// instead, so that a tiny pattern on a long path, or a long pattern on many
// short subpaths, cannot exhaust memory. The count is estimated as (length /
// pattern sum + dashed subpaths) × pattern entries.
constexpr double max_dash_count = 1'000'000;

// Stroking gives up, with the empty path, rather than build an outline of
// more than this many verbs: a path from elsewhere can ask for tens of
// millions, as every curve flattens into up to 4096 edges, each drawn as a
// quadrilateral of five verbs with a join beside it. A detailed drawing
// stays far below: its outline has some ten verbs per flattened vertex.
constexpr std::size_t max_stroke_verbs = 4'000'000;
// The path is flattened whole before it is stroked; one that would flatten
// into more vertices than this gives up before anything is built. Stroked
// solid, its edges alone would pass max_stroke_verbs.
constexpr std::size_t max_flattened_vertices = 1'000'000;

// Empty when the path is not all finite or has no verbs, when half the width
// is not a finite number above zero, or when the stroke passes one of the
// bounds above. Fill rule 0.
PathGeometry stroke(PathGeometry const&, StrokeStyle const&);

}
