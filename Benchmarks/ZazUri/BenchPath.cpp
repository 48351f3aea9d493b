#include <ZazUri/path/encoding.h>
#include <ZazUri/path/geometry.h>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cstring>
#include <random>
#include <vector>

// A path of 100,000 segments, half lines and half cubics, built and bounded
// by our path record and by cairo's path; then the decoding of its encoding
// against a plain copy of the same bytes, the least any decoder must do.

namespace {

constexpr int segment_count = 100'000;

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
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    auto* cairo = cairo_create(surface);
    for (auto _ : state) {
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
        std::vector<std::uint8_t> copy(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(CopyBytes)->Unit(benchmark::kMicrosecond);

}
