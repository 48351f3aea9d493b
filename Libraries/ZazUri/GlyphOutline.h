#pragma once

// Glyph outlines drawn by harfbuzz into path records of the second half,
// behind gfx_glyph_outline_to_path of ZazUri/FFI/TextLayout.h.

#include <ZazUri/FFI/Path.h>

namespace Gfx {

// The drawing state of one glyph, which harfbuzz's draw callbacks drive. It
// writes the outline in pixels with y growing downwards, starts a subpath
// only when something is drawn, and drops segments that leave the pen where
// it was, so that the path gets no empty subpaths and no zero-length pieces.
class GlyphOutlineBuilder {
public:
    // The factors turn harfbuzz's scaled units into pixels.
    GlyphOutlineBuilder(GfxPath* path, float x_factor, float y_factor)
        : m_path(path)
        , m_x_factor(x_factor)
        , m_y_factor(y_factor)
    {
    }

    void move_to(float x, float y);
    void line_to(float x, float y);
    void quadratic_to(float control_x, float control_y, float x, float y);
    void cubic_to(float control1_x, float control1_y, float control2_x, float control2_y, float x, float y);
    void close_path();

private:
    bool is_current_point(float x, float y) const { return x == m_current_x && y == m_current_y; }
    void start_subpath_if_needed();
    float pixel_x(float x) const { return x * m_x_factor; }
    // 0 - y rather than -y, so that the baseline stays +0.
    float pixel_y(float y) const { return 0.0f - y * m_y_factor; }

    GfxPath* m_path;
    float m_x_factor;
    float m_y_factor;
    bool m_open{false};
    float m_current_x{0};
    float m_current_y{0};
};

}
