#pragma once

// Back-to-front ordering of planar polygons in 3D for one eye position, with
// the polygons that cross another's plane split along it; and the companions
// that turn a rectangle or points under a 4×4 transform into such a polygon.
// All of it is pure functions over the values passed in.

#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/SecondHalf/geometry/geometry.h>
#include <ZazUri/SecondHalf/geometry/matrix.h>
#include <cstdint>
#include <span>

namespace gfx {

struct Point3 {
    float x{0};
    float y{0};
    float z{0};

    bool operator==(Point3 const&) const = default;
};

}

namespace gfx::bsp_tree {

struct BspPolygon {
    ak::Vector<Point3> points;
    // Which polygon of the caller this is (or is a piece of); carried through.
    std::uint64_t id{0};
    // Set on every piece that splitting produced.
    bool split{false};
};

// The polygons and pieces of polygons in painting order, farthest first.
// Polygons with fewer than 3 points or without area are dropped. Only the
// transform's first three rows are read: they scale the tolerance within
// which a point counts as lying in a plane.
ak::Vector<BspPolygon> order_polygons(ak::Vector<BspPolygon> polygons, Point4 eye, Matrix4x4 const& transform);

// The polygon clipped to w > 1e-5, each vertex divided by its w.
ak::Vector<Point3> clip_to_positive_w(std::span<Point4 const> points);

// The corners (x, y), (x + width, y), (x + width, y + height), (x, y + height)
// at z = 0, transformed, clipped and divided.
ak::Vector<Point3> transform_rect_to_polygon(Matrix4x4 const& transform, RectF rect);
ak::Vector<Point3> transform_points_to_polygon(Matrix4x4 const& transform, std::span<Point3 const> points);

// Whether the transformed points lie on both sides of w = 1e-5 (a NaN w
// counts as behind).
bool crosses_w_plane(Matrix4x4 const& transform, std::span<Point3 const> points);

}
