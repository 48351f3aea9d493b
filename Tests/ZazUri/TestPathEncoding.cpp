/*
 * Fixes the byte format of an encoded path from both sides: what the writer puts out, and what the
 * reader accepts or refuses. RawEncoding assembles bytes without the encoder, so a test can also
 * make input that the encoder would not; raw() fills one and with() alters one. The local encode()
 * and decode() wrap the functions under test. Tables cover the fallback to the empty form, the
 * refusals and the accepted verb orders, and a random round trip covers longer mixed paths.
 */
#include "PathTestHelpers.h"
#include <ZazUri/SecondHalf/path/encoding.h>
#include <bit>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <vector>

using gfx::path::FillRule;
using gfx::path::PathGeometry;
namespace encoding = gfx::path::encoding;
using PathTests::build;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Writes the format from its parts, with counts that may lie, so that the
// reader's checks can be met one by one.
struct RawEncoding {
    std::uint8_t version{1};
    std::uint8_t fill_rule{0};
    std::uint8_t reserved[2]{0, 0};
    Bytes verbs;
    std::vector<float> coordinates;
    std::vector<float> weights;
    // Left unset, a count is taken from the data it describes; set, it replaces the true one in
    // the header only, and the data stays as it is.
    std::optional<std::uint32_t> verb_count;
    std::optional<std::uint32_t> point_count;
    std::optional<std::uint32_t> weight_count;
    std::uint8_t pad_byte{0};

    // The header is 16 bytes: four single bytes and three 32-bit counts. Then come the verbs,
    // padding to a multiple of four, the coordinates and the weights. The reader finds each part
    // from the counts before it, so this order must match the encoder's.
    Bytes bytes() const
    {
        Bytes out{version, fill_rule, reserved[0], reserved[1]};
        auto const put_u32 = [&](std::uint32_t value) {
            // Shifting writes the lowest byte first whatever the machine's own byte order: 3
            // becomes 3, 0, 0, 0.
            for (int shift = 0; shift < 32; shift += 8)
                out.push_back(static_cast<std::uint8_t>(value >> shift));
        };
        put_u32(verb_count.value_or(verbs.size()));
        // The header counts points, and a point is two coordinates, so four coordinates give 2.
        put_u32(point_count.value_or(coordinates.size() / 2));
        put_u32(weight_count.value_or(weights.size()));
        out.insert(out.end(), verbs.begin(), verbs.end());
        // The header's length is already a multiple of four, so the padding depends on the verbs
        // alone: three verbs end at byte 19 and get one pad byte, four get none.
        while (out.size() % 4)
            out.push_back(pad_byte);
        // Floats are written as their bit patterns, so NaN, infinity and -0 reach the reader
        // unchanged. 1.0 is 0x3f800000 and is written as 00 00 80 3f.
        for (auto const value : coordinates)
            put_u32(std::bit_cast<std::uint32_t>(value));
        for (auto const value : weights)
            put_u32(std::bit_cast<std::uint32_t>(value));
        return out;
    }
};

RawEncoding raw(Bytes verbs, std::vector<float> coordinates, std::vector<float> weights = {})
{
    RawEncoding encoding;
    encoding.verbs = std::move(verbs);
    encoding.coordinates = std::move(coordinates);
    encoding.weights = std::move(weights);
    return encoding;
}

// Verb bytes 0, 1 and 5 are Move, Line and Close. Close takes no point, so two points suffice. The
// result is 36 bytes long: 16 header, 3 verbs, 1 pad and 16 for the coordinates.
RawEncoding move_line_close() { return raw({0, 1, 5}, {1, 2, 3, 4}); }
// Verb byte 3 is a conic. It uses two points after the Move's one and a single weight.
RawEncoding conic(float weight) { return raw({0, 3}, {0, 0, 1, 1, 2, 0}, {weight}); }

// Works on its own copy, so a table entry can be altered inside an initialiser without touching
// another entry.
RawEncoding with(RawEncoding encoding, std::function<void(RawEncoding&)> const& change)
{
    change(encoding);
    return encoding;
}

// Just the header: version 1, fill rule 0 and three counts of 0, with no data after it.
Bytes empty_form() { return {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

Bytes encode(PathGeometry const& geometry)
{
    auto const bytes = encoding::encode(geometry);
    return {bytes.begin(), bytes.end()};
}

std::optional<PathGeometry> decode(Bytes const& bytes) { return encoding::decode(bytes); }

}

TEST(PathEncoding, WritesTheDocumentedLayout)
{
    auto geometry = build([](auto& g) { g.move_to(1, 2); g.line_to(3, 4); g.close(); });
    geometry.set_fill_rule(FillRule::EvenOdd);
    // Version 1 and fill rule 1 come first, then the counts: 3 verbs, 2 points, 0 weights. The
    // verbs 0, 1, 5 and one pad byte follow, then the floats 1, 2, 3 and 4.
    Bytes const expected{1, 1, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5, 0,
        0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x40};
    EXPECT_EQ(encode(geometry), expected);
    auto with_conic = conic(0.5f);
    EXPECT_EQ(encode(build([](auto& g) { g.move_to(0, 0); g.conic_to(1, 1, 2, 0, 0.5f); })), with_conic.bytes());
}

// What cannot cross faithfully crosses as the empty path, fill rule 0
// included, so that every encoding decodes.
TEST(PathEncoding, WritesTheEmptyFormForWhatCannotDecode)
{
    struct Case {
        char const* name;
        std::function<void(PathGeometry&)> steps;
    };
    Case const cases[] = {
        {"no verbs", [](auto&) {}},
        {"a NaN coordinate", [](auto& g) { g.move_to(0, 0); g.line_to(not_a_number, 1); }},
        {"an infinite coordinate", [](auto& g) { g.move_to(-infinity, 0); g.line_to(1, 1); }},
        {"a conic of weight 0", [](auto& g) { g.conic_to(1, 1, 2, 0, 0); }},
        {"a conic of weight -0", [](auto& g) { g.conic_to(1, 1, 2, 0, -0.0f); }},
        {"a negative weight", [](auto& g) { g.conic_to(1, 1, 2, 0, -1); }},
        {"an infinite weight", [](auto& g) { g.conic_to(1, 1, 2, 0, infinity); }},
        {"a NaN weight", [](auto& g) { g.conic_to(1, 1, 2, 0, not_a_number); }},
    };
    for (auto const& test_case : cases) {
        auto geometry = build(test_case.steps);
        // Setting even-odd before encoding is what makes the comparison below show that the fill
        // rule is dropped as well; with NonZero the byte would be 0 anyway.
        geometry.set_fill_rule(FillRule::EvenOdd);
        auto const bytes = encode(geometry);
        EXPECT_EQ(bytes, empty_form()) << test_case.name;
        auto const decoded = decode(bytes);
        ASSERT_TRUE(decoded) << test_case.name;
        EXPECT_TRUE(decoded->is_empty());
    }
}

TEST(PathEncoding, RefusesWhatTheWriterCannotProduce)
{
    struct Case {
        char const* name;
        Bytes bytes;
    };
    auto const changed = [](RawEncoding encoding, std::function<void(RawEncoding&)> const& change) {
        return with(std::move(encoding), change).bytes();
    };
    auto const valid = move_line_close().bytes();
    auto header_short_by_one = empty_form();
    header_short_by_one.pop_back();
    Bytes const shorter(valid.begin(), valid.end() - 1);
    auto longer = valid;
    longer.push_back(0);
    // The altered entries start from an encoding the reader accepts, so a refusal comes from the
    // change and not from some other defect. The largest point count would need almost 32 GiB of
    // coordinates from a 36-byte input, so the size check must not wrap around or allocate first.
    Case const cases[] = {
        {"15 bytes", header_short_by_one},
        {"version 2", changed(move_line_close(), [](auto& e) { e.version = 2; })},
        {"version 0", changed(move_line_close(), [](auto& e) { e.version = 0; })},
        {"fill rule 2", changed(move_line_close(), [](auto& e) { e.fill_rule = 2; })},
        {"first reserved byte", changed(move_line_close(), [](auto& e) { e.reserved[0] = 1; })},
        {"second reserved byte", changed(move_line_close(), [](auto& e) { e.reserved[1] = 0x80; })},
        {"one byte short", shorter},
        {"one byte over", longer},
        {"a first verb Line", changed(move_line_close(), [](auto& e) { e.verbs = {1, 1, 5}; })},
        {"verb 6", changed(move_line_close(), [](auto& e) { e.verbs = {0, 6, 5}; })},
        {"Close then Line", raw({0, 5, 1}, {1, 2, 3, 4}).bytes()},
        {"a pad byte", changed(move_line_close(), [](auto& e) { e.pad_byte = 1; })},
        {"a header P above the counted points", changed(move_line_close(), [](auto& e) { e.coordinates.insert(e.coordinates.end(), {5, 6}); })},
        {"a header P below the counted points", changed(move_line_close(), [](auto& e) { e.verbs = {0, 1, 1, 5}; })},
        {"a header W without a conic", changed(move_line_close(), [](auto& e) { e.weights = {0.5f}; })},
        {"a header V that lies", changed(move_line_close(), [](auto& e) { e.verb_count = 7; })},
        {"counts beyond the input", changed(move_line_close(), [](auto& e) { e.point_count = 0xffffffff; })},
        {"weight 0", conic(0).bytes()},
        {"weight -0", conic(-0.0f).bytes()},
        {"weight -1", conic(-1).bytes()},
        {"an infinite weight", conic(infinity).bytes()},
        {"a NaN weight", conic(not_a_number).bytes()},
        {"a NaN coordinate", changed(move_line_close(), [](auto& e) { e.coordinates[3] = not_a_number; })},
        {"an infinite coordinate", changed(move_line_close(), [](auto& e) { e.coordinates[0] = infinity; })},
        {"a negative infinite coordinate", changed(move_line_close(), [](auto& e) { e.coordinates[1] = -infinity; })},
    };
    for (auto const& test_case : cases)
        EXPECT_FALSE(decode(test_case.bytes)) << test_case.name;
}

TEST(PathEncoding, AcceptsEveryOrderTheBuilderCanLeave)
{
    struct Case {
        char const* name;
        RawEncoding encoding;
        char const* expected;
    };
    // These are orders the reader must not mistake for damage. After a Close another Move may
    // follow, while a Line there is refused in the test above. The two extreme weights mark the
    // ends of the accepted range, which is positive and finite.
    Case const cases[] = {
        {"the empty form", {}, ""},
        {"the empty form, even-odd", with({}, [](auto& e) { e.fill_rule = 1; }), ""},
        {"a trailing Move", raw({0, 1, 0}, {1, 2, 3, 4, 5, 6}), "M1,2 L3,4 M5,6"},
        {"Close then Move", raw({0, 1, 5, 0, 1}, {1, 2, 3, 4, 5, 6, 7, 8}), "M1,2 L3,4 Z M5,6 L7,8"},
        {"Moves in a row", raw({0, 0, 1}, {1, 2, 3, 4, 5, 6}), "M1,2 M3,4 L5,6"},
        {"Close right after Move", raw({0, 5}, {1, 2}), "M1,2 Z"},
        {"a positive subnormal weight", conic(std::numeric_limits<float>::denorm_min()), "M0,0 K1.4013e-45:1,1 2,0"},
        {"the largest weight", conic(std::numeric_limits<float>::max()), "M0,0 K3.40282e+38:1,1 2,0"},
    };
    for (auto const& test_case : cases) {
        auto const bytes = test_case.encoding.bytes();
        auto const decoded = decode(bytes);
        ASSERT_TRUE(decoded) << test_case.name;
        EXPECT_EQ(PathTests::describe(*decoded), test_case.expected) << test_case.name;
        // An empty path keeps the fill rule it was read with, even though encoding it again writes
        // 0. The even-odd empty form therefore decodes but does not come back byte for byte.
        EXPECT_EQ(decoded->fill_rule(), static_cast<FillRule>(test_case.encoding.fill_rule)) << test_case.name;
        EXPECT_EQ(decoded->has_subpath_start(), !decoded->is_empty()) << test_case.name;
        // An empty path is always written with fill rule 0.
        EXPECT_EQ(encode(*decoded), decoded->is_empty() ? empty_form() : bytes) << test_case.name;
    }
    auto const decoded = decode(raw({0, 1, 5, 0, 1}, {1, 2, 3, 4, 5, 6, 7, 8}).bytes());
    // The start is the point of the last Move, 5,6, and neither the first Move's 1,2 nor the end
    // of the last line, 7,8.
    EXPECT_EQ(decoded->subpath_start().x, 5);
    EXPECT_EQ(decoded->subpath_start().y, 6);
}

TEST(PathEncoding, BuiltRecordsSurviveTheRoundTrip)
{
    std::mt19937 random(1049);
    // Finite coordinates and weights of at least 0.01 stay clear of the values for which the
    // writer falls back to the empty form.
    std::uniform_real_distribution<float> coordinate(-1e6f, 1e6f);
    std::uniform_real_distribution<float> weight(0.01f, 8);
    for (int round = 0; round < 500; ++round) {
        PathGeometry geometry;
        geometry.set_fill_rule(static_cast<FillRule>(random() % 2));
        auto const steps = 1 + random() % 40;
        for (unsigned step = 0; step < steps; ++step) {
            // C++ does not fix the order in which the arguments of a call are evaluated, so
            // compilers may give the same numbers to different coordinates. The checks hold for
            // any assignment.
            auto const c = [&] { return coordinate(random); };
            switch (random() % 7) {
            case 0:
                geometry.move_to(c(), c());
                break;
            case 1:
                geometry.line_to(c(), c());
                break;
            case 2:
                geometry.quad_to(c(), c(), c(), c());
                break;
            case 3:
                geometry.conic_to(c(), c(), c(), c(), weight(random));
                break;
            case 4:
                geometry.cubic_to(c(), c(), c(), c(), c(), c());
                break;
            case 5:
                geometry.close();
                break;
            case 6:
                // Negative zero and the smallest subnormal are values that careless float handling
                // would change, to 0 in either case.
                geometry.line_to(-0.0f, std::numeric_limits<float>::denorm_min());
                break;
            }
        }
        auto const bytes = encode(geometry);
        auto const decoded = decode(bytes);
        ASSERT_TRUE(decoded) << PathTests::describe(geometry);
        EXPECT_EQ(*decoded, geometry) << PathTests::describe(geometry);
        // Comparing bytes catches what comparing floats cannot: -0 equals 0 as a float, but its
        // sign bit differs in the encoding.
        EXPECT_EQ(encode(*decoded), bytes);
    }
}
