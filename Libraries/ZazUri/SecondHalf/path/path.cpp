/*
 * Connects Path to the code that does its work: edits go to the geometry record, while encoding,
 * SVG text and hit tests are handed that record read-only. Mutators clear the identity first and
 * then change the geometry, so an identity set for the old outline is never reported for the new
 * one. After such a clear, set_identity can succeed once more.
 */
#include <ZazUri/SecondHalf/path/encoding.h>
#include <ZazUri/SecondHalf/path/hit_test.h>
#include <ZazUri/SecondHalf/path/path.h>
#include <ZazUri/SecondHalf/path/svg_text.h>
#include <ostream>

namespace gfx::path {

Path Path::decode(std::span<std::uint8_t const> bytes)
{
    auto geometry = encoding::decode(bytes);
    if (!geometry)
        return {};
    return Path(std::move(*geometry));
}

bool Path::set_identity(std::uint64_t identity)
{
    // Tests presence, not value: a stored identity of 0 also blocks a second write. After
    // set_identity(0), set_identity(7) returns false and 0 stays.
    if (m_identity)
        return false;
    m_identity = identity;
    return true;
}

void Path::move_to(float x, float y)
{
    m_identity.reset();
    m_geometry.canvas_move_to(x, y);
}

void Path::line_to(float x, float y)
{
    m_identity.reset();
    m_geometry.canvas_line_to(x, y);
}

void Path::quad_to(float cx, float cy, float x, float y)
{
    m_identity.reset();
    m_geometry.canvas_quad_to(cx, cy, x, y);
}

void Path::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    m_identity.reset();
    m_geometry.canvas_cubic_to(c1x, c1y, c2x, c2y, x, y);
}

void Path::close()
{
    m_identity.reset();
    m_geometry.canvas_close();
}

void Path::elliptic_arc_to(bool large_arc, bool sweep, float x, float y, float radius_x, float radius_y, float rotation)
{
    m_identity.reset();
    m_geometry.canvas_elliptic_arc_to(large_arc, sweep, x, y, radius_x, radius_y, rotation);
}

void Path::arc_to(bool large_arc, bool sweep, float x, float y, float radius)
{
    m_identity.reset();
    m_geometry.canvas_arc_to(large_arc, sweep, x, y, radius);
}

void Path::append(Path const& other)
{
    // Cleared even when other is empty. With path.append(path) the argument loses its identity
    // too, as both are one object.
    m_identity.reset();
    m_geometry.append(other.m_geometry);
}

void Path::set_fill_rule(FillRule rule)
{
    // There is no comparison with the current rule, so setting the same rule again still drops the
    // identity.
    m_identity.reset();
    m_geometry.set_fill_rule(rule);
}

ak::Vector<std::uint8_t> Path::encode() const
{
    return encoding::encode(m_geometry);
}

ak::String Path::to_svg_path_data() const
{
    return svg_text::to_svg_path_data(m_geometry);
}

bool Path::contains(FillRule rule, float x, float y) const
{
    return hit_test::contains(m_geometry, rule, x, y);
}

std::ostream& operator<<(std::ostream& stream, Path const& path)
{
    stream << "Path { identity: ";
    // An identity of 0 prints as 0; "none" appears only when nothing is stored.
    if (path.m_identity)
        stream << *path.m_identity;
    else
        stream << "none";
    return stream << " }";
}

}
