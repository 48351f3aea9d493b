#pragma once

// The public path type: a path record with a cached identity, drawn in the
// manner of a 2D canvas. Every edit discards the identity; a new path, a
// copy, a decoded path and a transformed copy start without one.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/SecondHalf/path/geometry.h>
#include <ZazUri/SecondHalf/path/measure.h>
#include <ZazUri/SecondHalf/path/stroke.h>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>

namespace gfx::text_layout {
struct GlyphSequenceWithFont;
}

namespace gfx::path {

class Path {
public:
    Path() = default;
    explicit Path(PathGeometry geometry)
        : m_geometry(std::move(geometry))
    {
    }
    // A copy is deep and has no identity.
    Path(Path const& other)
        : m_geometry(other.m_geometry)
    {
    }
    Path& operator=(Path const& other)
    {
        m_geometry = other.m_geometry;
        m_identity.reset();
        return *this;
    }
    Path(Path&&) = default;
    Path& operator=(Path&&) = default;

    // Bytes that do not decode give the empty path.
    static Path decode(std::span<std::uint8_t const>);
    // The outline of every glyph at its pen position, its origin on the
    // baseline (the glyph's y plus the font's ascent). Runs of provisional,
    // same-style fonts are left out.
    static Path from_glyph_runs(std::span<text_layout::GlyphSequenceWithFont const>);
    // The glyphs one after another along the first contour of the guide from
    // start_offset on, each turned to the guide's direction at its origin.
    // Placing ends at the first glyph whose middle would pass the contour's
    // end; runs of provisional fonts are left out without ending it. A guide
    // without a contour gives the empty path.
    static Path from_glyph_runs_along_path(PathGeometry const& guide, std::span<text_layout::GlyphSequenceWithFont const>, float start_offset);

    PathGeometry const& geometry() const { return m_geometry; }

    std::optional<std::uint64_t> identity() const { return m_identity; }
    // The cell is written once: false, and nothing changes, when it already
    // holds a value.
    bool set_identity(std::uint64_t);

    void move_to(float x, float y);
    // Without a subpath only starts one at (x, y).
    void line_to(float x, float y);
    void quad_to(float cx, float cy, float x, float y);
    void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
    // Ends in a Move to the subpath's start.
    void close();
    // Without a subpath only starts one at the end point.
    void elliptic_arc_to(bool large_arc, bool sweep, float x, float y, float radius_x, float radius_y, float rotation);
    void arc_to(bool large_arc, bool sweep, float x, float y, float radius);
    void append(Path const& other);
    void set_fill_rule(FillRule);

    RectF bounds() const { return m_geometry.bounds(); }
    PathView view() const { return m_geometry.view(); }
    Path transformed(AffineTransform const& transform) const { return Path(m_geometry.transformed(transform)); }
    ak::Vector<std::uint8_t> encode() const;

    // The outline whose non-zero fill is the stroke, as a new path.
    Path stroke(StrokeStyle const& style) const { return Path(path::stroke(m_geometry, style)); }
    ak::String to_svg_path_data() const;
    float total_length() const { return measure::total_length(m_geometry); }
    std::optional<PositionAndTangent> position_at_distance(float distance) const { return measure::position_at_distance(m_geometry, distance); }
    ak::Vector<DistanceSample> sample_by_distance() const { return measure::sample_by_distance(m_geometry); }
    // The rule is the caller's, not the path's own.
    bool contains(FillRule, float x, float y) const;

    // The records' equality; the identity is not compared.
    bool operator==(Path const& other) const { return this == &other || m_geometry == other.m_geometry; }

    // Names the type and its identity, for diagnostics.
    friend std::ostream& operator<<(std::ostream&, Path const&);

private:
    PathGeometry m_geometry;
    std::optional<std::uint64_t> m_identity;
};

}
