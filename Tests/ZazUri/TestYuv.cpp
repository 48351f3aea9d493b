/*
 * Tests the gfx_yuv_* converters, which turn YUV planes into RGBA, over one table of layouts 8 to
 * 12 bits deep. Most of the conversion tests build a Picture of random or uniform samples,
 * allocate an Rgba with blank_rgba and pass both to convert, which picks the entry point for the
 * layout's kind. The result is compared with libswscale's conversion, with exact pixels, or with
 * the result for related samples. The remaining tests check which arguments are refused, accepted
 * or stop the process; where a refusal is expected, the destination starts as 0x5A bytes so that a
 * stray write shows.
 */
#include <ChildProcess.h>
#include <ZazUri/FFI/Yuv.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// Selects the entry point in convert. Nv12 and P010 carry chroma as one interleaved plane, the
// planar kinds as two separate planes; Planar16 serves both 10 and 12 bits, so its depth is passed
// along with the call.
enum class Kind {
    Nv12,
    P010,
    Planar8,
    Planar16,
};

struct Layout {
    char const* name;
    Kind kind;
    bool subsample_x;
    bool subsample_y;
    // Significant bits per sample. Test values are given in 8-bit terms and multiplied by 1 <<
    // (bit_depth - 8), so 235 becomes 940 at 10 bits and 3760 at 12.
    std::uint8_t bit_depth;
    // What libswscale converts for comparison.
    AVPixelFormat reference_format;
};

// The order matters: TwelveBitFourFourFourDropsItsTwoLowBits takes entry 7 and the last entry by
// position. A static_assert there catches a wrong depth or horizontal subsampling after entries
// are moved or added.
constexpr Layout layouts[] = {
    {"nv12", Kind::Nv12, true, true, 8, AV_PIX_FMT_NV12},
    {"p010", Kind::P010, true, true, 10, AV_PIX_FMT_P010LE},
    {"planar 8-bit 4:2:0", Kind::Planar8, true, true, 8, AV_PIX_FMT_YUV420P},
    {"planar 8-bit 4:2:2", Kind::Planar8, true, false, 8, AV_PIX_FMT_YUV422P},
    {"planar 8-bit 4:4:4", Kind::Planar8, false, false, 8, AV_PIX_FMT_YUV444P},
    {"planar 10-bit 4:2:0", Kind::Planar16, true, true, 10, AV_PIX_FMT_YUV420P10LE},
    {"planar 10-bit 4:2:2", Kind::Planar16, true, false, 10, AV_PIX_FMT_YUV422P10LE},
    {"planar 10-bit 4:4:4", Kind::Planar16, false, false, 10, AV_PIX_FMT_YUV444P10LE},
    {"planar 12-bit 4:2:0", Kind::Planar16, true, true, 12, AV_PIX_FMT_YUV420P12LE},
    {"planar 12-bit 4:2:2", Kind::Planar16, true, false, 12, AV_PIX_FMT_YUV422P12LE},
    // Converted with its two low bits dropped, so compared with the 10-bit
    // conversion of the samples shifted down.
    {"planar 12-bit 4:4:4", Kind::Planar16, false, false, 12, AV_PIX_FMT_YUV444P10LE},
};

// Luma weights of red and blue. Green is not stored because the three add up to 1, which
// swscale_inverse_table uses to recover it.
struct Weights {
    double kr;
    double kb;
};

// Indexed by the same matrix number that is passed to the converters, so the order must follow
// their numbering. The six entries cover 0 to 5; a matrix of 6 or more would read past the end
// here, and the converters are expected to refuse it.
constexpr Weights weights_by_matrix[] = {
    {0.2126, 0.0722},
    {0.30, 0.11},
    {0.222, 0.0713},
    {0.299, 0.114},
    {0.212, 0.087},
    {0.2627, 0.0593},
};

// One picture in any layout. 8-bit samples are kept in 16-bit vectors and
// narrowed when handed over.
struct Picture {
    Layout layout;
    std::uint32_t width{0};
    std::uint32_t height{0};
    std::vector<std::uint16_t> y;
    // For the interleaved kinds this holds the whole chroma plane, U and V alternating, and v
    // stays empty with a stride of 0.
    std::vector<std::uint16_t> u;
    std::vector<std::uint16_t> v;
    // Strides count samples, not bytes. convert_with_swscale multiplies them by the sample size
    // because libswscale wants bytes.
    std::uint32_t y_stride{0};
    std::uint32_t u_stride{0};
    std::uint32_t v_stride{0};

    bool interleaved() const { return layout.kind == Kind::Nv12 || layout.kind == Kind::P010; }
    // Rounds up, so that an odd width still has a chroma sample for its last column: 5 gives 3.
    // For interleaved layouts this counts U/V pairs, so a row holds twice as many samples.
    std::uint32_t chroma_width() const { return layout.subsample_x ? (width + 1) / 2 : width; }
    std::uint32_t chroma_rows() const { return layout.subsample_y ? (height + 1) / 2 : height; }
};

// Samples anywhere in the range's legal values: at limited range luma
// from 16 to 235 and chroma from 16 to 240 (scaled up for deeper samples).
// Strides are a few samples longer than the rows, so that rows are found by
// their stride and not by their width.
Picture random_picture(Layout const& layout, std::uint32_t width, std::uint32_t height, std::uint8_t range, std::mt19937& random)
{
    Picture picture{layout, width, height, {}, {}, {}};
    picture.y_stride = width + 5;
    // The padding differs from plane to plane, so a mixed-up stride shows as wrong pixels. At
    // width 66 with halved chroma, luma has 71 samples per row, planar U 36 and planar V 34, and
    // an interleaved row 2 × 33 + 3 = 69.
    picture.u_stride = (picture.interleaved() ? 2 * picture.chroma_width() : picture.chroma_width()) + 3;
    picture.v_stride = picture.interleaved() ? 0 : picture.chroma_width() + 1;
    unsigned const scale = 1u << (layout.bit_depth - 8);
    bool const full = range & GFX_YUV_RANGE_FULL;
    // Both ends of the distribution are included, hence the - 1 at full range: 10-bit samples run
    // from 0 to 1023 there, and from 64 to 940 at limited range.
    std::uniform_int_distribution<unsigned> luma(full ? 0 : 16 * scale, full ? 256 * scale - 1 : 235 * scale);
    std::uniform_int_distribution<unsigned> chroma(full ? 0 : 16 * scale, full ? 256 * scale - 1 : 240 * scale);
    // P010 keeps its samples in the high bits.
    unsigned const shift = layout.kind == Kind::P010 ? 6 : 0;
    // Fills the whole plane, padding included, so that samples read from beyond a row's width are
    // random values too. The shift by 6 still fits 16 bits, as 1023 << 6 is 65472.
    auto fill = [&](std::vector<std::uint16_t>& plane, std::size_t length, auto& distribution) {
        plane.resize(length);
        for (auto& value : plane)
            value = static_cast<std::uint16_t>(distribution(random) << shift);
    };
    // The planes draw from one generator in turn, so changing this order or a plane's length
    // changes the samples of every later picture made with the same generator.
    fill(picture.y, std::size_t{picture.y_stride} * height, luma);
    fill(picture.u, std::size_t{picture.u_stride} * picture.chroma_rows(), chroma);
    if (!picture.interleaved())
        fill(picture.v, std::size_t{picture.u_stride} * picture.chroma_rows(), chroma);
    return picture;
}

// Keeps the low byte of each sample, which loses nothing for 8-bit layouts. The braces pick the
// vector's iterator-range constructor, which converts element by element.
std::vector<std::uint8_t> narrow(std::vector<std::uint16_t> const& samples)
{
    return {samples.begin(), samples.end()};
}

struct Rgba {
    std::vector<std::uint8_t> pixels;
    std::uint32_t stride{0};
};

// Allocates 8 bytes more per row than the pixels need, so width 66 gives a stride of 272 rather
// than 264. The output must come from here or be sized alike before it is handed to convert, which
// doesn't resize it.
Rgba blank_rgba(Picture const& picture, std::uint8_t fill = 0x5A)
{
    std::uint32_t const stride = 4 * picture.width + 8;
    return {std::vector<std::uint8_t>(std::size_t{stride} * picture.height, fill), stride};
}

// Returns the converter's own verdict, false meaning a refused description. For 8-bit kinds the
// narrowed copies are locals that live until the call has returned. Strides pass through
// unchanged, as narrowing keeps the number of samples.
bool convert(Picture const& picture, Rgba& out, std::uint8_t range, std::uint8_t matrix)
{
    switch (picture.layout.kind) {
    case Kind::Nv12: {
        auto const y = narrow(picture.y);
        auto const uv = narrow(picture.u);
        return gfx_yuv_nv12_to_rgba(y.data(), picture.y_stride, uv.data(), picture.u_stride, picture.width, picture.height, out.pixels.data(),
            out.stride, range, matrix);
    }
    case Kind::P010:
        return gfx_yuv_p010_to_rgba(picture.y.data(), picture.y_stride, picture.u.data(), picture.u_stride, picture.width, picture.height,
            out.pixels.data(), out.stride, range, matrix);
    case Kind::Planar8: {
        auto const y = narrow(picture.y);
        auto const u = narrow(picture.u);
        auto const v = narrow(picture.v);
        return gfx_yuv_planar8_to_rgba(y.data(), picture.y_stride, u.data(), picture.u_stride, v.data(), picture.v_stride, picture.width,
            picture.height, picture.layout.subsample_x, picture.layout.subsample_y, out.pixels.data(), out.stride, range, matrix);
    }
    case Kind::Planar16:
        return gfx_yuv_planar16_to_rgba(picture.y.data(), picture.y_stride, picture.u.data(), picture.u_stride, picture.v.data(), picture.v_stride,
            picture.width, picture.height, picture.layout.bit_depth, picture.layout.subsample_x, picture.layout.subsample_y, out.pixels.data(),
            out.stride, range, matrix);
    }
    // Reached only by a kind outside the enumerators, since each case above returns.
    return false;
}

// libswscale takes the inverse matrix as 16.16 fixed-point weights of
// chroma at limited range, and scales them itself for full range.
std::array<int, 4> swscale_inverse_table(Weights weights)
{
    // Example with kr 0.299 and kb 0.114: kg is 0.587 and the table comes out as 104597, 132201,
    // 25675 and 53279. These are V's weight in red, U's in blue, U's in green and V's in green;
    // the green ones are given as positive magnitudes.
    double const kg = 1.0 - weights.kr - weights.kb;
    // The factor 255 / 224 stretches limited-range chroma, which spans 16 to 240, to the full
    // 8-bit span.
    double const scale = 65536.0 * 255.0 / 224.0;
    return {
        static_cast<int>(std::lround(2.0 * (1.0 - weights.kr) * scale)),
        static_cast<int>(std::lround(2.0 * (1.0 - weights.kb) * scale)),
        static_cast<int>(std::lround(2.0 * weights.kb * (1.0 - weights.kb) / kg * scale)),
        static_cast<int>(std::lround(2.0 * weights.kr * (1.0 - weights.kr) / kg * scale)),
    };
}

// Nearest chroma: point sampling of chroma upsampled to every pixel, which
// picks the covering sample when the sizes are even. The exact C paths, so
// that the reference does what it says rather than what its fastest path
// rounds to.
Rgba convert_with_swscale(Picture const& picture, std::uint8_t range, std::uint8_t matrix)
{
    // Works on a copy, because the shift below would otherwise change the picture that the caller
    // converts again with other matrices.
    Picture source = picture;
    // Only 12-bit 4:4:4 names a 10-bit reference format, so its samples must lose two bits first:
    // 3760 becomes 940, the same limited-range white. The other 12-bit layouts have a 12-bit
    // reference format and keep their samples.
    if (picture.layout.bit_depth == 12 && !picture.layout.subsample_x) {
        for (auto* plane : {&source.y, &source.u, &source.v}) {
            for (auto& value : *plane)
                value >>= 2;
        }
    }
    bool const eight_bit = picture.layout.bit_depth == 8;
    // These copies must outlive sws_scale, as the plane pointers refer to them. For deeper layouts
    // they are made but not used, and the pointers go to the 16-bit samples instead.
    auto const y8 = narrow(source.y);
    auto const u8 = narrow(source.u);
    auto const v8 = narrow(source.v);
    int const sample_size = eight_bit ? 1 : 2;
    uint8_t const* planes[4] = {
        eight_bit ? y8.data() : reinterpret_cast<uint8_t const*>(source.y.data()),
        eight_bit ? u8.data() : reinterpret_cast<uint8_t const*>(source.u.data()),
        source.interleaved() ? nullptr : eight_bit ? v8.data()
                                                   : reinterpret_cast<uint8_t const*>(source.v.data()),
        nullptr,
    };
    int const strides[4] = {
        static_cast<int>(source.y_stride) * sample_size,
        static_cast<int>(source.u_stride) * sample_size,
        static_cast<int>(source.v_stride) * sample_size,
        0,
    };
    Rgba out = blank_rgba(picture);
    // Source and destination have the same size, so luma isn't resampled and the point filter
    // matters only for subsampled chroma.
    SwsContext* context = sws_getContext(static_cast<int>(picture.width), static_cast<int>(picture.height), picture.layout.reference_format,
        static_cast<int>(picture.width), static_cast<int>(picture.height), AV_PIX_FMT_RGBA, SWS_POINT | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
        nullptr, nullptr);
    EXPECT_NE(context, nullptr);
    auto const table = swscale_inverse_table(weights_by_matrix[matrix]);
    // The first table and range describe the YUV source. The destination range is 1, full-range
    // RGB, and brightness 0 with contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed
    // point, leave the colours unadjusted.
    EXPECT_GE(sws_setColorspaceDetails(context, table.data(), range & 1, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16), 0);
    uint8_t* destination[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int const destination_strides[4] = {static_cast<int>(out.stride), 0, 0, 0};
    sws_scale(context, planes, strides, 0, static_cast<int>(picture.height), destination, destination_strides);
    sws_freeContext(context);
    return out;
}

// The largest difference of any channel over the picture's pixels.
int largest_difference(Rgba const& a, Rgba const& b, Picture const& picture)
{
    int largest = 0;
    for (std::uint32_t row = 0; row < picture.height; ++row) {
        // Stops at 4 × width, so alpha is compared and the row padding is not.
        for (std::uint32_t byte = 0; byte < 4 * picture.width; ++byte) {
            std::size_t const offset = std::size_t{row} * a.stride + byte;
            largest = std::max(largest, std::abs(int{a.pixels[offset]} - int{b.pixels[offset]}));
        }
    }
    return largest;
}

}

TEST(Yuv, EveryLayoutMatrixAndRangeMatchesTheReference)
{
    // A fixed seed makes a failure repeatable from run to run.
    std::mt19937 random(52);
    for (auto const& layout : layouts) {
        // Widths past a vector block leave a tail. The reference scales
        // chroma to odd sizes rather than repeating the last sample, so
        // odd sizes are checked on their own below.
        for (auto [width, height] : {std::pair{66u, 36u}, std::pair{16u, 2u}, std::pair{2u, 2u}}) {
            for (std::uint8_t range : {0, 1}) {
                auto const picture = random_picture(layout, width, height, range, random);
                for (std::uint8_t matrix = 0; matrix < 6; ++matrix) {
                    SCOPED_TRACE(testing::Message() << layout.name << " " << width << "x" << height << " matrix " << int{matrix} << " range " << int{range});
                    Rgba ours = blank_rgba(picture);
                    ASSERT_TRUE(convert(picture, ours, range, matrix));
                    // Allows a difference of 2 per channel, because the two conversions may round
                    // differently. Exact values are checked in the tests below.
                    EXPECT_LE(largest_difference(ours, convert_with_swscale(picture, range, matrix), picture), 2);
                }
            }
        }
    }
}

namespace {

// Takes samples at the layout's own depth, already scaled by the caller, and applies only P010's
// shift. random_picture is used for its strides and plane sizes; its random samples are all
// overwritten, so the generator and the range passed to it don't matter.
Picture uniform_picture(Layout const& layout, std::uint32_t width, std::uint32_t height, unsigned y, unsigned u, unsigned v)
{
    std::mt19937 unused;
    Picture picture = random_picture(layout, width, height, 1, unused);
    unsigned const shift = layout.kind == Kind::P010 ? 6 : 0;
    std::fill(picture.y.begin(), picture.y.end(), static_cast<std::uint16_t>(y << shift));
    if (picture.interleaved()) {
        for (std::size_t i = 0; i < picture.u.size(); ++i)
            picture.u[i] = static_cast<std::uint16_t>((i % 2 ? v : u) << shift);
    } else {
        std::fill(picture.u.begin(), picture.u.end(), static_cast<std::uint16_t>(u));
        std::fill(picture.v.begin(), picture.v.end(), static_cast<std::uint16_t>(v));
    }
    return picture;
}

std::array<std::uint8_t, 4> pixel_at(Rgba const& image, std::uint32_t x, std::uint32_t y)
{
    // The offset goes by the stride: in an image 5 pixels wide the stride is 28, so pixel (4, 4)
    // starts at byte 4 × 28 + 16 = 128.
    auto const* pixel = &image.pixels[std::size_t{y} * image.stride + 4 * x];
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

}

TEST(Yuv, LimitedRangeNominalWhiteAndBlackAreExact)
{
    using Pixel = std::array<std::uint8_t, 4>;
    for (auto const& layout : layouts) {
        SCOPED_TRACE(layout.name);
        unsigned const scale = 1u << (layout.bit_depth - 8);
        for (auto [luma, expected] : {std::pair{235u, Pixel{255, 255, 255, 255}}, std::pair{16u, Pixel{0, 0, 0, 255}}}) {
            // Chroma at mid-scale adds no colour, so the result depends on luma alone: (235 - 16)
            // × 255 / 219 is exactly 255, and 16 gives 0. At 10 bits the same white is luma 940
            // with chroma 512.
            auto const picture = uniform_picture(layout, 6, 4, luma * scale, 128 * scale, 128 * scale);
            Rgba out = blank_rgba(picture);
            ASSERT_TRUE(convert(picture, out, 0, 3));
            for (std::uint32_t y = 0; y < picture.height; ++y) {
                for (std::uint32_t x = 0; x < picture.width; ++x)
                    EXPECT_EQ(pixel_at(out, x, y), expected) << x << "," << y;
            }
        }
    }
}

// The last chroma sample of an odd size covers one pixel: a height of 5
// reads 3 chroma rows, a width of 5 three chroma columns.
TEST(Yuv, OddSizesTakeTheLastChromaSampleForTheLastPixel)
{
    for (auto const& layout : layouts) {
        // Without horizontal subsampling each column has its own chroma sample, so there is no
        // shared last one to test.
        if (!layout.subsample_x)
            continue;
        SCOPED_TRACE(layout.name);
        unsigned const scale = 1u << (layout.bit_depth - 8);
        Picture picture = uniform_picture(layout, 5, 5, 128 * scale, 128 * scale, 128 * scale);
        std::size_t const last_column = picture.chroma_width() - 1;
        std::size_t const last_row = picture.chroma_rows() - 1;
        EXPECT_EQ(last_row, layout.subsample_y ? 2u : 4u);
        // Only the last chroma sample is red; the chroma planes end with it.
        if (picture.interleaved()) {
            unsigned const shift = layout.kind == Kind::P010 ? 6 : 0;
            // Ends the plane at the last pair, without the last row's padding. For NV12 at 5 × 5
            // the stride is 9, so the length is 2 × 9 + 2 × 2 + 2 = 24 and back() is the V of that
            // pair.
            picture.u.resize(last_row * picture.u_stride + 2 * last_column + 2);
            picture.u.back() = static_cast<std::uint16_t>(240 * scale << shift);
        } else {
            // With 4:2:0 the U stride is 6 and the plane ends after 2 × 6 + 2 + 1 = 15 samples. V
            // gets the same length, but its red sample is placed by V's own stride of 4, at index
            // 2 × 4 + 2 = 10.
            picture.u.resize(last_row * picture.u_stride + last_column + 1);
            picture.v.resize(picture.u.size());
            picture.v[last_row * picture.v_stride + last_column] = static_cast<std::uint16_t>(240 * scale);
        }
        Rgba out = blank_rgba(picture);
        ASSERT_TRUE(convert(picture, out, 1, 3));
        for (std::uint32_t y = 0; y < 5; ++y) {
            for (std::uint32_t x = 0; x < 5; ++x) {
                auto const pixel = pixel_at(out, x, y);
                // At full range V 240 on grey 128 gives red 128 + 1.402 × 112, clamped to 255, and
                // green about 48, well past the margin of 100. Neutral pixels have equal channels,
                // so the comparison must hold at (4, 4) and nowhere else.
                EXPECT_EQ(pixel[0] > pixel[1] + 100, x == 4 && y == 4) << x << "," << y;
            }
        }
    }
}

namespace {

// A valid 8 × 4 description with chroma at half width and height; each case
// below breaks one thing. Buffers are larger than any accepted description
// reads, and a refusal must come before the first read.
struct Description {
    std::uint32_t y_stride{8};
    std::uint32_t u_stride{4};
    std::uint32_t v_stride{4};
    std::uint32_t width{8};
    std::uint32_t height{4};
    std::uint32_t destination_stride{32};
    bool subsample_x{true};
    bool subsample_y{true};
    std::uint8_t matrix{0};
};

constexpr std::size_t buffer_samples = 4096;

// The same constant plane serves as Y, U and V, since these calls test only whether a description
// is accepted. The signature matches convert_bi_planar so that the test can choose between them
// through one function pointer.
bool convert_three_planes(Description const& d, std::uint8_t bit_depth, std::vector<std::uint8_t>& destination)
{
    if (bit_depth == 8) {
        std::vector<std::uint8_t> const plane(buffer_samples, 128);
        return gfx_yuv_planar8_to_rgba(plane.data(), d.y_stride, plane.data(), d.u_stride, plane.data(), d.v_stride, d.width, d.height, d.subsample_x,
            d.subsample_y, destination.data(), d.destination_stride, 0, d.matrix);
    }
    std::vector<std::uint16_t> const plane(buffer_samples, 512);
    return gfx_yuv_planar16_to_rgba(plane.data(), d.y_stride, plane.data(), d.u_stride, plane.data(), d.v_stride, d.width, d.height, bit_depth,
        d.subsample_x, d.subsample_y, destination.data(), d.destination_stride, 0, d.matrix);
}

// The interleaved chroma plane takes u_stride.
bool convert_bi_planar(Description const& d, std::uint8_t bit_depth, std::vector<std::uint8_t>& destination)
{
    if (bit_depth == 8) {
        std::vector<std::uint8_t> const plane(buffer_samples, 128);
        return gfx_yuv_nv12_to_rgba(plane.data(), d.y_stride, plane.data(), d.u_stride, d.width, d.height, destination.data(), d.destination_stride, 0,
            d.matrix);
    }
    std::vector<std::uint16_t> const plane(buffer_samples, 512 << 6);
    return gfx_yuv_p010_to_rgba(plane.data(), d.y_stride, plane.data(), d.u_stride, d.width, d.height, destination.data(), d.destination_stride, 0,
        d.matrix);
}

struct RefusalCase {
    char const* name;
    bool bi_planar;
    // A plain function pointer, to which lambdas without captures convert; this lets the table be
    // constexpr.
    void (*breaks)(Description&);
};

// The large strides are chosen so that a 32-bit product would wrap to 0 and look small enough:
// 0x8000'0000 × 4 luma rows, 0x8000'0000 × 2 chroma rows and 0x4000'0000 × 4 destination rows. The
// short strides miss their minimum by one, such as 31 against 4 × 8 = 32.
constexpr RefusalCase refusal_cases[] = {
    {"luma stride × height past 32 bits", false, [](Description& d) { d.y_stride = 0x8000'0000; }},
    {"chroma stride × rows past 32 bits", false, [](Description& d) { d.u_stride = 0x8000'0000; }},
    {"destination stride × height past 32 bits", false, [](Description& d) { d.destination_stride = 0x4000'0000; }},
    {"V stride past the plane", false, [](Description& d) { d.v_stride = 0x8000'0000; }},
    {"luma stride shorter than the width", false, [](Description& d) { d.y_stride = 7; }},
    {"U stride shorter than the chroma width", false, [](Description& d) { d.u_stride = 3; }},
    {"V stride shorter than the chroma width", false, [](Description& d) { d.v_stride = 3; }},
    {"V stride longer than U's", false, [](Description& d) { d.v_stride = 5; }},
    {"destination stride shorter than 4 × width", false, [](Description& d) { d.destination_stride = 31; }},
    {"matrix 6", false, [](Description& d) { d.matrix = 6; }},
    {"matrix 255", false, [](Description& d) { d.matrix = 255; }},
    {"vertical subsampling alone", false, [](Description& d) { d.subsample_x = false; }},
    {"interleaved: luma stride × height past 32 bits", true, [](Description& d) { d.y_stride = 0x8000'0000; }},
    {"interleaved: chroma stride × rows past 32 bits", true, [](Description& d) { d.u_stride = 0x8000'0000; }},
    {"interleaved: destination stride × height past 32 bits", true, [](Description& d) { d.destination_stride = 0x4000'0000; }},
    {"interleaved: luma stride shorter than the width", true, [](Description& d) { d.y_stride = 7; }},
    {"interleaved: chroma stride shorter than its row", true, [](Description& d) { d.u_stride = 7; }},
    {"interleaved: destination stride shorter than 4 × width", true, [](Description& d) { d.destination_stride = 31; }},
    {"interleaved: matrix 6", true, [](Description& d) { d.matrix = 6; }},
};

}

TEST(Yuv, BadDescriptionsAreRefusedWithTheDestinationUntouched)
{
    for (std::uint8_t bit_depth : {8, 10, 12}) {
        for (auto const& refusal : refusal_cases) {
            // The bi-planar entry points cover 8 and 10 bits only, so a 12-bit round would just
            // repeat P010.
            if (refusal.bi_planar && bit_depth == 12)
                continue;
            SCOPED_TRACE(testing::Message() << refusal.name << ", " << int{bit_depth} << "-bit");
            Description description;
            if (refusal.bi_planar)
                description.u_stride = 8;
            auto convert = refusal.bi_planar ? convert_bi_planar : convert_three_planes;
            std::vector<std::uint8_t> destination(buffer_samples, 0x5A);
            // The unbroken description must be accepted first; otherwise a refusal below could
            // have some cause other than the one the case names.
            ASSERT_TRUE(convert(description, bit_depth, destination));
            // The accepted call has written pixels, so the buffer must be refilled before
            // untouched bytes can be counted.
            std::fill(destination.begin(), destination.end(), 0x5A);
            refusal.breaks(description);
            EXPECT_FALSE(convert(description, bit_depth, destination));
            EXPECT_EQ(std::count(destination.begin(), destination.end(), 0x5A), static_cast<std::ptrdiff_t>(buffer_samples));
        }
    }
}

// A null plane is an empty one: a null chroma plane with stride 0 is a
// plane too short for its rows, not a stop, and an empty picture needs no
// plane at all.
TEST(Yuv, NullPlanesOfLengthZeroAreEmpty)
{
    std::vector<std::uint8_t> const y(64, 128);
    std::vector<std::uint8_t> destination(256, 0x5A);
    // Luma is complete here, 8 × 4 samples, so the missing chroma alone must cause the refusal.
    // The next call does the same for U while V is present.
    EXPECT_FALSE(gfx_yuv_nv12_to_rgba(y.data(), 8, nullptr, 0, 8, 4, destination.data(), 32, 0, 0));
    EXPECT_FALSE(gfx_yuv_planar8_to_rgba(y.data(), 8, nullptr, 0, y.data(), 4, 8, 4, true, true, destination.data(), 32, 0, 0));
    EXPECT_EQ(std::count(destination.begin(), destination.end(), 0x5A), 256);
    // With width and height 0 even the destination may be null, and the call reports success
    // rather than a refusal.
    EXPECT_TRUE(gfx_yuv_nv12_to_rgba(nullptr, 0, nullptr, 0, 0, 0, nullptr, 0, 0, 0));
    EXPECT_TRUE(gfx_yuv_planar16_to_rgba(nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 10, true, true, nullptr, 0, 0, 0));
}

TEST(Yuv, ANullPlaneWithALengthStops)
{
    std::vector<std::uint8_t> const plane(64, 128);
    std::vector<std::uint8_t> destination(256);
    // Each call runs in a child process because it is expected to abort, which would otherwise end
    // the whole test run. The first has a null luma plane with stride 8 and 4 rows, the second a
    // null destination with stride 32.
    for (auto const& call : std::vector<std::function<void()>>{
             [&] { gfx_yuv_nv12_to_rgba(nullptr, 8, plane.data(), 8, 8, 4, destination.data(), 32, 0, 0); },
             [&] { gfx_yuv_nv12_to_rgba(plane.data(), 8, plane.data(), 8, 8, 4, nullptr, 32, 0, 0); },
         }) {
        auto const outcome = TestSupport::run_in_child(call);
        EXPECT_EQ(outcome.signal, SIGABRT);
        EXPECT_NE(outcome.standard_error.find("a non-empty slice from a null pointer"), std::string::npos) << outcome.standard_error;
    }
}

TEST(Yuv, TwelveBitFourFourFourDropsItsTwoLowBits)
{
    constexpr Layout twelve_bit = layouts[std::size(layouts) - 1];
    constexpr Layout ten_bit = layouts[7];
    static_assert(twelve_bit.bit_depth == 12 && !twelve_bit.subsample_x && ten_bit.bit_depth == 10 && !ten_bit.subsample_x);
    std::mt19937 random(12);
    for (std::uint8_t range : {0, 1}) {
        Picture const picture = random_picture(twelve_bit, 20, 6, range, random);
        Picture low_bits_changed = picture;
        Picture shifted = picture;
        shifted.layout = ten_bit;
        // Walks the three planes in step with their two variants. The XOR with i % 4 touches only
        // the two low bits, so 3760 may become 3763, and both are 940 after the shift by 2.
        for (auto [plane, changed, down] : {std::tuple{&picture.y, &low_bits_changed.y, &shifted.y}, std::tuple{&picture.u, &low_bits_changed.u, &shifted.u},
                 std::tuple{&picture.v, &low_bits_changed.v, &shifted.v}}) {
            for (std::size_t i = 0; i < plane->size(); ++i) {
                (*changed)[i] = static_cast<std::uint16_t>((*plane)[i] ^ (i % 4));
                (*down)[i] = static_cast<std::uint16_t>((*plane)[i] >> 2);
            }
        }
        Rgba ours = blank_rgba(picture);
        Rgba from_changed = blank_rgba(picture);
        Rgba from_shifted = blank_rgba(picture);
        ASSERT_TRUE(convert(picture, ours, range, 5));
        ASSERT_TRUE(convert(low_bits_changed, from_changed, range, 5));
        ASSERT_TRUE(convert(shifted, from_shifted, range, 5));
        // Compares whole buffers, padding included. That works because all three start with the
        // same fill and have the same stride.
        EXPECT_EQ(ours.pixels, from_changed.pixels);
        EXPECT_EQ(ours.pixels, from_shifted.pixels);
    }
}
