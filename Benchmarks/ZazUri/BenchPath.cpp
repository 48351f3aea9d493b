/*
 * Times building, bounding, decoding, stroking, flattening and hit-testing a path, next to cairo,
 * FreeType or a plain byte copy doing comparable work. Fixed seeds generate the input lists, which
 * are built on first use and then shared, so rival benchmarks replay the same coordinates. steps()
 * feeds the large path through build(). scribble_steps() feeds the small one, which becomes our
 * geometry in scribble(), cairo calls in add_scribble_to_cairo() and a FreeType outline inside
 * FreeTypeStroke.
 */
#include <ZazUri/SecondHalf/path/encoding.h>
#include <ZazUri/SecondHalf/path/geometry.h>
#include <ZazUri/SecondHalf/path/hit_test.h>
#include <ZazUri/SecondHalf/path/measure.h>
#include <ZazUri/SecondHalf/path/stroke.h>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <ft2build.h>
#include <random>
#include <vector>
#include FT_FREETYPE_H
#include FT_STROKER_H

// A path of 100,000 segments, half lines and half cubics, built and bounded
// by our path record and by cairo's path; then the decoding of its encoding
// against a plain copy of the same bytes, the least any decoder must do.
// Then a scribble of 600 segments in a 1000-unit square, stroked, flattened
// and hit-tested by us, by cairo and (stroking) by FreeType's stroker.

namespace {

constexpr int segment_count = 100'000;

// All six coordinates are filled for either kind, but a line reads only the first two.
struct Step {
    bool cubic;
    float coordinates[6];
};

std::vector<Step> const& steps()
{
    static std::vector<Step> const steps = [] {
        std::mt19937 random(49);
        std::uniform_real_distribution<float> coordinate(-1000, 1000);
        std::vector<Step> steps(segment_count);
        for (auto& step : steps) {
            // An odd draw gives a cubic and an even one a line, so the halves are about equal, not
            // exactly.
            step.cubic = random() % 2;
            for (auto& value : step.coordinates)
                value = coordinate(random);
        }
        return steps;
    }();
    return steps;
}

gfx::path::PathGeometry build()
{
    gfx::path::PathGeometry geometry;
    geometry.move_to(0, 0);
    for (auto const& step : steps()) {
        auto const* c = step.coordinates;
        if (step.cubic)
            geometry.cubic_to(c[0], c[1], c[2], c[3], c[4], c[5]);
        else
            geometry.line_to(c[0], c[1]);
    }
    return geometry;
}

void BuildAndBound(benchmark::State& state)
{
    for (auto _ : state) {
        auto const geometry = build();
        benchmark::DoNotOptimize(geometry.bounds());
    }
}
BENCHMARK(BuildAndBound)->Unit(benchmark::kMicrosecond);

void CairoBuildAndBound(benchmark::State& state)
{
    // Nothing is painted, so one pixel is enough: cairo's path extents depend on neither the
    // surface size nor the clip.
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    auto* cairo = cairo_create(surface);
    for (auto _ : state) {
        // The context keeps its path between iterations; without this each pass would append
        // another 100,000 segments to the last.
        cairo_new_path(cairo);
        cairo_move_to(cairo, 0, 0);
        for (auto const& step : steps()) {
            auto const* c = step.coordinates;
            if (step.cubic)
                cairo_curve_to(cairo, c[0], c[1], c[2], c[3], c[4], c[5]);
            else
                cairo_line_to(cairo, c[0], c[1]);
        }
        double extents[4];
        cairo_path_extents(cairo, &extents[0], &extents[1], &extents[2], &extents[3]);
        benchmark::DoNotOptimize(extents);
    }
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
}
BENCHMARK(CairoBuildAndBound)->Unit(benchmark::kMicrosecond);

void Decode(benchmark::State& state)
{
    // Encoded before the loop so that only decoding is timed. CopyBytes encodes the same path,
    // which makes the two byte rates comparable.
    auto const bytes = gfx::path::encoding::encode(build());
    for (auto _ : state) {
        auto decoded = gfx::path::encoding::decode(bytes);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(Decode)->Unit(benchmark::kMicrosecond);

void CopyBytes(benchmark::State& state)
{
    auto const bytes = gfx::path::encoding::encode(build());
    for (auto _ : state) {
        // A new vector for each pass makes the allocation and its zero fill part of the time,
        // along with the copy.
        std::vector<std::uint8_t> copy(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(CopyBytes)->Unit(benchmark::kMicrosecond);

// 12 open subpaths of 50 segments: lines, quadratics and cubics in turn;
// FreeType's outlines hold at most 32767 points, and its stroke of this one
// about 19,000.
struct ScribbleStep {
    // Move and Line use the first two coordinates, Quad four and Cubic all six.
    gfx::path::PathVerb verb;
    float coordinates[6];
};

std::vector<ScribbleStep> const& scribble_steps()
{
    static std::vector<ScribbleStep> const steps = [] {
        std::mt19937 random(50);
        // The margin of 20 keeps the points, and so the curves between them, inside the 1000-unit
        // canvas; only the stroke's width and miters can reach further out.
        std::uniform_real_distribution<float> coordinate(20, 980);
        std::vector<ScribbleStep> steps;
        for (int subpath = 0; subpath < 12; ++subpath) {
            // Elements in braces are evaluated left to right, so x is drawn before y.
            steps.push_back({gfx::path::PathVerb::Move, {coordinate(random), coordinate(random)}});
            for (int segment = 0; segment < 50; ++segment) {
                // Segments 0, 1 and 2 are a line, a quadratic and a cubic, and then the cycle
                // repeats. Fifty segments give 17, 17 and 16 of them, so a subpath with its move
                // has 1 + 17 + 34 + 48 = 100 points.
                ScribbleStep step{segment % 3 == 0 ? gfx::path::PathVerb::Line : segment % 3 == 1 ? gfx::path::PathVerb::Quad
                                                                                                  : gfx::path::PathVerb::Cubic,
                    {}};
                // Six values are drawn whatever the verb, so changing a segment's kind leaves the
                // coordinates of later ones as they were.
                for (auto& value : step.coordinates)
                    value = coordinate(random);
                steps.push_back(step);
            }
        }
        return steps;
    }();
    return steps;
}

gfx::path::PathGeometry const& scribble()
{
    static gfx::path::PathGeometry const geometry = [] {
        gfx::path::PathGeometry geometry;
        for (auto const& step : scribble_steps()) {
            auto const* c = step.coordinates;
            switch (step.verb) {
            case gfx::path::PathVerb::Move:
                geometry.move_to(c[0], c[1]);
                break;
            case gfx::path::PathVerb::Line:
                geometry.line_to(c[0], c[1]);
                break;
            case gfx::path::PathVerb::Quad:
                geometry.quad_to(c[0], c[1], c[2], c[3]);
                break;
            // Cubic is the one kind left, as scribble_steps() makes no Close; the subpaths stay
            // open.
            default:
                geometry.cubic_to(c[0], c[1], c[2], c[3], c[4], c[5]);
                break;
            }
        }
        return geometry;
    }();
    return geometry;
}

// Appends to whatever path the context holds, so a caller has to start from an empty one.
void add_scribble_to_cairo(cairo_t* cairo)
{
    double x = 0;
    double y = 0;
    for (auto const& step : scribble_steps()) {
        auto const* c = step.coordinates;
        switch (step.verb) {
        case gfx::path::PathVerb::Move:
            cairo_move_to(cairo, c[0], c[1]);
            break;
        case gfx::path::PathVerb::Line:
            cairo_line_to(cairo, c[0], c[1]);
            break;
        case gfx::path::PathVerb::Quad:
            // cairo has no quadratic, so the curve is raised to a cubic whose controls lie two
            // thirds of the way from each end to the quadratic's control. From 0 to 9 with the
            // control at 3, they are 2 and 5.
            cairo_curve_to(cairo, x + 2.0 / 3 * (c[0] - x), y + 2.0 / 3 * (c[1] - y), c[2] + 2.0 / 3 * (c[0] - c[2]), c[3] + 2.0 / 3 * (c[1] - c[3]), c[2], c[3]);
            break;
        default:
            cairo_curve_to(cairo, c[0], c[1], c[2], c[3], c[4], c[5]);
            break;
        }
        // The raised curve above needs the point where its segment starts, which is where this
        // step ended.
        cairo_get_current_point(cairo, &x, &y);
    }
}

// CairoStroke repeats these values and FreeTypeStroke passes them in its own units, so a change
// here has to be made there too or the strokes stop being comparable.
gfx::path::StrokeStyle scribble_style()
{
    gfx::path::StrokeStyle style;
    style.width = 6;
    style.cap = gfx::path::LineCap::Butt;
    style.join = gfx::path::LineJoin::Miter;
    style.miter_limit = 10;
    return style;
}

// Owns an alpha-only surface and its context, so a benchmark frees both by leaving its scope.
class A8Canvas {
public:
    A8Canvas()
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1000, 1000))
        , m_cairo(cairo_create(m_surface))
    {
    }
    ~A8Canvas()
    {
        cairo_destroy(m_cairo);
        cairo_surface_destroy(m_surface);
    }
    cairo_t* cairo() const { return m_cairo; }

private:
    // Declared before m_cairo because members are initialised in this order and the context is
    // created from the surface.
    cairo_surface_t* m_surface;
    cairo_t* m_cairo;
};

void Stroke(benchmark::State& state)
{
    auto const style = scribble_style();
    std::size_t verbs_out = 0;
    for (auto _ : state) {
        auto const stroked = gfx::path::stroke(scribble(), style);
        // Each pass strokes the same path, so the last count stands for all of them.
        verbs_out = stroked.verbs().size();
        benchmark::DoNotOptimize(stroked.verbs().data());
    }
    state.counters["verbs_out_per_verb_in"] = static_cast<double>(verbs_out) / scribble().verbs().size();
}
BENCHMARK(Stroke)->Unit(benchmark::kMicrosecond);

// The same outline in 26.6 fixed point, each subpath one contour, stroked
// as open contours and exported into a new outline.
void FreeTypeStroke(benchmark::State& state)
{
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    auto const add = [&](float x, float y, char tag) {
        // In 26.6 fixed point 20.5 becomes 1312. Points and tags grow together here because
        // FreeType matches them by index.
        points.push_back({std::lround(x * 64), std::lround(y * 64)});
        tags.push_back(tag);
    };
    for (auto const& step : scribble_steps()) {
        auto const* c = step.coordinates;
        switch (step.verb) {
        case gfx::path::PathVerb::Move:
            // A contour is recorded as the index of its last point, which is known only when the
            // next move arrives. With 100 points to a subpath the ends are 99, 199 and so on; the
            // first move has no contour before it.
            if (!points.empty())
                contours.push_back(static_cast<short>(points.size() - 1));
            add(c[0], c[1], FT_CURVE_TAG_ON);
            break;
        case gfx::path::PathVerb::Line:
            add(c[0], c[1], FT_CURVE_TAG_ON);
            break;
        case gfx::path::PathVerb::Quad:
            add(c[0], c[1], FT_CURVE_TAG_CONIC);
            add(c[2], c[3], FT_CURVE_TAG_ON);
            break;
        default:
            add(c[0], c[1], FT_CURVE_TAG_CUBIC);
            add(c[2], c[3], FT_CURVE_TAG_CUBIC);
            add(c[4], c[5], FT_CURVE_TAG_ON);
            break;
        }
    }
    // No move follows the last subpath, so its end, 1199, is added here.
    contours.push_back(static_cast<short>(points.size() - 1));
    FT_Outline outline{};
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = static_cast<short>(contours.size());
    // The outline borrows the vectors' storage, so nothing may be added to them from here on.
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = contours.data();

    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Stroker stroker;
    FT_Stroker_New(library, &stroker);
    // FreeType takes a radius, so half of the width 6, in 26.6 fixed point, and the miter limit in
    // 16.16.
    FT_Stroker_Set(stroker, 3 * 64, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER, 10 << 16);
    for (auto _ : state) {
        // The last argument marks the contours as open. Parsing rewinds the stroker, so nothing of
        // the previous pass stays in it.
        FT_Stroker_ParseOutline(stroker, &outline, 1);
        FT_UInt point_count = 0;
        FT_UInt contour_count = 0;
        FT_Stroker_GetCounts(stroker, &point_count, &contour_count);
        FT_Outline stroked;
        // Sized from the counts just asked for; it fails when they exceed what an outline can
        // hold, and the break still reaches the clean-up below.
        if (FT_Outline_New(library, point_count, contour_count, &stroked) != 0) {
            state.SkipWithError("FreeType cannot hold the stroked outline");
            break;
        }
        // FT_Outline_New sets both counts to the full capacity, while the export appends after the
        // points already counted, so they go back to zero first.
        stroked.n_points = 0;
        stroked.n_contours = 0;
        FT_Stroker_Export(stroker, &stroked);
        benchmark::DoNotOptimize(stroked.points);
        FT_Outline_Done(library, &stroked);
    }
    FT_Stroker_Done(stroker);
    FT_Done_FreeType(library);
}
BENCHMARK(FreeTypeStroke)->Unit(benchmark::kMicrosecond);

// Our outline filled by cairo, against cairo's own stroker: the stroke on an
// A8 image either way. Miter joins and butt caps make only polygons.
void StrokeFilledByCairo(benchmark::State& state)
{
    A8Canvas canvas;
    auto const style = scribble_style();
    for (auto _ : state) {
        auto const stroked = gfx::path::stroke(scribble(), style);
        for (auto const& segment : stroked.segments()) {
            auto const& p = segment.points;
            switch (segment.verb) {
            case gfx::path::PathVerb::Move:
                cairo_move_to(canvas.cairo(), p[0].x, p[0].y);
                break;
            case gfx::path::PathVerb::Close:
                cairo_close_path(canvas.cairo());
                break;
            // Handles lines: p[0] is where the segment starts and p[1] where it ends. A curve
            // arriving here would be reduced to a line to p[1], so other joins or caps would need
            // cases of their own.
            default:
                cairo_line_to(canvas.cairo(), p[1].x, p[1].y);
                break;
            }
        }
        // The context's default winding rule keeps areas filled where the outline overlaps itself
        // in the same direction; even-odd would cut holes there. Filling also clears the path, so
        // the next pass starts empty.
        cairo_fill(canvas.cairo());
    }
}
BENCHMARK(StrokeFilledByCairo)->Unit(benchmark::kMicrosecond);

void CairoStroke(benchmark::State& state)
{
    A8Canvas canvas;
    cairo_set_line_width(canvas.cairo(), 6);
    cairo_set_line_cap(canvas.cairo(), CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(canvas.cairo(), CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(canvas.cairo(), 10);
    for (auto _ : state) {
        add_scribble_to_cairo(canvas.cairo());
        // Stroking clears the path, which is why each pass adds it again and its building is part
        // of the time.
        cairo_stroke(canvas.cairo());
    }
}
BENCHMARK(CairoStroke)->Unit(benchmark::kMicrosecond);

void SampleByDistance(benchmark::State& state)
{
    for (auto _ : state) {
        auto const samples = gfx::path::measure::sample_by_distance(scribble());
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(SampleByDistance)->Unit(benchmark::kMicrosecond);

void CairoCopyPathFlat(benchmark::State& state)
{
    A8Canvas canvas;
    // Added once, as flattening copies the path and leaves the original in the context.
    add_scribble_to_cairo(canvas.cairo());
    for (auto _ : state) {
        auto* flat = cairo_copy_path_flat(canvas.cairo());
        benchmark::DoNotOptimize(flat->data);
        // The caller owns the flat copy, so freeing it is timed along with making it.
        cairo_path_destroy(flat);
    }
}
BENCHMARK(CairoCopyPathFlat)->Unit(benchmark::kMicrosecond);

std::vector<gfx::path::PointF> const& query_points()
{
    static std::vector<gfx::path::PointF> const points = [] {
        std::mt19937 random(106);
        std::uniform_real_distribution<float> coordinate(0, 1000);
        // Contains and CairoInFill ask about all 100 points in each iteration, so a reported 500
        // microseconds means 5 for one query.
        std::vector<gfx::path::PointF> points(100);
        for (auto& point : points)
            point = {coordinate(random), coordinate(random)};
        return points;
    }();
    return points;
}

void Contains(benchmark::State& state)
{
    for (auto _ : state) {
        for (auto const point : query_points())
            benchmark::DoNotOptimize(gfx::path::hit_test::contains(scribble(), gfx::path::FillRule::NonZero, point.x, point.y));
    }
}
BENCHMARK(Contains)->Unit(benchmark::kMicrosecond);

void CairoInFill(benchmark::State& state)
{
    A8Canvas canvas;
    // cairo_in_fill leaves the path in place, so one build serves all queries. The context's
    // default winding rule matches the NonZero that Contains asks for.
    add_scribble_to_cairo(canvas.cairo());
    for (auto _ : state) {
        for (auto const point : query_points())
            benchmark::DoNotOptimize(cairo_in_fill(canvas.cairo(), point.x, point.y));
    }
}
BENCHMARK(CairoInFill)->Unit(benchmark::kMicrosecond);

}
