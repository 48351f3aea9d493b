// The 2D library's second half against well-known alternatives on the same
// input: 4×4 inverses and point mapping against Eigen, filter decoding
// against a plain copy of the same bytes, and BSP ordering against sorting
// the same polygons by the depth of their centroids.

#include "FilterTestHelpers.h"
#include <Eigen/Dense>
#include <ZazUri/SecondHalf/geometry/bsp_tree.h>
#include <ZazUri/SecondHalf/geometry/matrix.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>

using gfx::Matrix4x4;
using gfx::Point3;
using gfx::Point4;

namespace {

// One iteration of the inverse and mapping benchmarks goes through all of these, so it adds 1024
// items.
constexpr std::size_t matrix_count = 1024;

// Rotations with a translation and a little perspective: well conditioned.
std::vector<Matrix4x4> const& sample_matrices()
{
    static std::vector<Matrix4x4> const matrices = [] {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> angle(-3, 3);
        std::uniform_real_distribution<float> offset(-5, 5);
        std::vector<Matrix4x4> result;
        for (std::size_t i = 0; i < matrix_count; ++i) {
            // The last three arguments form a vector of length 1, since 0.36 + 0.64 = 1.
            auto matrix = Matrix4x4::rotation(angle(random), 0.6f, 0.8f, 0);
            // The entries are stored row by row, so 3, 7 and 11 are the last column of the upper
            // three rows and hold the translation.
            matrix.entries[3] = offset(random);
            matrix.entries[7] = offset(random);
            matrix.entries[11] = offset(random);
            // Entry 14 lies in the bottom row and makes w depend on z. The factor keeps it within
            // 0.05 of zero, so the perspective stays slight.
            matrix.entries[14] = 0.01f * offset(random);
            result.push_back(matrix);
        }
        return result;
    }();
    return matrices;
}

std::vector<Eigen::Matrix4f> const& sample_eigen_matrices()
{
    static std::vector<Eigen::Matrix4f> const matrices = [] {
        std::vector<Eigen::Matrix4f> result;
        // Eigen stores a Matrix4f by columns. Mapping the entries as row-major before the
        // conversion keeps each value in its row and column; without it Eigen would work on the
        // transposes.
        for (auto const& matrix : sample_matrices())
            result.push_back(Eigen::Map<Eigen::Matrix<float, 4, 4, Eigen::RowMajor> const>(matrix.entries.data()));
        return result;
    }();
    return matrices;
}

void InverseOurs(benchmark::State& state)
{
    auto const& matrices = sample_matrices();
    for (auto _ : state) {
        for (auto const& matrix : matrices)
            benchmark::DoNotOptimize(matrix.inverse());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * matrices.size()));
}
BENCHMARK(InverseOurs);

void InverseEigen(benchmark::State& state)
{
    auto const& matrices = sample_eigen_matrices();
    for (auto _ : state) {
        for (auto const& matrix : matrices) {
            // In Eigen inverse() yields an expression that is evaluated on assignment, so it is
            // stored in a matrix to make sure the work is done inside the loop.
            Eigen::Matrix4f inverse = matrix.inverse();
            benchmark::DoNotOptimize(inverse);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * matrices.size()));
}
BENCHMARK(InverseEigen);

// Each result is the input of the next call, so the calls form a chain that cannot be reordered or
// dropped, and the time reflects latency. The coordinates are rotated, so (1, 2, 3) goes in first
// as (2, 3, 1), and w is set back to 1 at each step.
void MapPointOurs(benchmark::State& state)
{
    auto const& matrices = sample_matrices();
    for (auto _ : state) {
        Point4 point{1, 2, 3, 1};
        for (auto const& matrix : matrices)
            point = matrix.map_point({point.y, point.z, point.x, 1});
        benchmark::DoNotOptimize(point);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * matrices.size()));
}
BENCHMARK(MapPointOurs);

// Follows the same chain of swapped coordinates and reset w as MapPointOurs, so the two must be
// changed together.
void MapPointEigen(benchmark::State& state)
{
    auto const& matrices = sample_eigen_matrices();
    for (auto _ : state) {
        Eigen::Vector4f point(1, 2, 3, 1);
        for (auto const& matrix : matrices)
            point = matrix * Eigen::Vector4f(point.y(), point.z(), point.x(), 1);
        benchmark::DoNotOptimize(point);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * matrices.size()));
}
BENCHMARK(MapPointEigen);

// Random trees of every kind, about 20 KiB in all, as one Merge.
std::vector<std::uint8_t> const& sample_filter()
{
    static std::vector<std::uint8_t> const bytes = [] {
        filter_test::RandomTrees trees(7);
        gfx::filter::FilterOperation merge{gfx::filter::Merge{}};
        auto& slots = std::get<gfx::filter::Merge>(merge.node).slots;
        // Adds up the encoded size of each tree on its own and stops once the sum reaches 20480
        // bytes, so the last tree usually carries it somewhat past that.
        for (std::size_t size = 0; size < 20 * 1024;) {
            auto tree = trees.tree(4);
            // The size has to be taken before the tree is moved into its slot on the next line.
            size += filter_test::bytes_of(tree).size();
            slots.push_back(ak::make_box<gfx::filter::FilterOperation>(std::move(tree)));
        }
        return filter_test::bytes_of(merge);
    }();
    return bytes;
}

// The decoded tree is a temporary, so the time covers building it and destroying it again.
void FilterDecode(benchmark::State& state)
{
    auto const& bytes = sample_filter();
    for (auto _ : state)
        benchmark::DoNotOptimize(gfx::filter::FilterOperation::decode_from_bytes(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(FilterDecode);

// Gives a floor for the decoder: the least it costs to allocate room for the same bytes and move
// them.
void FilterBytesCopy(benchmark::State& state)
{
    auto const& bytes = sample_filter();
    for (auto _ : state) {
        ak::Vector<std::uint8_t> copy(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        // Letting the pointer escape and then clobbering memory forces the copied bytes to be
        // really written; otherwise the compiler could drop the memcpy, as nobody reads the copy.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(FilterBytesCopy);

// 200 tilted unit quads scattered through a box, as a 3D page of layers.
ak::Vector<gfx::bsp_tree::BspPolygon> const& sample_scene()
{
    static ak::Vector<gfx::bsp_tree::BspPolygon> const scene = [] {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> position(-20, 20);
        std::uniform_real_distribution<float> angle(-1, 1);
        ak::Vector<gfx::bsp_tree::BspPolygon> polygons;
        for (std::uint64_t id = 0; id < 200; ++id) {
            auto const transform = Matrix4x4::rotation(angle(random), 1, 0, 0).multiply(Matrix4x4::rotation(angle(random), 0, 1, 0));
            // Braced values are evaluated from left to right, so the three draws always land in x,
            // y and z in that order and the scene is the same on each run.
            Point4 const origin{position(random), position(random), position(random), 0};
            gfx::bsp_tree::BspPolygon polygon{{}, id, false};
            // The corners go round the quad in order, which keeps its outline from crossing
            // itself. They lie at 2 on either side of the centre, so a side is 4 long.
            for (auto [x, y] : {std::pair{-2.0f, -2.0f}, {2.0f, -2.0f}, {2.0f, 2.0f}, {-2.0f, 2.0f}}) {
                // The transform is made of rotations alone, so w stays 1 and the corner is used
                // without a division.
                auto const corner = transform.map_point({x, y, 0, 1});
                polygon.points.push_back({corner.x + origin.x, corner.y + origin.y, corner.z + origin.z});
            }
            polygons.push_back(std::move(polygon));
        }
        return polygons;
    }();
    return scene;
}

// Centres lie within 20 of the origin on each axis and corners less than 3 from their centre, so
// at z = 100 the eye is well outside the scene.
constexpr Point4 eye{0, 0, 100, 1};

// Splitting can give more pieces than the 200 polygons that went in, so the piece count is
// reported as a counter. The item rate still counts input polygons, which keeps it comparable with
// CentroidDepthSort.
void OrderPolygons(benchmark::State& state)
{
    auto const& scene = sample_scene();
    std::size_t pieces = 0;
    for (auto _ : state) {
        auto ordered = gfx::bsp_tree::order_polygons(scene, eye, Matrix4x4::identity());
        pieces = ordered.size();
        benchmark::DoNotOptimize(ordered.data());
    }
    state.counters["pieces"] = static_cast<double>(pieces);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * scene.size()));
}
BENCHMARK(OrderPolygons);

// The usual shortcut: farthest centroid first, without splitting.
void CentroidDepthSort(benchmark::State& state)
{
    auto const& scene = sample_scene();
    for (auto _ : state) {
        // The sort works in place, so each iteration needs a fresh unsorted copy; the cost of that
        // copy is part of the measured time.
        auto polygons = scene;
        // Ranks by the sum of the offsets from the eye without dividing by the number of points.
        // All polygons here have four, so the result is 16 times the squared distance of the
        // centroid and the order is the same. Polygons with differing point counts would need the
        // division.
        auto depth = [](gfx::bsp_tree::BspPolygon const& polygon) {
            Point3 sum;
            for (auto const& point : polygon.points) {
                sum.x += point.x - eye.x;
                sum.y += point.y - eye.y;
                sum.z += point.z - eye.z;
            }
            return sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
        };
        // The depth is worked out again for both sides of each comparison, and polygons of equal
        // depth keep their scene order.
        std::stable_sort(polygons.begin(), polygons.end(), [&](auto const& a, auto const& b) { return depth(a) > depth(b); });
        benchmark::DoNotOptimize(polygons.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * scene.size()));
}
BENCHMARK(CentroidDepthSort);

}
