/*
 * Checks the SVG path text made by to_svg_path_data, from fixed strings for small paths to random
 * paths that are parsed back. Paths come from the build helper and become a std::string in
 * text_of; number_text cuts one number out of that text, and tokenize splits it into commands with
 * their floats. The fixed cases pin the exact spelling, while the random ones compare values and
 * so do not depend on the notation chosen. The generators have constant seeds and the tests share
 * no mutable state, so their order does not matter.
 */
#include "PathTestHelpers.h"
#include <ZazUri/SecondHalf/path/path.h>
#include <ZazUri/SecondHalf/path/svg_text.h>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using gfx::path::PathGeometry;
using gfx::path::PathVerb;
using gfx::path::PointF;
using gfx::path::svg_text::to_svg_path_data;
using PathTests::build;

namespace {

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

// Copies the characters into a std::string, which the tests can compare with a C string by content
// and pass to strtof with a terminator.
std::string text_of(PathGeometry const& geometry)
{
    auto const text = to_svg_path_data(geometry);
    return {text.begin(), text.end()};
}

// Gets the spelling of one float by making it the first coordinate of a path. For 0.5 the text is
// "M0.5 0L0 0": the first space is at index 4, so three characters from index 1 give "0.5". The
// line is needed because a move with nothing after it is not written. The value must not be NaN:
// that path's text is empty, and substr(1) on an empty string throws.
std::string number_text(float value)
{
    auto const text = text_of(build([=](auto& g) { g.move_to(value, 0); g.line_to(0, 0); }));
    return text.substr(1, text.find(' ') - 1);
}

// The path data read back: command letters and the numbers after each, read
// with strtof.
struct Command {
    char letter;
    std::vector<float> numbers;
};

// Expects text that starts with a command letter, since a number is appended to the last command
// and back() on an empty vector is undefined.
std::vector<Command> tokenize(std::string const& text)
{
    std::vector<Command> commands;
    char const* cursor = text.c_str();
    while (*cursor) {
        // An 'e' belongs to a number's exponent, so it must not open a command; it is left to
        // strtof, which takes "1e-5" as a whole.
        if (std::isalpha(static_cast<unsigned char>(*cursor)) && *cursor != 'e') {
            commands.push_back({*cursor++, {}});
            continue;
        }
        if (*cursor == ' ') {
            ++cursor;
            continue;
        }
        char* end = nullptr;
        commands.back().numbers.push_back(std::strtof(cursor, &end));
        if (end == cursor) {
            // strtof consumed nothing, so the cursor would stay put and the loop would not end
            // without the break. The 0 it returned is already in the list, but the test has failed
            // by then.
            ADD_FAILURE() << "no number at \"" << cursor << "\"";
            break;
        }
        cursor = end;
    }
    return commands;
}

}

TEST(SvgText, Paths)
{
    struct Case {
        char const* name;
        PathGeometry path;
        char const* expected;
    };
    // Whole strings are compared, so separators and command letters count too. An explicit L
    // precedes Z even where the path is already back at its start. One unwritable segment empties
    // the entire text, including the valid move before it. The weight 0.70710677 is the cosine of
    // 45 degrees, which makes a conic with a right-angled control polygon a quarter circle.
    Case const cases[] = {
        {"a close draws back to the start", build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(10, 10); g.close(); }), "M0 0L10 0L10 10L0 0Z"},
        {"a close already at the start", build([](auto& g) { g.move_to(0, 0); g.line_to(10, 0); g.line_to(0, 0); g.close(); }), "M0 0L10 0L0 0Z"},
        {"a cubic", build([](auto& g) { g.move_to(0, 0); g.cubic_to(1, 2, 3, 4, 5, 6); }), "M0 0C1 2 3 4 5 6"},
        {"a quad", build([](auto& g) { g.move_to(1, 1); g.quad_to(2, -3, 4, 5); }), "M1 1Q2 -3 4 5"},
        {"a trailing move is not written", build([](auto& g) { g.move_to(1, 1); g.line_to(2, 2); g.move_to(3, 3); }), "M1 1L2 2"},
        {"a conic whose control is on its chord is one quad", build([](auto& g) { g.move_to(0, 0); g.conic_to(5, 5, 10, 10, 0.5f); }), "M0 0Q5 5 10 10"},
        {"a small quarter circle is close enough to one quad", build([](auto& g) { g.move_to(0.01f, 0); g.conic_to(0.01f, 0.01f, 0, 0.01f, 0.70710677f); }), "M0.01 0Q0.01 0.01 0 0.01"},
        {"a NaN coordinate", build([](auto& g) { g.move_to(0, 0); g.line_to(not_a_number, 1); }), ""},
        {"no verbs", PathGeometry(), ""},
        {"a negative conic weight has no quads to write", build([](auto& g) { g.move_to(0, 0); g.conic_to(5, 10, 10, 0, -1); }), ""},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(text_of(test_case.path), test_case.expected) << test_case.name;
}

// Each halving quarters the conic's distance from its quadratics, until it
// is below 2^-10, but at most five times.
TEST(SvgText, ConicsAreHalvedUntilCloseEnough)
{
    struct Case {
        float radius;
        std::size_t quads;
    };
    // The counts are powers of two, one doubling per halving: 4 quads mean two rounds, 8 mean
    // three and 32 mean five. Radius 100 and radius 1e6 both stop at 32 because of the limit on
    // rounds, not because they are close enough.
    Case const cases[] = {{0.01f, 1}, {0.1f, 4}, {1, 8}, {100, 32}, {1e6f, 32}};
    for (auto const& test_case : cases) {
        float const r = test_case.radius;
        auto const commands = tokenize(text_of(build([=](auto& g) { g.move_to(r, 0); g.conic_to(r, r, 0, r, 0.70710677f); })));
        // The extra command is the leading M. This has to be an ASSERT, because the lines below
        // index into the commands. A Q carries its control point in numbers 0 and 1 and its end
        // point in 2 and 3.
        ASSERT_EQ(commands.size(), test_case.quads + 1) << r;
        // Every piece lies on the circle, and the last ends exactly at the
        // conic's end.
        for (std::size_t i = 1; i < commands.size(); ++i)
            EXPECT_NEAR(std::hypot(commands[i].numbers[2], commands[i].numbers[3]), r, r * 1e-6) << r << ", piece " << i;
        // Compared without tolerance: the end point has to be the conic's own, not a result of the
        // subdivision arithmetic.
        EXPECT_EQ(commands.back().numbers[2], 0);
        EXPECT_EQ(commands.back().numbers[3], r);
    }
}

TEST(SvgText, Numbers)
{
    struct Case {
        float value;
        char const* expected;
    };
    // Plain notation is expected from 0.0001 up to 12345678, and an exponent without zero padding
    // outside that, as in "1e-5". The literal 99999999.0f has no exact float, since neighbours
    // there are 8 apart; it becomes 100000000 and is written "1e+8". Negative zero keeps its sign.
    Case const cases[] = {
        {0.5f, "0.5"},
        {100, "100"},
        {123456789.0f, "1.2345679e+8"},
        {12345678, "12345678"},
        {0.00001f, "1e-5"},
        {0.000015f, "1.5e-5"},
        {0.0001f, "0.0001"},
        {-2.25f, "-2.25"},
        {0.1f, "0.1"},
        {1234.5677f, "1234.5677"},
        {-0.0f, "-0"},
        {0, "0"},
        {1e30f, "1e+30"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {99999999.0f, "1e+8"},
        // The shortest form 1.29680355e+33 has nine digits; the float lies
        // below it, at 1.29680354655e+33, and rounds down to eight.
        {std::bit_cast<float>(0x767fbfd9u), "1.2968035e+33"},
        // The shortest form has seven digits and is kept, although the
        // float is the integer 667514816.
        {-667514816.0f, "-6.675148e+8"},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(number_text(test_case.value), test_case.expected) << test_case.value;
}

// A float is written as its shortest form when that has at most eight
// significant digits, and otherwise as the eight-digit decimal nearest to its
// exact value, checked here in long double arithmetic.
TEST(SvgText, LongerFormsRoundToTheNearestEightDigits)
{
    std::mt19937 random(1107);
    std::uniform_int_distribution<std::uint32_t> bits(0, 0xffffffffu);
    for (int round = 0; round < 100'000; ++round) {
        auto const value = std::bit_cast<float>(bits(random));
        // NaN has no text for number_text to cut, and zero has no logarithm for the digit position
        // computed below.
        if (!std::isfinite(value) || value == 0)
            continue;
        auto const written = number_text(value);
        long double const read = std::strtold(written.c_str(), nullptr);
        char shortest[32];
        auto const shortest_end = std::to_chars(shortest, shortest + sizeof(shortest), value, std::chars_format::scientific).ptr;
        // Stops at the 'e' so that exponent digits are not counted: "1.29680355e+33" has nine
        // digits, not eleven. The point and a minus sign are skipped by isdigit.
        std::string_view const mantissa(shortest, std::find(shortest, shortest_end, 'e'));
        if (std::count_if(mantissa.begin(), mantissa.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) <= 8) {
            // Both decimals are parsed before comparing, so "100" and "1e+02" count as the same
            // number.
            ASSERT_EQ(read, std::strtold(std::string(shortest, shortest_end).c_str(), nullptr)) << value << " written " << written;
            continue;
        }
        // An exact tie may go either way; the decimal read back is itself
        // off by far less than the margin.
        long double const half_unit = 0.5L * std::pow(10.0L, std::floor(std::log10(std::fabs(read))) - 7) * (1 + 1e-12L);
        // For 1.2968035e+33 the eighth digit is worth 1e26, so the margin is 5e25; the float
        // 1.29680354655e+33 is about 4.66e25 away and passes.
        ASSERT_LE(std::fabs(read - static_cast<long double>(value)), half_unit) << std::string(shortest, shortest_end) << " written " << written;
    }
}

// Eight significant digits pin every f32 down to one unit in the last place:
// generated paths read back with strtof give their own points.
TEST(SvgText, TextReadsBackToThePoints)
{
    std::mt19937 random(107);
    std::uniform_int_distribution<int> verb(0, 4);
    std::uniform_int_distribution<std::uint32_t> bits(0, 0xffffffffu);
    std::uniform_real_distribution<float> plain(-1000, 1000);
    auto const coordinate = [&] {
        // Any finite bit pattern half of the time, plain values otherwise.
        if (random() % 2)
            return plain(random);
        // Drawing raw bits reaches very small and very large magnitudes that the plain range
        // hardly touches. NaN and infinities are drawn again, as a NaN would empty the whole text.
        float value;
        do
            value = std::bit_cast<float>(bits(random));
        while (!std::isfinite(value));
        return value;
    };
    for (int round = 0; round < 300; ++round) {
        auto const path = build([&](auto& g) {
            g.move_to(coordinate(), coordinate());
            for (int i = 0; i < 8; ++i) {
                switch (verb(random)) {
                case 0:
                    g.line_to(coordinate(), coordinate());
                    break;
                case 1:
                    g.quad_to(coordinate(), coordinate(), coordinate(), coordinate());
                    break;
                case 2:
                    g.cubic_to(coordinate(), coordinate(), coordinate(), coordinate(), coordinate(), coordinate());
                    break;
                case 3:
                    g.close();
                    break;
                default:
                    g.move_to(coordinate(), coordinate());
                    break;
                }
            }
        });
        auto const text = text_of(path);
        auto const commands = tokenize(text);
        // The expected points are taken from the finished path rather than from the generator
        // calls, so the unspecified order in which the coordinate() arguments are evaluated has no
        // effect. A move adds its point unconditionally, so the counts agree only if segments()
        // yields no move that the text leaves out.
        std::vector<PointF> expected;
        for (auto const& segment : path.segments()) {
            // Except for a move, the first used point is where the segment starts, which the text
            // does not repeat. A close has its start and the contour's start; when they differ,
            // the text gains a line back and thus one more point.
            auto const used = segment.used_points();
            if (segment.verb == PathVerb::Move)
                expected.push_back(used[0]);
            else if (segment.verb == PathVerb::Close && (used[0].x != used[1].x || used[0].y != used[1].y))
                expected.push_back(used[1]);
            else if (segment.verb != PathVerb::Close)
                expected.insert(expected.end(), used.begin() + 1, used.end());
        }
        std::vector<float> read;
        for (auto const& command : commands)
            read.insert(read.end(), command.numbers.begin(), command.numbers.end());
        // Two numbers per point; a mismatch must stop here, before the indexing below runs past
        // the end.
        ASSERT_EQ(read.size(), expected.size() * 2) << text;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The allowance is one float step from the original towards the value read back. When
            // both are equal, nextafter returns the same value and the allowance is 0, which still
            // passes.
            for (auto const& [written, back] : {std::pair{expected[i].x, read[2 * i]}, std::pair{expected[i].y, read[2 * i + 1]}}) {
                EXPECT_LE(std::fabs(back - written), std::fabs(std::nextafter(written, back) - written)) << written << " read back as " << back << " from " << text;
            }
        }
    }
}

// Covers the member function on Path, where the tests above call the free function on a
// PathGeometry.
TEST(SvgText, ThePathTypeWritesItsData)
{
    gfx::path::Path path;
    path.move_to(1, 2);
    path.line_to(3, 4);
    auto const text = path.to_svg_path_data();
    EXPECT_EQ(std::string(text.begin(), text.end()), "M1 2L3 4");
}
