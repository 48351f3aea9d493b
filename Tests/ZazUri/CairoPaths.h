#pragma once

// Our paths handed to cairo, the independent reference of the path tests.
// Cairo has no quadratic or conic segments: quadratics become the cubics
// they are, and each conic is cut into eight pieces whose cubic
// approximations stray by less than 1e-6 of the curve's size.

#include <ZazUri/SecondHalf/path/geometry.h>
#include <cairo.h>
#include <cmath>
#include <vector>

namespace PathTests {

struct CairoConic {
    double x0, y0, x1, y1, x2, y2, weight;
};

// Halves a conic at t = 1/2; both halves are conics again.
inline std::pair<CairoConic, CairoConic> split_conic(CairoConic const& c)
{
    double const w = c.weight;
    double const mx = (c.x0 + 2 * w * c.x1 + c.x2) / (2 * (1 + w));
    double const my = (c.y0 + 2 * w * c.y1 + c.y2) / (2 * (1 + w));
    double const half_weight = std::sqrt((1 + w) / 2);
    return {
        {c.x0, c.y0, (c.x0 + w * c.x1) / (1 + w), (c.y0 + w * c.y1) / (1 + w), mx, my, half_weight},
        {mx, my, (w * c.x1 + c.x2) / (1 + w), (w * c.y1 + c.y2) / (1 + w), c.x2, c.y2, half_weight},
    };
}

inline void add_conic(cairo_t* cairo, CairoConic const& conic, int levels)
{
    if (levels > 0) {
        auto const [first, second] = split_conic(conic);
        add_conic(cairo, first, levels - 1);
        add_conic(cairo, second, levels - 1);
        return;
    }
    // The cubic through the conic's ends and its midpoint, tangent at both
    // ends.
    double const k = 4 * conic.weight / (3 * (1 + conic.weight));
    cairo_curve_to(cairo, conic.x0 + k * (conic.x1 - conic.x0), conic.y0 + k * (conic.y1 - conic.y0), conic.x2 + k * (conic.x1 - conic.x2),
        conic.y2 + k * (conic.y1 - conic.y2), conic.x2, conic.y2);
}

inline void add_to_cairo(cairo_t* cairo, gfx::path::PathGeometry const& geometry)
{
    using gfx::path::PathVerb;
    for (auto const& segment : geometry.segments()) {
        auto const& p = segment.points;
        switch (segment.verb) {
        case PathVerb::Move:
            cairo_move_to(cairo, p[0].x, p[0].y);
            break;
        case PathVerb::Line:
            cairo_line_to(cairo, p[1].x, p[1].y);
            break;
        case PathVerb::Quad:
            cairo_curve_to(cairo, p[0].x + 2.0 / 3 * (p[1].x - p[0].x), p[0].y + 2.0 / 3 * (p[1].y - p[0].y), p[2].x + 2.0 / 3 * (p[1].x - p[2].x),
                p[2].y + 2.0 / 3 * (p[1].y - p[2].y), p[2].x, p[2].y);
            break;
        case PathVerb::Conic:
            add_conic(cairo, {p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, segment.weight}, 3);
            break;
        case PathVerb::Cubic:
            cairo_curve_to(cairo, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
            break;
        case PathVerb::Close:
            cairo_close_path(cairo);
            break;
        }
    }
}

// Cairo keeps device coordinates in 24.8 fixed point and raises smaller
// tolerances to 1/256 of a device unit. Drawn at 256 times their size, our
// paths keep 1/65536 of a unit, and the tolerance (in our units) can be as
// fine as 1/65536 too.
inline void draw_finely(cairo_t* cairo, double tolerance)
{
    constexpr double scale = 256;
    cairo_scale(cairo, scale, scale);
    cairo_set_tolerance(cairo, tolerance * scale);
}

// An A8 image to draw on, freed with the object.
class CairoCanvas {
public:
    CairoCanvas(int width, int height)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height))
        , m_cairo(cairo_create(m_surface))
    {
    }
    ~CairoCanvas()
    {
        cairo_destroy(m_cairo);
        cairo_surface_destroy(m_surface);
    }
    CairoCanvas(CairoCanvas const&) = delete;
    CairoCanvas& operator=(CairoCanvas const&) = delete;

    cairo_t* cairo() const { return m_cairo; }

    // Coverage per pixel, 0 to 255.
    std::vector<unsigned char> pixels() const
    {
        cairo_surface_flush(m_surface);
        auto const* data = cairo_image_surface_get_data(m_surface);
        int const stride = cairo_image_surface_get_stride(m_surface);
        int const width = cairo_image_surface_get_width(m_surface);
        int const height = cairo_image_surface_get_height(m_surface);
        std::vector<unsigned char> pixels;
        pixels.reserve(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            pixels.insert(pixels.end(), data + y * stride, data + y * stride + width);
        return pixels;
    }

private:
    cairo_surface_t* m_surface;
    cairo_t* m_cairo;
};

}
