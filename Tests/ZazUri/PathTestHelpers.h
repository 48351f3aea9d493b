/*
 * build() runs the caller's steps on an empty geometry, and describe() turns a geometry into one
 * line of text that a test can compare. describe() walks the verbs and draws on the points and
 * weights as separate streams, so the three must agree in number and order.
 */
#pragma once

// Paths built from a list of steps, and written as short text for
// table-driven expectations.

#include <ZazUri/SecondHalf/path/geometry.h>
#include <functional>
#include <sstream>
#include <string>

namespace PathTests {

inline gfx::path::PathGeometry build(std::function<void(gfx::path::PathGeometry&)> const& steps)
{
    gfx::path::PathGeometry geometry;
    steps(geometry);
    return geometry;
}

// "M1,2 L3,4 Z", with "Q", "C" and "K<weight>:" for quads, cubics and conics.
inline std::string describe(gfx::path::PathGeometry const& geometry)
{
    using gfx::path::PathVerb;
    // Streams print six significant digits by default, so a conic weight of 0.70710678 reads
    // K0.707107: in an expectation.
    std::ostringstream text;
    auto points = geometry.points().begin();
    auto weights = geometry.weights().begin();
    auto write_points = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++points)
            text << (i == 0 ? "" : " ") << points->x << ',' << points->y;
    };
    bool first = true;
    for (auto const verb : geometry.verbs()) {
        text << (first ? "" : " ");
        first = false;
        switch (verb) {
        case PathVerb::Move:
            text << 'M';
            break;
        case PathVerb::Line:
            text << 'L';
            break;
        case PathVerb::Quad:
            text << 'Q';
            break;
        case PathVerb::Conic:
            // Only conics use up a weight, so the weight iterator moves on here alone.
            text << 'K' << *weights++ << ':';
            break;
        case PathVerb::Cubic:
            text << 'C';
            break;
        case PathVerb::Close:
            text << 'Z';
            break;
        }
        write_points(gfx::path::point_count_of(verb));
    }
    return text.str();
}

}
