#pragma once

// Where an outline's ink lies within a horizontal band: the outline's
// segments, in pixels with y growing downwards, are cut with the band's two
// edges, and the leftmost and rightmost x found inside it are kept.

namespace Gfx {

struct BandPoint {
    double x{0};
    double y{0};
};

class BandCrossings {
public:
    // top < bottom for a band that can meet anything.
    BandCrossings(double top, double bottom);

    // Each adds the x of every crossing with an edge and of every point
    // strictly inside the band, the control points of curves among them.
    // Segments lying wholly above or below the band add nothing.
    //
    // What the extent guarantees: it spans every crossing of the outline
    // with the band's edges and every on-curve and off-curve point inside
    // the band, and each of its ends is one of those. So it covers the ink in
    // the band wherever the ink's leftmost and rightmost points there are
    // such points: always for lines, and for curves whose sideways extremes
    // sit on their end points, as fonts draw them; there the control points
    // may take it past the ink. A curve that bulges sideways within the band
    // further than all of its points there, with the control points on that
    // side above or below the band, is not followed: the extent can fall
    // short of the ink by that bulge. A synthetic oblique's shear moves the
    // extremes off the end points and can do this.
    void line(BandPoint from, BandPoint to);
    void quadratic(BandPoint from, BandPoint control, BandPoint to);
    void cubic(BandPoint from, BandPoint control1, BandPoint control2, BandPoint to);

    // Something with a width was found.
    bool has_extent() const { return m_minimum < m_maximum; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }

private:
    bool misses_band(double smallest_y, double largest_y) const { return largest_y < m_top || smallest_y > m_bottom; }
    bool is_inside(double y) const { return m_top < y && y < m_bottom; }
    void include(double x);
    void include_if_inside(BandPoint);

    double m_top;
    double m_bottom;
    double m_minimum;
    double m_maximum;
};

}
