/*
 * Checks how the Unicode library relates code points that differ in case: the closure, the
 * canonical form with and without unicode mode, range and property matching, and the first code
 * points of full case mappings. Fixed tables cover chosen edge cases, and two tests compare the
 * code space outside the surrogates with node, one of them from U+0080 up. Those two parse node's
 * printed mappings into a map, take a code point missing from it as mapping to itself, and sort
 * each difference into a count for newer Unicode data or a list of unexplained lines, which must
 * stay empty.
 */
#include "NodeProcess.h"
#include <ChildProcess.h>
#include <LibUnicode/FFI/CharacterTypes.h>
#include <LibUnicode/SecondHalf/unicode.h>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <string_view>
#include <unicode/uchar.h>
#include <vector>

using namespace std::literals;

namespace {

// The report is cut at 20 lines, since a broad mismatch could produce many thousands; the full
// count is still printed in front of it.
void expect_none_unexplained(std::vector<std::string> const& unexplained)
{
    std::string report;
    for (std::size_t i = 0; i < unexplained.size() && i < 20; ++i)
        report += unexplained[i] + "\n";
    EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " unexplained differences:\n"
                                     << report;
}

}

TEST(CaseClosure, WritesMembersInAscendingOrderUpToTheCapacity)
{
    struct Case {
        std::uint32_t code_point;
        std::uint32_t capacity;
        std::vector<std::uint32_t> members;
    };
    // With capacity 2 the closure of k loses its last member, U+212A, and with capacity 0 it is
    // empty: the lowest members are kept, and the count is of those written, not of those that
    // exist.
    Case const cases[] = {
        {'k', 8, {'K', 'k', 0x212A}},
        {0x212A, 8, {'K', 'k', 0x212A}},
        {'k', 2, {'K', 'k'}},
        {'k', 0, {}},
        {'s', 8, {'S', 's', 0x017F}},
        {0x00DF, 8, {0x00DF, 0x1E9E}},
        {'1', 8, {'1'}},
        {0x03A3, 8, {0x03A3, 0x03C2, 0x03C3}},
        // Beyond the code space a value has no equivalent but itself.
        {0x110000, 8, {0x110000}},
        {0xFFFFFFFF, 8, {0xFFFFFFFF}},
    };
    for (auto const& c : cases) {
        // The buffer has eight words whatever the capacity, filled with a marker, and is then cut
        // to the returned count. For k with capacity 2, a return of 3 would leave a third word in
        // it and fail the comparison.
        std::vector<std::uint32_t> buffer(8, 0xDEAD);
        auto const count = unicode::case_closure(c.code_point, {buffer.data(), c.capacity});
        buffer.resize(count);
        EXPECT_EQ(buffer, c.members) << c.code_point << " capacity " << c.capacity;
    }
    EXPECT_EQ(unicode_get_case_closure('k', nullptr, 0), 0u);
}

TEST(CaseClosure, Canonicalisation)
{
    struct Case {
        std::uint32_t code_point;
        bool unicode_mode;
        std::uint32_t canonical;
    };
    // Without unicode mode the canonical form follows the uppercase, with it the simple case
    // folding, so a and A both give A in the one and a in the other. U+1E9E folds to the single
    // code point U+00DF, where full folding would give ss.
    Case const cases[] = {
        {'a', false, 'A'},
        {'A', false, 'A'},
        {'{', false, '{'},
        {0x00E9, false, 0x00C9},
        // The uppercase is two letters.
        {0x00DF, false, 0x00DF},
        // Never to ASCII: the uppercase of LONG S and dotless i are S and I.
        {0x017F, false, 0x017F},
        {0x0131, false, 0x0131},
        {0x212A, false, 0x212A},
        {0x03C2, false, 0x03A3},
        {0x10FFFF, false, 0x10FFFF},
        {0xD800, false, 0xD800},
        {'A', true, 'a'},
        {'a', true, 'a'},
        {0x212A, true, 'k'},
        {0x017F, true, 's'},
        {0x00DF, true, 0x00DF},
        {0x1E9E, true, 0x00DF},
        {0x03A3, true, 0x03C3},
    };
    for (auto const& c : cases)
        EXPECT_EQ(unicode_canonicalize(c.code_point, c.unicode_mode), c.canonical) << c.code_point << (c.unicode_mode ? " unicode" : "");
}

TEST(CaseClosure, CanonicalisingBeyondTheCodeSpaceStopsTheProcess)
{
    // The failed check ends the process with SIGILL, so the call runs in a child to keep the test
    // program alive. 0x110000 is the first value past U+10FFFF, which the table above accepts.
    auto const outcome = TestSupport::run_in_child([] { (void)unicode_canonicalize(0x110000, false); });
    EXPECT_EQ(outcome.signal, SIGILL);
    // The searched text stops at the colon, so the check may move to another line of its source
    // file without breaking this test.
    EXPECT_NE(outcome.standard_error.find("code_point <= MAX_CODE_POINT at Libraries/LibUnicode/CaseClosure.cpp:"), std::string::npos) << outcome.standard_error;
}

TEST(CaseClosure, RangeMatching)
{
    struct Case {
        std::uint32_t code_point;
        std::uint32_t start;
        std::uint32_t end;
        bool unicode_mode;
        bool matches;
    };
    // A match can come through case: U+00E9 falls in U+00C0 to U+00CF by its uppercase U+00C9. It
    // can also come from the value itself, which is why 0x110000 matches a range that holds just
    // that value. A range whose start is above its end is empty.
    Case const cases[] = {
        {'a', 'A', 'Z', false, true},
        {'a', 'A', 'Z', true, true},
        {'M', 'A', 'Z', false, true},
        {'1', 'A', 'Z', true, false},
        // LONG S and S fold alike but do not uppercase alike.
        {0x017F, 'A', 'Z', false, false},
        {0x017F, 'A', 'Z', true, true},
        {0x212A, 'a', 'z', false, false},
        {0x212A, 'a', 'z', true, true},
        {0x00E9, 0x00C0, 0x00CF, false, true},
        {'a', 'Z', 'A', false, false},
        // Nothing beyond the code space is case-equivalent to anything.
        {0x110000, 0, 0x10FFFF, false, false},
        {0x10FFFF, 0x110000, 0xFFFFFFFF, false, false},
        {0x110000, 0x110000, 0x110000, false, true},
    };
    for (auto const& c : cases)
        EXPECT_EQ(unicode_range_matches_case_insensitive(c.code_point, c.start, c.end, c.unicode_mode), c.matches)
            << c.code_point << " in " << c.start << "-" << c.end << (c.unicode_mode ? " unicode" : "");
}

TEST(CaseClosure, PropertiesOverTheClosure)
{
    // The closure of a is A and a. A is not lowercase, so asking that all members match fails,
    // while asking for one succeeds.
    EXPECT_FALSE(unicode::property_all_case_equivalents_match('a', "Lowercase"sv));
    EXPECT_TRUE(unicode::property_matches_case_insensitive('a', "Lowercase"sv));
    EXPECT_TRUE(unicode::property_all_case_equivalents_match('a', "L"sv));
    EXPECT_TRUE(unicode::property_matches_case_insensitive('A', "gc"sv, "Ll"sv));
    EXPECT_FALSE(unicode::property_matches_case_insensitive('1', "gc"sv, "Ll"sv));
    EXPECT_TRUE(unicode::property_matches_case_insensitive('k', "scx"sv, "Latn"sv));
    // The closure of k holds U+212A, which lies outside ASCII.
    EXPECT_FALSE(unicode::property_all_case_equivalents_match('k', "ASCII"sv));
    EXPECT_FALSE(unicode::property_matches_case_insensitive(0x110000, "Any"sv));
}

// ECMAScript's canonical form without the unicode flag is the code point's
// uppercase when that is one code point and does not turn a non-ASCII code
// point into an ASCII one: node computes it with its own case data.
TEST(CaseClosure, NonUnicodeCanonicalisationAgreesWithNode)
{
    SKIP_WITHOUT_NODE();
    // The spread into an array counts code points rather than UTF-16 units, so a supplementary
    // letter is not taken for a two-letter result. U+00DF is dropped because its uppercase is SS,
    // and U+017F because its uppercase S is below 0x80; both are then expected to map to
    // themselves.
    auto const lines = run_node("const out = [];"
                                "for (let c = 0x80; c <= 0x10FFFF; ++c) {"
                                "    if (c >= 0xD800 && c <= 0xDFFF) continue;"
                                "    const upper = [...String.fromCodePoint(c).toUpperCase()];"
                                "    if (upper.length !== 1) continue;"
                                "    const mapped = upper[0].codePointAt(0);"
                                "    if (mapped >= 0x80 && mapped !== c) out.push(c.toString(16) + ' ' + mapped.toString(16));"
                                "}"
                                "process.stdout.write(out.join('\\n') + '\\n');");
    std::map<std::uint32_t, std::uint32_t> node;
    for (auto const& line : lines) {
        auto const space = line.find(' ');
        node[std::stoul(line.substr(0, space), nullptr, 16)] = std::stoul(line.substr(space + 1), nullptr, 16);
    }
    // Stops the test if node's output was cut short: missing entries would read as code points
    // that map to themselves and show up as false differences.
    ASSERT_GT(node.size(), 1000u);

    std::size_t newer_unicode = 0;
    std::vector<std::string> unexplained;
    // Walking the code space rather than node's map also catches a code point that is mapped here
    // but left alone by node.
    for (std::uint32_t code_point = 0x80; code_point <= 0x10FFFF; ++code_point) {
        if (code_point >= 0xD800 && code_point <= 0xDFFF)
            continue;
        auto const found = node.find(code_point);
        auto const expected = found == node.end() ? code_point : found->second;
        auto const ours = unicode_canonicalize(code_point, false);
        if (ours == expected)
            continue;
        // A node that knows a later Unicode maps code points, or to code
        // points, that this ICU does not have.
        if (!u_isdefined(static_cast<UChar32>(code_point)) || !u_isdefined(static_cast<UChar32>(expected))) {
            ++newer_unicode;
            continue;
        }
        char text[64];
        std::snprintf(text, sizeof(text), "U+%04X: ours U+%04X, node U+%04X", code_point, ours, expected);
        unexplained.emplace_back(text);
    }
    expect_none_unexplained(unexplained);
    // Printed rather than checked, because the number depends on the Unicode versions that node
    // and ICU carry.
    std::printf("%zu code points canonicalise differently in node's later Unicode\n", newer_unicode);
}

// The first code points of the full case mappings, which tell the regular-
// expression compiler which characters have case forms, against node's own
// case data over the whole code space.
TEST(CaseClosure, FirstCodePointsOfFullCaseMappingsAgreeWithNode)
{
    SKIP_WITHOUT_NODE();
    auto const lines = run_node("const out = [];"
                                "for (let c = 0; c <= 0x10FFFF; ++c) {"
                                "    if (c >= 0xD800 && c <= 0xDFFF) continue;"
                                "    const s = String.fromCodePoint(c);"
                                "    const upper = s.toUpperCase().codePointAt(0), lower = s.toLowerCase().codePointAt(0);"
                                "    if (upper !== c || lower !== c) out.push(c.toString(16) + ' ' + upper.toString(16) + ' ' + lower.toString(16));"
                                "}"
                                "process.stdout.write(out.join('\\n') + '\\n');");
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> node;
    for (auto const& line : lines) {
        auto const first = line.find(' ');
        auto const second = line.find(' ', first + 1);
        // For the line "df 53 df" the spaces are at 2 and 5, so the middle field starts at 3 and
        // is 2 characters long.
        node[std::stoul(line.substr(0, first), nullptr, 16)] = {std::stoul(line.substr(first + 1, second - first - 1), nullptr, 16),
            std::stoul(line.substr(second + 1), nullptr, 16)};
    }
    ASSERT_GT(node.size(), 2000u);
    // U+00DF shows that the fields were read in the right order and that node used the full
    // mapping, SS; its simple uppercase is itself.
    ASSERT_EQ(node.at(0xDF), std::make_pair(std::uint32_t{'S'}, std::uint32_t{0xDF}));

    std::size_t newer_unicode = 0;
    std::vector<std::string> unexplained;
    for (std::uint32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        if (code_point >= 0xD800 && code_point <= 0xDFFF)
            continue;
        auto const found = node.find(code_point);
        auto const expected = found == node.end() ? std::make_pair(code_point, code_point) : found->second;
        auto const ours = std::make_pair(unicode::first_of_full_uppercase(code_point), unicode::first_of_full_lowercase(code_point));
        if (ours == expected)
            continue;
        // A node that knows a later Unicode maps code points, or to code
        // points, that this ICU does not have.
        if (!u_isdefined(static_cast<UChar32>(code_point)) || !u_isdefined(static_cast<UChar32>(expected.first))
            || !u_isdefined(static_cast<UChar32>(expected.second))) {
            ++newer_unicode;
            continue;
        }
        char text[96];
        std::snprintf(text, sizeof(text), "U+%04X: ours U+%04X/U+%04X, node U+%04X/U+%04X", code_point, ours.first, ours.second, expected.first,
            expected.second);
        unexplained.emplace_back(text);
    }
    expect_none_unexplained(unexplained);
    // A lone surrogate or a value beyond the code space is its own mapping.
    for (std::uint32_t value : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
        // The comparison with node reaches none of these values, as it skips the surrogates and
        // ends at U+10FFFF.
        EXPECT_EQ(unicode::first_of_full_uppercase(value), value);
        EXPECT_EQ(unicode::first_of_full_lowercase(value), value);
    }
    std::printf("%zu code points map differently in node's later Unicode\n", newer_unicode);
}
