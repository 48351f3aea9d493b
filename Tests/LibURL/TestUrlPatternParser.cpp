/*
 * Feeds pattern strings to parse_pattern_string under different option sets and compares the
 * resulting part list, or the error text, with a table. The helpers fixed and group build the
 * expected parts, and parse folds success and failure into one Outcome that can be compared
 * directly. The last two tests pass their own encoding callback to see which text goes through it
 * and what happens when it fails.
 */
#include "PatternTestHelpers.h"
#include <gtest/gtest.h>
#include <variant>
#include <vector>

using namespace PatternTests;

namespace {

using Parts = std::vector<Part>;

Part fixed(char const* value, PartModifier modifier = PartModifier::None) { return Part{ak::String(value), {}, {}, {}, PartType::FixedText, modifier}; }

// value holds the expression of a Regexp group; for wildcards it stays empty.
Part group(PartType type, char const* name, char const* value = "", char const* prefix = "", char const* suffix = "", PartModifier modifier = PartModifier::None)
{
    return Part{ak::String(value), ak::String(name), ak::String(prefix), ak::String(suffix), type, modifier};
}

// The parts, or the error text.
using Outcome = std::variant<Parts, std::string>;

Outcome parse(std::string_view input, PatternOptions const& options, EncodingCallback callback = keep_text)
{
    auto result = parse_pattern_string(input, options, std::move(callback));
    if (result.is_error())
        return text_of(result.error().text);
    return Parts(result.value().begin(), result.value().end());
}

struct ParseCase {
    char const* input;
    // A reference, so the options must outlive the table; the tests pass named objects.
    PatternOptions const& options;
    Outcome expected;
};

void expect_outcomes(std::initializer_list<ParseCase> cases)
{
    for (auto const& [input, options, expected] : cases)
        EXPECT_EQ(parse(input, options), expected) << input;
}

}

TEST(UrlPatternParser, NamesGroupsAndWildcardsBecomeParts)
{
    auto const& path = pathname_options;
    // With pathname options a "/" right before a name or group becomes its prefix; with default or
    // hostname options it remains a fixed part. Escaping it, as in \/:id, also keeps it fixed.
    // Unnamed groups take numbers from 0 as names. In "**" the second star is a modifier. Inside
    // braces the text around the name becomes prefix and suffix: {/:a.b}+ gives "/" and ".b".
    expect_outcomes({
        {"", path, Parts{}},
        {"/:id", path, Parts{group(PartType::SegmentWildcard, "id", "", "/")}},
        {"/:id", default_options, Parts{fixed("/"), group(PartType::SegmentWildcard, "id")}},
        {"/:id", hostname_options, Parts{fixed("/"), group(PartType::SegmentWildcard, "id")}},
        {"(\\d+)(\\w)", path, Parts{group(PartType::Regexp, "0", "\\d+"), group(PartType::Regexp, "1", "\\w")}},
        {"/books/:id(\\d+)?", path, Parts{fixed("/books"), group(PartType::Regexp, "id", "\\d+", "/", "", PartModifier::Optional)}},
        {"*", path, Parts{group(PartType::FullWildcard, "0")}},
        {"**", path, Parts{group(PartType::FullWildcard, "0", "", "", "", PartModifier::ZeroOrMore)}},
        {":a*", path, Parts{group(PartType::SegmentWildcard, "a", "", "", "", PartModifier::ZeroOrMore)}},
        {"/foo/*", path, Parts{fixed("/foo"), group(PartType::FullWildcard, "0", "", "/")}},
        {"a.:sub", hostname_options, Parts{fixed("a."), group(PartType::SegmentWildcard, "sub")}},
        {"{a.:sub}?b", hostname_options, Parts{group(PartType::SegmentWildcard, "sub", "", "a.", "", PartModifier::Optional), fixed("b")}},
        {"{/:a.b}+", path, Parts{group(PartType::SegmentWildcard, "a", "", "/", ".b", PartModifier::OneOrMore)}},
        {"\\/:id", path, Parts{fixed("/"), group(PartType::SegmentWildcard, "id")}},
    });
}

TEST(UrlPatternParser, GroupsSpelledAsWildcardsBecomeWildcards)
{
    // A group whose expression equals the one the options give a segment wildcard turns into that
    // wildcard and loses its value. So [^\/]+? is a wildcard under pathname options but stays a
    // Regexp under the default ones, where [^]+? is the matching form.
    expect_outcomes({
        {"([^\\/]+?)", pathname_options, Parts{group(PartType::SegmentWildcard, "0")}},
        {"([^\\.]+?)", hostname_options, Parts{group(PartType::SegmentWildcard, "0")}},
        {"([^]+?)", default_options, Parts{group(PartType::SegmentWildcard, "0")}},
        {"([^\\/]+?)", default_options, Parts{group(PartType::Regexp, "0", "[^\\/]+?")}},
        {"(.*)", pathname_options, Parts{group(PartType::FullWildcard, "0")}},
        {":rest(.*)", pathname_options, Parts{group(PartType::FullWildcard, "rest")}},
    });
}

TEST(UrlPatternParser, BracesWithoutNameOrGroupHoldFixedText)
{
    auto const& path = pathname_options;
    // Adjacent fixed text is merged until a modifier forces a split: a{b}c yields one part, a{b}*c
    // three. Empty braces yield no part, even with a modifier.
    expect_outcomes({
        {"{a}?", path, Parts{fixed("a", PartModifier::Optional)}},
        {"{a}", path, Parts{fixed("a")}},
        {"a{b}c", path, Parts{fixed("abc")}},
        {"a{b}*c", path, Parts{fixed("a"), fixed("b", PartModifier::ZeroOrMore), fixed("c")}},
        {"{}", path, Parts{}},
        {"{}?", path, Parts{}},
        {"{\\:\\*}+", path, Parts{fixed(":*", PartModifier::OneOrMore)}},
    });
}

TEST(UrlPatternParser, MalformedPatternsFailWithTheirText)
{
    auto const& path = pathname_options;
    // A lone "?" has nothing to modify, so parsing stops where it expects the end, as with the
    // stray brace in abc}. An unclosed group or a colon without a name gives a token error
    // instead.
    expect_outcomes({
        {":a(x):a", path, std::string("Duplicate name 'a' provided in URL pattern")},
        {"{:b}/:b", path, std::string("Duplicate name 'b' provided in URL pattern")},
        {"{abc", path, std::string("Missing required token 'Close' in URL pattern")},
        {"{:a{", path, std::string("Missing required token 'Close' in URL pattern")},
        {"abc}", path, std::string("Missing required token 'End' in URL pattern")},
        {"?", path, std::string("Missing required token 'End' in URL pattern")},
        {"(\\d+", path, std::string("Error processing a token")},
        {"/:", path, std::string("Error processing a token")},
    });
}

TEST(UrlPatternParser, FixedTextPrefixesAndSuffixesGoThroughTheCallback)
{
    auto const shout = [](std::string_view text) -> Result<ak::String> {
        ak::String loud(text);
        for (auto& character : loud)
            character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
        return loud;
    };
    // Names bypass the callback: n and m stay lower-case while the prefix c and the suffix -d are
    // changed. The x before :m keeps the slash from being a prefix, so /x is one fixed part.
    EXPECT_EQ(parse("ab{c:n-d}/x:m", pathname_options, shout),
        (Outcome{Parts{fixed("AB"), group(PartType::SegmentWildcard, "n", "", "C", "-D"), fixed("/X"), group(PartType::SegmentWildcard, "m")}}));
}

TEST(UrlPatternParser, CallbackErrorEndsParsingWithItsText)
{
    std::vector<std::string> seen;
    auto const refuse_bang = [&seen](std::string_view text) -> Result<ak::String> {
        seen.emplace_back(text);
        if (text.find('!') != std::string_view::npos)
            return ErrorText{ak::String("Failed to canonicalize URL hostname string")};
        return ak::String(text);
    };
    // The refused "!" sits in turn in leading text, a prefix, a suffix, braced text with a
    // modifier, trailing text, and text after earlier groups.
    for (char const* input : {"a!:b", "{!:b}", "{:b!}", "x{!}?", "a!", "{:a}/:b!(c)"}) {
        seen.clear();
        EXPECT_EQ(parse(input, pathname_options, refuse_bang), Outcome{std::string("Failed to canonicalize URL hostname string")}) << input;
        // Calling back() on an empty vector is undefined, so this must come first and end the
        // test.
        ASSERT_FALSE(seen.empty());
        EXPECT_NE(seen.back().find('!'), std::string::npos) << "parsing went on after the callback failed: " << input;
    }
}
