#include <ZazUri/SecondHalf/path/encoding.h>
#include <ZazUri/SecondHalf/path/hit_test.h>
#include <ZazUri/SecondHalf/path/measure.h>
#include <ZazUri/SecondHalf/path/stroke.h>
#include <ZazUri/SecondHalf/path/svg_text.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

void expect(bool condition, char const* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "FuzzPathEncoding: %s\n", what);
    std::abort();
}

// A stroke style read from the front of an input: cap, join and dash count
// bytes, a pad byte, then width, miter limit, dash offset and the dash
// entries as f32.
constexpr std::size_t style_header_size = 16;
constexpr std::size_t max_dash_entries = 4;

struct StyledInput {
    gfx::path::StrokeStyle style;
    std::span<std::uint8_t const> path_bytes;
};

float read_f32(std::uint8_t const* at)
{
    float value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

std::optional<StyledInput> split_style(std::span<std::uint8_t const> input)
{
    if (input.size() < style_header_size)
        return {};
    std::size_t const dash_count = input[2] % (max_dash_entries + 1);
    std::size_t const style_size = style_header_size + 4 * dash_count;
    if (input.size() < style_size)
        return {};
    StyledInput styled;
    styled.style.cap = static_cast<gfx::path::LineCap>(input[0] % 3);
    styled.style.join = static_cast<gfx::path::LineJoin>(input[1] % 3);
    styled.style.width = read_f32(&input[4]);
    styled.style.miter_limit = read_f32(&input[8]);
    styled.style.dash_offset = read_f32(&input[12]);
    for (std::size_t i = 0; i < dash_count; ++i)
        styled.style.dash_pattern.push_back(read_f32(&input[style_header_size + 4 * i]));
    styled.path_bytes = input.subspan(style_size);
    return styled;
}

// The stroker allows a million dashes (tested apart); a tenth of that keeps
// every input within libFuzzer's time limit under the sanitizers.
constexpr double max_fuzzed_dash_count = 100'000;

gfx::path::StrokeStyle affordable(gfx::path::StrokeStyle style, float path_length)
{
    double sum = 0;
    for (auto const entry : style.dash_pattern)
        sum += std::fabs(entry);
    if (!(path_length / sum * style.dash_pattern.size() <= max_fuzzed_dash_count))
        style.dash_pattern.clear();
    return style;
}

// Strokes, measures, samples, writes and hit-tests a decoded path: nothing may
// crash, and what comes out keeps its promises.
void exercise(gfx::path::PathGeometry const& path, gfx::path::StrokeStyle const& style)
{
    using gfx::path::PathVerb;
    namespace measure = gfx::path::measure;

    float const length = measure::total_length(path);
    expect(!(length < 0) && !std::isnan(length), "a length is not negative");
    auto const stroked = gfx::path::stroke(path, affordable(style, length));
    expect(stroked.fill_rule() == gfx::path::FillRule::NonZero, "a stroke fills with the non-zero rule");
    auto const verbs = stroked.verbs();
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        if (verbs[i] == PathVerb::Move)
            expect(i == 0 || verbs[i - 1] == PathVerb::Close, "every piece of a stroke is closed before the next");
    }
    expect(verbs.empty() || verbs.back() == PathVerb::Close, "the last piece of a stroke is closed");

    for (float const distance : {-1.0f, 0.0f, length / 2, length, std::numeric_limits<float>::quiet_NaN()})
        expect(measure::position_at_distance(path, distance).has_value() == !path.is_empty(), "every path with verbs has positions");

    auto const samples = measure::sample_by_distance(path);
    expect(samples.empty() == path.is_empty(), "every path with verbs has samples");
    // Per segment at most its subdivision points, its refinements and two
    // more; a Move adds one.
    expect(samples.size() <= path.verbs().size() * (gfx::path::max_subdivision_count + 2), "sampling stays within its budget");
    for (std::size_t i = 1; i < samples.size(); ++i)
        expect(!(samples[i].distance < samples[i - 1].distance), "samples run in order of distance");

    auto const segments = path.segments();
    auto const text = gfx::path::svg_text::to_svg_path_data(path);
    expect(text.empty() == (segments.begin() == segments.end()), "every segment of a decoded path is written");

    auto const bounds = path.bounds();
    for (float const x : {bounds.x, bounds.x + bounds.width / 2, bounds.x + bounds.width}) {
        for (float const y : {bounds.y, bounds.y + bounds.height / 2}) {
            for (auto const rule : {gfx::path::FillRule::NonZero, gfx::path::FillRule::EvenOdd})
                (void)gfx::path::hit_test::contains(path, rule, x, y);
        }
    }
}

}

// Any bytes must decode or be refused cleanly. What decodes must encode back
// to the bytes it came from (an empty path is always written with fill rule
// 0), and its walk and bounds must stay inside its arrays. Every decoded path
// is then stroked, measured, sampled and hit-tested: the whole input with a
// plain style, and the input past a style header with that style.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    namespace encoding = gfx::path::encoding;
    std::span<std::uint8_t const> const input{data, size};
    if (auto const styled = split_style(input)) {
        if (auto const decoded = encoding::decode(styled->path_bytes))
            exercise(*decoded, styled->style);
    }
    auto const decoded = encoding::decode(input);
    if (!decoded)
        return 0;

    auto const encoded = encoding::encode(*decoded);
    if (decoded->is_empty())
        expect(encoded.size() == encoding::header_size && encoded[1] == 0, "an empty path encodes as the empty form");
    else
        expect(std::equal(encoded.begin(), encoded.end(), input.begin(), input.end()), "a decoded path encodes to its own bytes");
    auto const again = encoding::decode(encoded);
    expect(again && (decoded->is_empty() ? again->is_empty() : *again == *decoded), "a re-encoded path decodes to the same path");

    std::size_t segments = 0;
    for ([[maybe_unused]] auto const& segment : decoded->segments())
        ++segments;
    expect(segments <= decoded->verbs().size(), "one segment at most per verb");
    auto const bounds = decoded->bounds();
    expect(bounds.width >= 0 && bounds.height >= 0, "bounds are not negative");

    gfx::path::StrokeStyle plain;
    plain.width = 2;
    plain.cap = gfx::path::LineCap::Round;
    plain.join = gfx::path::LineJoin::Round;
    exercise(*decoded, plain);
    return 0;
}
