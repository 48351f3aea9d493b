/*
 * Turns YUV planes of 8-bit or 16-bit samples into RGBA bytes. The public entries describe their
 * planes in a Source and call convert, which refuses planes that are too short, derives shifts and
 * coefficients once, and then walks the rows from top to bottom. A chroma pass fills three scratch
 * rows and a luma pass reads them, so each picture row depends on the chroma row prepared last.
 * The vector and scalar paths must agree bit for bit, or the last columns of a row would differ in
 * shade from the rest.
 */
#include <AK/SecondHalf/Allocator.h>
#include <ZazUri/SecondHalf/yuv/converter.h>
#include <cmath>
#include <emmintrin.h>

// Each chroma row is turned once into the amounts it adds to red, green and
// blue, which both rows of a vertically subsampled pair then share; each
// luma row is then scaled and the amounts of its chroma added. Both passes
// run eight or sixteen samples at a time in SSE2, the x86-64 baseline, and
// finish a row's rest sample by sample with the same arithmetic.

namespace gfx::yuv {

namespace {

    // Samples enter the arithmetic as signed 16-bit values: luma as
    // (Y - black) << (15 - depth) and chroma as (C - centre) << (16 - depth), so
    // that every depth fills the 16 bits alike. The high half of a product with
    // a 16-bit coefficient then gives the colour with 5 fractional bits, which
    // keeps each result within about a tenth of a step of the exact value, and
    // no sum of a luma and its chroma amounts leaves the 16-bit range.
    constexpr int fraction_bits = 5;
    // Half of the 32 steps that one output level spans. Added before the right shift, it turns
    // truncation into rounding to nearest.
    constexpr std::int16_t rounding = 1 << (fraction_bits - 1);

    struct Coefficients {
        std::int16_t luma;
        std::int16_t red_from_v;
        std::int16_t green_from_u;
        std::int16_t green_from_v;
        std::int16_t blue_from_u;
    };

    std::int16_t fixed_coefficient(double value)
    {
        return static_cast<std::int16_t>(std::lround(value));
    }

    // Each coefficient is the wanted output span, scaled by 65536 because high_half drops 16 bits,
    // divided by the normalised input span. Limited-range spans don't depend on the depth, as 219
    // << 7 and 876 << 5 are both 28032; luma then gets 19077, well inside 16 bits. With kr 0.299
    // and kb 0.114 the same range gives 13075 for red from V and 16525 for blue from U. kr + kb
    // must stay below 1, since green's weight is a divisor.
    Coefficients coefficients_for(LumaWeights weights, Range range, unsigned bit_depth)
    {
        double const largest = static_cast<double>((1u << bit_depth) - 1);
        // Normalised units per full-scale luma and per unit of chroma.
        double const luma_span = range == Range::Limited ? 219.0 * 128.0 : largest * (1 << (15 - bit_depth));
        double const chroma_span = range == Range::Limited ? 224.0 * 256.0 : largest * (1 << (16 - bit_depth));
        double const output = 255.0 * (1 << fraction_bits) * 65536.0;
        double const kr = weights.kr;
        double const kb = weights.kb;
        double const kg = 1.0 - kr - kb;
        return {
            fixed_coefficient(output / luma_span),
            fixed_coefficient(output * 2.0 * (1.0 - kr) / chroma_span),
            fixed_coefficient(output * 2.0 * kb * (1.0 - kb) / kg / chroma_span),
            fixed_coefficient(output * 2.0 * kr * (1.0 - kr) / kg / chroma_span),
            fixed_coefficient(output * 2.0 * (1.0 - kb) / chroma_span),
        };
    }

    // How a stored sample becomes a normalised 16-bit value.
    struct Normalisation {
        unsigned word_shift;
        std::uint16_t mask;
        std::int16_t black;
        int luma_shift;
        std::int16_t centre;
        int chroma_shift;
    };

    // The depth must be at least 8, or the shift of the black level would be negative. Ten
    // limited-range bits give black 64, centre 512 and shifts of 5 and 6.
    Normalisation normalisation_for(WordSamples format, Range range)
    {
        int const depth = static_cast<int>(format.bit_depth);
        return {
            format.shift,
            static_cast<std::uint16_t>((1u << depth) - 1),
            static_cast<std::int16_t>(range == Range::Limited ? 16 << (depth - 8) : 0),
            15 - depth,
            static_cast<std::int16_t>(1 << (depth - 1)),
            16 - depth,
        };
    }

    // Scalar twin of _mm_mulhi_epi16: the product is formed in 32 bits and the arithmetic shift
    // rounds towards minus infinity, so a product of -1 gives -1 and not 0.
    std::int16_t high_half(std::int16_t a, std::int16_t b)
    {
        return static_cast<std::int16_t>((static_cast<std::int32_t>(a) * b) >> 16);
    }

    // The shift comes first because the mask covers bit_depth bits counted from bit 0. The word
    // 0xFFC0 with shift 6 and depth 10 yields 1023.
    template<typename Sample>
    int sample_value(Sample sample, Normalisation const& n)
    {
        return static_cast<int>((static_cast<unsigned>(sample) >> n.word_shift) & n.mask);
    }

    // Limited-range samples below black go negative and aren't clamped here: an 8-bit 0 gives -16
    // << 7, or -2048. Only the finished colour is clamped.
    template<typename Sample>
    std::int16_t luma_value(Sample sample, Normalisation const& n)
    {
        return static_cast<std::int16_t>((sample_value(sample, n) - n.black) << n.luma_shift);
    }

    // Chroma fills the signed range: an 8-bit 0 gives -32768 and 255 gives 32512, so one more bit
    // of shift would overflow.
    template<typename Sample>
    std::int16_t chroma_value(Sample sample, Normalisation const& n)
    {
        return static_cast<std::int16_t>((sample_value(sample, n) - n.centre) << n.chroma_shift);
    }

    // What a chroma sample adds to each colour.
    struct ChromaRows {
        std::int16_t* red;
        std::int16_t* green;
        std::int16_t* blue;
    };

    // Each product is cut to its high half before it is negated, the same order as in
    // store_chroma_block. Negating first could differ by one: a green product of -1 adds 1 here,
    // whereas the high half of its negation is 0.
    void store_chroma_amounts(std::int16_t u, std::int16_t v, Coefficients const& c, ChromaRows rows, std::size_t j)
    {
        rows.red[j] = high_half(v, c.red_from_v);
        rows.green[j] = static_cast<std::int16_t>(-high_half(u, c.green_from_u) - high_half(v, c.green_from_v));
        rows.blue[j] = high_half(u, c.blue_from_u);
    }

    // The shift comes before the clamp, as in the vector path. For example 8175 gives 255, while
    // -20 shifts to -1 and becomes 0.
    std::uint8_t colour_byte(int value)
    {
        value >>= fraction_bits;
        return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255
                                                                     : value);
    }

    // The vector forms of the steps above.
    struct VectorNormalisation {
        __m128i word_shift;
        __m128i mask;
        __m128i black;
        __m128i luma_shift;
        __m128i centre;
        __m128i chroma_shift;

        explicit VectorNormalisation(Normalisation const& n)
            : word_shift(_mm_cvtsi32_si128(static_cast<int>(n.word_shift)))
            , mask(_mm_set1_epi16(static_cast<short>(n.mask)))
            , black(_mm_set1_epi16(n.black))
            , luma_shift(_mm_cvtsi32_si128(n.luma_shift))
            , centre(_mm_set1_epi16(n.centre))
            , chroma_shift(_mm_cvtsi32_si128(n.chroma_shift))
        {
        }

        __m128i values(__m128i samples) const { return _mm_and_si128(_mm_srl_epi16(samples, word_shift), mask); }
        __m128i luma(__m128i samples) const { return _mm_sll_epi16(_mm_sub_epi16(values(samples), black), luma_shift); }
        __m128i chroma(__m128i samples) const { return _mm_sll_epi16(_mm_sub_epi16(values(samples), centre), chroma_shift); }
    };

    struct VectorCoefficients {
        __m128i luma;
        __m128i red_from_v;
        __m128i green_from_u;
        __m128i green_from_v;
        __m128i blue_from_u;

        explicit VectorCoefficients(Coefficients const& c)
            : luma(_mm_set1_epi16(c.luma))
            , red_from_v(_mm_set1_epi16(c.red_from_v))
            , green_from_u(_mm_set1_epi16(c.green_from_u))
            , green_from_v(_mm_set1_epi16(c.green_from_v))
            , blue_from_u(_mm_set1_epi16(c.blue_from_u))
        {
        }
    };

    // Eight samples as 16-bit lanes holding the stored bits.
    __m128i load_eight(std::uint8_t const* samples)
    {
        // Reads exactly eight bytes, so a block that ends at the last sample stays inside the
        // plane. Interleaving with zero widens the bytes as unsigned values.
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(samples)), _mm_setzero_si128());
    }

    __m128i load_eight(std::uint16_t const* samples)
    {
        return _mm_loadu_si128(reinterpret_cast<__m128i const*>(samples));
    }

    // Eight interleaved pairs, split into their first and second samples.
    void load_eight_pairs(std::uint8_t const* samples, __m128i& first, __m128i& second)
    {
        // On little-endian x86 the first sample of a pair is the low byte of its 16-bit lane, so a
        // mask takes it and a shift by 8 takes the second.
        __m128i const pairs = _mm_loadu_si128(reinterpret_cast<__m128i const*>(samples));
        first = _mm_and_si128(pairs, _mm_set1_epi16(0xFF));
        second = _mm_srli_epi16(pairs, 8);
    }

    void load_eight_pairs(std::uint16_t const* samples, __m128i& first, __m128i& second)
    {
        // SSE2 packs 32-bit lanes to 16 bits only with signed saturation. Sign extension makes
        // 0xFFC0 the value -64, which packs back to 0xFFC0, whereas a zero-extended 65472 would
        // saturate to 0x7FFF.
        __m128i const low = _mm_loadu_si128(reinterpret_cast<__m128i const*>(samples));
        __m128i const high = _mm_loadu_si128(reinterpret_cast<__m128i const*>(samples + 8));
        // Sign-extended words pack back to the same bits without saturating.
        first = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16), _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
        second = _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
    }

    template<typename Sample>
    struct Source {
        Plane<Sample> y;
        // The interleaved plane holds U at even and V at odd positions.
        Plane<Sample> u;
        // Not read when interleaved is set: V is then reached through u, one sample further on.
        Plane<Sample> v;
        bool interleaved{false};
        Subsampling subsampling{Subsampling::Chroma420};
        WordSamples format;
    };

    // State of one picture, shared by the chroma and luma passes. It borrows source and the
    // scratch rows, so both must outlive it; its methods are const yet write through the chroma
    // pointers.
    template<typename Sample>
    struct Converter {
        Source<Sample> const& source;
        Normalisation n;
        Coefficients c;
        VectorNormalisation vn;
        VectorCoefficients vc;
        ChromaRows chroma;
        std::size_t width;
        std::size_t chroma_width;

        // Writes eight amounts to each scratch row from j on. The three rows lie back to back in
        // one allocation, so a block that ran past chroma_width would spill from red into green.
        void store_chroma_block(__m128i u, __m128i v, std::size_t j) const
        {
            u = vn.chroma(u);
            v = vn.chroma(v);
            __m128i const green = _mm_sub_epi16(_mm_sub_epi16(_mm_setzero_si128(), _mm_mulhi_epi16(u, vc.green_from_u)), _mm_mulhi_epi16(v, vc.green_from_v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma.red + j), _mm_mulhi_epi16(v, vc.red_from_v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma.green + j), green);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma.blue + j), _mm_mulhi_epi16(u, vc.blue_from_u));
        }

        // Replaces the scratch rows' previous contents. With a chroma_width of 11, one block
        // covers entries 0 to 7 and the scalar loop takes 8 to 10.
        void prepare_chroma_row(std::size_t chroma_row) const
        {
            Sample const* const u = source.u.samples.data() + chroma_row * source.u.stride;
            Sample const* const v = source.interleaved ? u + 1 : source.v.samples.data() + chroma_row * source.v.stride;
            std::size_t const step = source.interleaved ? 2 : 1;
            std::size_t j = 0;
            for (; j + 8 <= chroma_width; j += 8) {
                __m128i u_samples, v_samples;
                if (source.interleaved) {
                    load_eight_pairs(u + 2 * j, u_samples, v_samples);
                } else {
                    u_samples = load_eight(u + j);
                    v_samples = load_eight(v + j);
                }
                store_chroma_block(u_samples, v_samples, j);
            }
            for (; j < chroma_width; ++j)
                store_chroma_amounts(chroma_value(u[j * step], n), chroma_value(v[j * step], n), c, chroma, j);
        }

        // Eight chroma amounts for sixteen pixels: each repeated, or sixteen.
        template<bool SubsampledX>
        static void load_amounts(std::int16_t const* amounts, std::size_t x, __m128i& low, __m128i& high)
        {
            // x is a multiple of 16, so x / 2 starts a group of eight amounts a0 to a7. Unpacking
            // the register with itself gives a0 a0 a1 a1 up to a3 a3 in low, and a4 a4 up to a7 a7
            // in high.
            if constexpr (SubsampledX) {
                __m128i const eight = _mm_loadu_si128(reinterpret_cast<__m128i const*>(amounts + x / 2));
                low = _mm_unpacklo_epi16(eight, eight);
                high = _mm_unpackhi_epi16(eight, eight);
            } else {
                low = _mm_loadu_si128(reinterpret_cast<__m128i const*>(amounts + x));
                high = _mm_loadu_si128(reinterpret_cast<__m128i const*>(amounts + x + 8));
            }
        }

        // Reads sixteen luma samples and writes 64 bytes, so the caller must keep x + 16 within
        // the width. The rounding term joins the luma once and serves all three channels.
        template<bool SubsampledX>
        void write_block(Sample const* luma_row, std::size_t x, std::uint8_t* out) const
        {
            __m128i const rounding_lanes = _mm_set1_epi16(rounding);
            __m128i const luma_low = _mm_add_epi16(_mm_mulhi_epi16(vn.luma(load_eight(luma_row + x)), vc.luma), rounding_lanes);
            __m128i const luma_high = _mm_add_epi16(_mm_mulhi_epi16(vn.luma(load_eight(luma_row + x + 8)), vc.luma), rounding_lanes);
            auto const channel = [&](std::int16_t const* amounts) {
                __m128i low, high;
                load_amounts<SubsampledX>(amounts, x, low, high);
                low = _mm_srai_epi16(_mm_add_epi16(luma_low, low), fraction_bits);
                high = _mm_srai_epi16(_mm_add_epi16(luma_high, high), fraction_bits);
                // The unsigned pack saturates each lane to 0 to 255, which matches the clamp in
                // colour_byte.
                return _mm_packus_epi16(low, high);
            };
            __m128i const red = channel(chroma.red);
            __m128i const green = channel(chroma.green);
            __m128i const blue = channel(chroma.blue);
            __m128i const alpha = _mm_set1_epi8(static_cast<char>(0xFF));
            // Interleaving bytes gives RG and BA pairs; interleaving those pairs as 16-bit units
            // gives R, G, B, A in memory order.
            __m128i const red_green_low = _mm_unpacklo_epi8(red, green);
            __m128i const red_green_high = _mm_unpackhi_epi8(red, green);
            __m128i const blue_alpha_low = _mm_unpacklo_epi8(blue, alpha);
            __m128i const blue_alpha_high = _mm_unpackhi_epi8(blue, alpha);
            auto* pixels = reinterpret_cast<__m128i*>(out + 4 * x);
            _mm_storeu_si128(pixels, _mm_unpacklo_epi16(red_green_low, blue_alpha_low));
            _mm_storeu_si128(pixels + 1, _mm_unpackhi_epi16(red_green_low, blue_alpha_low));
            _mm_storeu_si128(pixels + 2, _mm_unpacklo_epi16(red_green_high, blue_alpha_high));
            _mm_storeu_si128(pixels + 3, _mm_unpackhi_epi16(red_green_high, blue_alpha_high));
        }

        // prepare_chroma_row must have filled the scratch rows first. A width of 37 runs blocks at
        // 0 and 16 and leaves pixels 32 to 36 to the scalar loop.
        template<bool SubsampledX>
        void write_row(Sample const* luma_row, std::uint8_t* out) const
        {
            std::size_t x = 0;
            for (; x + 16 <= width; x += 16)
                write_block<SubsampledX>(luma_row, x, out);
            for (; x < width; ++x) {
                int const luma = high_half(luma_value(luma_row[x], n), c.luma) + rounding;
                // An odd last column has a chroma sample of its own, because chroma_width rounds
                // up: in a row 17 wide, pixel 16 uses entry 8 of nine.
                std::size_t const j = SubsampledX ? x / 2 : x;
                std::uint8_t* pixel = out + 4 * x;
                pixel[0] = colour_byte(luma + chroma.red[j]);
                pixel[1] = colour_byte(luma + chroma.green[j]);
                pixel[2] = colour_byte(luma + chroma.blue[j]);
                pixel[3] = 255;
            }
        }
    };

    // Whether rows of row_length samples, stride apart, fit in available.
    bool rows_fit(std::size_t available, std::size_t stride, std::size_t rows, std::size_t row_length)
    {
        if (stride < row_length)
            return false;
        std::size_t span = 0;
        // rows must be at least 1, or rows - 1 wraps. The last row needs its samples but not its
        // padding: three rows of 80 at stride 100 need 280 and not 300. An overflow counts as not
        // fitting.
        if (__builtin_mul_overflow(stride, rows - 1, &span) || __builtin_add_overflow(span, row_length, &span))
            return false;
        return span <= available;
    }

    template<typename Sample>
    bool fits(Plane<Sample> const& plane, std::size_t rows, std::size_t row_length)
    {
        return rows_fit(plane.samples.size(), plane.stride, rows, row_length);
    }

    template<typename Sample>
    bool convert(Source<Sample> const& source, RgbaImage destination, Conversion const& conversion)
    {
        std::size_t const width = conversion.size.width;
        std::size_t const height = conversion.size.height;
        // An empty picture succeeds before its planes are looked at, which also keeps the row
        // counts given to rows_fit above zero.
        if (width == 0 || height == 0)
            return true;
        bool const subsampled_x = source.subsampling != Subsampling::Chroma444;
        bool const subsampled_y = source.subsampling == Subsampling::Chroma420;
        std::size_t const chroma_width = subsampled_x ? (width + 1) / 2 : width;
        std::size_t const chroma_rows = subsampled_y ? (height + 1) / 2 : height;

        if (!fits(source.y, height, width) || !rows_fit(destination.pixels.size(), destination.stride, height, 4 * width))
            return false;
        // An interleaved row holds two samples per chroma position, and V needs no check of its
        // own because it lies in the same plane.
        if (source.interleaved ? !fits(source.u, chroma_rows, 2 * chroma_width)
                               : !fits(source.u, chroma_rows, chroma_width) || !fits(source.v, chroma_rows, chroma_width))
            return false;

        auto const n = normalisation_for(source.format, conversion.range);
        auto const c = coefficients_for(conversion.weights, conversion.range, source.format.bit_depth);
        // One allocation holds the three scratch rows for the whole picture. It must stay alive
        // and keep its size while converter points into it.
        ak::Vector<std::int16_t> amounts(3 * chroma_width);
        ChromaRows const chroma{amounts.data(), amounts.data() + chroma_width, amounts.data() + 2 * chroma_width};
        Converter<Sample> const converter{source, n, c, VectorNormalisation(n), VectorCoefficients(c), chroma, width, chroma_width};

        // Rows must run in ascending order: an odd row of a 4:2:0 picture uses the amounts that
        // the even row before it prepared. With height 5, row 4 takes chroma row 2.
        for (std::size_t row = 0; row < height; ++row) {
            // Both rows of a vertically subsampled pair share the chroma row.
            if (!subsampled_y || row % 2 == 0)
                converter.prepare_chroma_row(subsampled_y ? row / 2 : row);
            Sample const* const luma_row = source.y.samples.data() + row * source.y.stride;
            std::uint8_t* const out = destination.pixels.data() + row * destination.stride;
            if (subsampled_x)
                converter.template write_row<true>(luma_row, out);
            else
                converter.template write_row<false>(luma_row, out);
        }
        return true;
    }

}

bool convert_nv12(Plane<std::uint8_t> y, Plane<std::uint8_t> uv, RgbaImage destination, Conversion const& conversion)
{
    return convert<std::uint8_t>({y, uv, uv, true, Subsampling::Chroma420, {8, 0}}, destination, conversion);
}

bool convert_p010(Plane<std::uint16_t> y, Plane<std::uint16_t> uv, RgbaImage destination, Conversion const& conversion)
{
    // Samples sit in the upper ten bits, hence the shift of 6: the chroma centre 512 is stored as
    // 0x8000.
    return convert<std::uint16_t>({y, uv, uv, true, Subsampling::Chroma420, {10, 6}}, destination, conversion);
}

bool convert_planar8(Plane<std::uint8_t> y, Plane<std::uint8_t> u, Plane<std::uint8_t> v, Subsampling subsampling, RgbaImage destination,
    Conversion const& conversion)
{
    return convert<std::uint8_t>({y, u, v, false, subsampling, {8, 0}}, destination, conversion);
}

bool convert_planar16(Plane<std::uint16_t> y, Plane<std::uint16_t> u, Plane<std::uint16_t> v, Subsampling subsampling, WordSamples format,
    RgbaImage destination, Conversion const& conversion)
{
    // normalisation_for can't take a depth under 8, and a sample may not extend past bit 15:
    // twelve bits with shift 4 pass, with shift 5 they are refused.
    if (format.bit_depth < 8 || format.bit_depth > 12 || format.shift + format.bit_depth > 16)
        return false;
    return convert<std::uint16_t>({y, u, v, false, subsampling, format}, destination, conversion);
}

}
