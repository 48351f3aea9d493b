// A 1920 × 1080 picture to RGBA through our converter and through
// libswscale, both on one thread, BT.709 at limited range. libswscale runs
// with point sampling, the nearest-chroma conversion that ours does, at its
// fastest (no exact-rounding flags).

#include <ZazUri/FFI/Yuv.h>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr std::uint32_t width = 1920;
constexpr std::uint32_t height = 1080;
// Chroma is halved both ways, so one pair of samples serves a block of 2 by 2 pixels and a chroma
// plane is 960 by 540.
constexpr std::uint32_t chroma_width = width / 2;
constexpr std::uint32_t chroma_height = height / 2;

enum class Layout {
    Nv12,
    P010,
    Planar8,
    Planar10,
};

struct Picture {
    // The 8-bit layouts fill bytes and the 10-bit ones words; the other array stays empty, as does
    // the third plane of an interleaved layout.
    std::vector<std::uint8_t> bytes[3];
    std::vector<std::uint16_t> words[3];
};

// Noise within limited range.
Picture make_picture(Layout layout)
{
    // The fixed seed gives Ours and Swscale the same picture for the same layout.
    std::mt19937 random(1080);
    std::uniform_int_distribution<unsigned> sample(16, 235);
    Picture picture;
    std::size_t const lengths[3] = {std::size_t{width} * height, std::size_t{chroma_width} * chroma_height, std::size_t{chroma_width} * chroma_height};
    bool const interleaved = layout == Layout::Nv12 || layout == Layout::P010;
    int const planes = interleaved ? 2 : 3;
    for (int plane = 0; plane < planes; ++plane) {
        // The second plane of an interleaved layout holds both chroma channels, so it has 2 * 960
        // * 540 = 1,036,800 samples.
        std::size_t const length = lengths[plane] * (interleaved && plane == 1 ? 2 : 1);
        for (std::size_t i = 0; i < length; ++i) {
            // Ten-bit samples are the 8-bit value times 4, so 235 becomes 940. Planar10 keeps that
            // in the low bits, while P010 wants it in the upper ten: 940 << 6 is 60160, the same
            // as 235 << 8.
            unsigned const value = sample(random);
            if (layout == Layout::Nv12 || layout == Layout::Planar8)
                picture.bytes[plane].push_back(static_cast<std::uint8_t>(value));
            else
                picture.words[plane].push_back(static_cast<std::uint16_t>(layout == Layout::P010 ? value << 8 : value << 2));
        }
    }
    return picture;
}

bool convert_with_ours(Layout layout, Picture const& p, std::uint8_t* destination)
{
    switch (layout) {
    case Layout::Nv12:
        return gfx_yuv_nv12_to_rgba(p.bytes[0].data(), width, p.bytes[1].data(), width, width, height, destination, 4 * width, 0, 0);
    case Layout::P010:
        // The source strides count samples, not bytes: a row of 1920 words is passed as 1920. An
        // interleaved chroma row has 960 pairs, hence the full width again.
        return gfx_yuv_p010_to_rgba(p.words[0].data(), width, p.words[1].data(), width, width, height, destination, 4 * width, 0, 0);
    case Layout::Planar8:
        return gfx_yuv_planar8_to_rgba(p.bytes[0].data(), width, p.bytes[1].data(), chroma_width, p.bytes[2].data(), chroma_width, width, height, true,
            true, destination, 4 * width, 0, 0);
    case Layout::Planar10:
        return gfx_yuv_planar16_to_rgba(p.words[0].data(), width, p.words[1].data(), chroma_width, p.words[2].data(), chroma_width, width, height, 10,
            true, true, destination, 4 * width, 0, 0);
    }
    return false;
}

void Ours(benchmark::State& state, Layout layout)
{
    auto const picture = make_picture(layout);
    // Allocated once and overwritten by each pass, so the allocation is not timed.
    std::vector<std::uint8_t> destination(std::size_t{4} * width * height);
    for (auto _ : state) {
        if (!convert_with_ours(layout, picture, destination.data()))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(destination.data());
    }
    // Items are pixels, 2,073,600 for each iteration, here and in Swscale, so the two rates
    // compare directly.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * width * height);
}

AVPixelFormat swscale_format(Layout layout)
{
    switch (layout) {
    case Layout::Nv12:
        return AV_PIX_FMT_NV12;
    case Layout::P010:
        // The words are stored in the machine's own byte order, so the little-endian formats here
        // and below fit a little-endian machine.
        return AV_PIX_FMT_P010LE;
    case Layout::Planar8:
        return AV_PIX_FMT_YUV420P;
    case Layout::Planar10:
        return AV_PIX_FMT_YUV420P10LE;
    }
    return AV_PIX_FMT_NONE;
}

void Swscale(benchmark::State& state, Layout layout)
{
    auto const picture = make_picture(layout);
    bool const eight_bit = layout == Layout::Nv12 || layout == Layout::Planar8;
    int const sample_size = eight_bit ? 1 : 2;
    bool const interleaved = layout == Layout::Nv12 || layout == Layout::P010;
    // libswscale takes arrays of four planes and strides; entries that a layout does not use stay
    // null and zero.
    std::uint8_t const* planes[4] = {};
    int strides[4] = {};
    for (int plane = 0; plane < (interleaved ? 2 : 3); ++plane) {
        planes[plane] = eight_bit ? picture.bytes[plane].data() : reinterpret_cast<std::uint8_t const*>(picture.words[plane].data());
        // libswscale counts strides in bytes: 3840 for either plane of P010, but 1920 for a chroma
        // row of Planar10.
        strides[plane] = static_cast<int>(plane == 0 || interleaved ? width : chroma_width) * sample_size;
    }
    std::vector<std::uint8_t> destination(std::size_t{4} * width * height);
    std::uint8_t* destinations[4] = {destination.data()};
    int const destination_strides[4] = {static_cast<int>(4 * width)};
    // Source and destination have the same size, so nothing is resized and the format conversion
    // is what remains.
    SwsContext* context = sws_getContext(width, height, swscale_format(layout), width, height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
    // Range 0 marks the source as limited and range 1 the destination as full. Brightness 0 with
    // contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point, leaves the colours
    // unadjusted.
    sws_setColorspaceDetails(context, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    for (auto _ : state) {
        // The whole picture goes in as one slice, from row 0 over the full height.
        sws_scale(context, planes, strides, 0, height, destinations, destination_strides);
        benchmark::DoNotOptimize(destination.data());
    }
    sws_freeContext(context);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * width * height);
}

}

// Each layout is registered for both converters in turn under one case name, so Ours/Nv12 and
// Swscale/Nv12 stand next to each other in the report.
BENCHMARK_CAPTURE(Ours, Nv12, Layout::Nv12);
BENCHMARK_CAPTURE(Swscale, Nv12, Layout::Nv12);
BENCHMARK_CAPTURE(Ours, P010, Layout::P010);
BENCHMARK_CAPTURE(Swscale, P010, Layout::P010);
BENCHMARK_CAPTURE(Ours, Planar420_8bit, Layout::Planar8);
BENCHMARK_CAPTURE(Swscale, Planar420_8bit, Layout::Planar8);
BENCHMARK_CAPTURE(Ours, Planar420_10bit, Layout::Planar10);
BENCHMARK_CAPTURE(Swscale, Planar420_10bit, Layout::Planar10);
