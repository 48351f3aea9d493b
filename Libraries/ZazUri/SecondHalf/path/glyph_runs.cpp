// Glyph runs turned into outlines: one transform per glyph, and each glyph's
// outline, which the font half draws, appended through it.

#include <AK/SecondHalf/Panic.h>
#include <ZazUri/FFI/TextLayout.h>
#include <ZazUri/SecondHalf/path/path.h>
#include <ZazUri/SecondHalf/text/text_layout.h>
#include <type_traits>

namespace gfx::path {

namespace {

    using text_layout::GlyphSequenceWithFont;

    struct OutlineTarget {
        PathGeometry& geometry;
        std::span<AffineTransform const> transforms;
    };

    void append_glyph_outline(void* context, std::uint64_t glyph_index, GfxPathView const* view)
    {
        // Called from the other half, which a panic must not unwind into.
        ak::guard_entry_point([&] {
            auto& target = *static_cast<OutlineTarget*>(context);
            if (glyph_index >= target.transforms.size())
                ak::panic("index out of bounds: a glyph outline without a transform");
            target.geometry.append_transformed(*view, target.transforms[glyph_index]);
        });
    }

    // The first glyph_count glyphs of the run, each through its transform.
    void append_outlines(PathGeometry& geometry, GlyphSequenceWithFont const& run, std::size_t glyph_count, std::span<AffineTransform const> transforms)
    {
        if (glyph_count == 0)
            return;
        // The first half reads the glyphs as the 64-bit words they are.
        static_assert(std::is_standard_layout_v<text_layout::Glyph> && sizeof(text_layout::Glyph) == sizeof(std::uint64_t));
        auto const* glyphs = reinterpret_cast<std::uint64_t const*>(run.sequence.glyphs().data());
        OutlineTarget target{geometry, transforms};
        gfx_glyph_outline_to_path(run.font.raw_font(), glyphs, glyph_count, append_glyph_outline, &target);
    }

    bool is_provisional(GlyphSequenceWithFont const& run) { return run.font.is_same_style_copy() != 0; }

    Path finished(PathGeometry geometry)
    {
        geometry.start_subpath_at_last_move();
        return Path(std::move(geometry));
    }

}

Path Path::from_glyph_runs(std::span<GlyphSequenceWithFont const> runs)
{
    PathGeometry geometry;
    ak::Vector<AffineTransform> transforms;
    for (auto const& run : runs) {
        if (is_provisional(run))
            continue;
        float const ascent = run.font.snapshot().ascent;
        transforms.clear();
        for (auto const [glyph, position] : run.sequence.positions())
            transforms.push_back({1, 0, 0, 1, position.x, position.y + ascent});
        // Placements that end before the glyphs leave glyphs without a
        // transform, which stops the process when their outline arrives.
        append_outlines(geometry, run, run.sequence.size(), transforms);
    }
    return finished(std::move(geometry));
}

Path Path::from_glyph_runs_along_path(PathGeometry const& guide, std::span<GlyphSequenceWithFont const> runs, float start_offset)
{
    auto const contour = Contours(guide).next();
    if (!contour)
        return Path();
    float const length = static_cast<float>(contour->length());

    PathGeometry geometry;
    ak::Vector<AffineTransform> transforms;
    for (auto const& run : runs) {
        if (is_provisional(run))
            continue;
        transforms.clear();
        // Only x is used: the guide decides where the glyph goes. Explicit
        // placements that end before the glyphs end the placing there.
        for (auto const [glyph, position] : run.sequence.positions()) {
            float const distance = position.x + start_offset;
            if (distance + glyph.advance() * 0.5f > length)
                break;
            auto const [point, tangent] = contour->position_at(distance);
            transforms.push_back({tangent.x, tangent.y, -tangent.y, tangent.x, point.x, point.y});
        }
        append_outlines(geometry, run, transforms.size(), transforms);
        if (transforms.size() < run.sequence.size())
            break;
    }
    return finished(std::move(geometry));
}

}
