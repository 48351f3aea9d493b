#pragma once

// A path as the text of an SVG `d` attribute: absolute commands, numbers with
// at most 8 significant digits and no trailing zeros, one space between
// numbers and nothing between commands. Conics, which the format lacks, are
// written as quadratic pieces.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/SecondHalf/path/geometry.h>

namespace gfx::path::svg_text {

// Empty for a path that is not all finite or has no verbs, and, as in the
// binary encoding, for one with a conic weight that is not finite and
// positive: such a conic has no quadratic pieces to write.
ak::String to_svg_path_data(PathGeometry const&);

}
