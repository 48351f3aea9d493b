/*
 * Checks how the parts of a parsed URL pattern are written out again, as a regular expression with
 * its list of group names and as a pattern string. Each input goes through parse_pattern_string,
 * and generate then runs both writers over the same parts, so one case compares three results. A
 * table pins exact outputs, and a generated run checks that the pattern string parses back to the
 * same expression and names. Input that breaks the writers' preconditions must end in a panic.
 */
#include "PatternTestHelpers.h"
#include <ExpectPanic.h>
#include <LibURL/SecondHalf/pattern/string.h>
#include <gtest/gtest.h>
#include <vector>

using namespace PatternTests;
using TestSupport::stops_with_panic;

namespace {

std::vector<std::string> texts_of(ak::Vector<ak::String> const& texts) { return std::vector<std::string>(texts.begin(), texts.end()); }

struct Generated {
    std::string regular_expression;
    std::vector<std::string> names;
    std::string pattern_string;
};

// The options must be those the parts were parsed with: the text a segment wildcard turns into,
// such as [^\/]+?, depends on them.
Generated generate(ak::Vector<Part> const& parts, PatternOptions const& options)
{
    auto const [regular_expression, names] = generate_regular_expression_and_name_list(parts, options);
    return {text_of(regular_expression), texts_of(names), text_of(generate_pattern_string(parts, options))};
}

}

TEST(UrlPatternString, EscapersPrefixTheirOwnSetsOnly)
{
    EXPECT_EQ(text_of(escape_regexp_string("a.b/c")), "a\\.b\\/c");
    EXPECT_EQ(text_of(escape_pattern_string("a:b(c)")), "a\\:b\\(c\\)");
    // The whole set in one run; the -, & and : at the end stay bare because they are outside it.
    EXPECT_EQ(text_of(escape_regexp_string(".+*?^${}()[]|/\\-&:")), "\\.\\+\\*\\?\\^\\$\\{\\}\\(\\)\\[\\]\\|\\/\\\\-&:");
    EXPECT_EQ(text_of(escape_pattern_string("+*?:{}()\\-&./[]")), "\\+\\*\\?\\:\\{\\}\\(\\)\\\\-&./[]");
    EXPECT_EQ(text_of(escape_regexp_string("")), "");
}

TEST(UrlPatternString, SegmentWildcardExcludesTheDelimiter)
{
    // With no delimiter the excluded set is empty, and [^] in a JavaScript expression matches any
    // character, line breaks included.
    EXPECT_EQ(text_of(generate_segment_wildcard_regexp(default_options)), "[^]+?");
    EXPECT_EQ(text_of(generate_segment_wildcard_regexp(hostname_options)), "[^\\.]+?");
    EXPECT_EQ(text_of(generate_segment_wildcard_regexp(pathname_options)), "[^\\/]+?");
}

TEST(UrlPatternString, ExpressionsNamesAndPatternStrings)
{
    struct Case {
        char const* input;
        PatternOptions const& options;
        Generated expected;
    };
    auto const& path = pathname_options;
    // An unnamed group takes a number, counted apart from the named ones, so :a{(x)} gives a and
    // 0. A repeated part keeps one group around all its repeats: for {/:a.b}+ the suffix .b and
    // the prefix / stand between two matches, so /x.b/y.b captures x.b/y.
    for (auto const& [input, options, expected] : {
             Case{"/:id", path, {"^(?:\\/([^\\/]+?))$", {"id"}, "/:id"}},
             Case{"/foo/*", path, {"^\\/foo(?:\\/(.*))$", {"0"}, "/foo/*"}},
             Case{"/:id*", path, {"^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", {"id"}, "/:id*"}},
             Case{"/:id+", path, {"^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", {"id"}, "/:id+"}},
             Case{"/foo/{:bar}?", path, {"^\\/foo\\/([^\\/]+?)?$", {"bar"}, "/foo/{:bar}?"}},
             Case{"{a.:sub}?b", hostname_options, {"^(?:a\\.([^\\.]+?))?b$", {"sub"}, "{a.:sub}?b"}},
             Case{":a:b", default_options, {"^([^]+?)([^]+?)$", {"a", "b"}, ":a:b"}},
             Case{":a{(x)}", default_options, {"^([^]+?)(x)$", {"a", "0"}, "{:a}(x)"}},
             Case{":a{b}", default_options, {"^([^]+?)b$", {"a"}, "{:a}b"}},
             Case{":a{*}", path, {"^([^\\/]+?)(.*)$", {"a", "0"}, "{:a}(.*)"}},
             Case{"/a*", default_options, {"^\\/a(.*)$", {"0"}, "/a*"}},
             Case{":all(.*)", path, {"^(.*)$", {"all"}, ":all(.*)"}},
             Case{"**", path, {"^((?:.*)*)$", {"0"}, "**"}},
             Case{"(\\d+)*", path, {"^((?:\\d+)*)$", {"0"}, "(\\d+)*"}},
             Case{"([^\\/]+?)", path, {"^([^\\/]+?)$", {"0"}, "([^\\/]+?)"}},
             Case{"{a}?", path, {"^(?:a)?$", {}, "{a}?"}},
             Case{"{/:a.b}+", path, {"^(?:\\/((?:[^\\/]+?)(?:\\.b\\/(?:[^\\/]+?))*)\\.b)$", {"a"}, "{/:a.b}+"}},
             Case{"{x:a-y}*", default_options, {"^(?:x((?:[^]+?)(?:-yx(?:[^]+?))*)-y)?$", {"a"}, "{x:a-y}*"}},
             Case{"{:a\\b}", default_options, {"^(?:([^]+?)b)$", {"a"}, "{:a\\b}"}},
             Case{"\\:\\(a\\)", default_options, {"^:\\(a\\)$", {}, "\\:\\(a\\)"}},
             Case{"/{:id}", path, {"^\\/([^\\/]+?)$", {"id"}, "/{:id}"}},
         }) {
        auto parts = parse_pattern_string(input, options, keep_text);
        ASSERT_FALSE(parts.is_error()) << input << ": " << text_of(parts.error().text);
        auto const generated = generate(parts.value(), options);
        EXPECT_EQ(generated.regular_expression, expected.regular_expression) << input;
        EXPECT_EQ(generated.names, expected.names) << input;
        // Braces appear where the bare text would read differently: :a{b} becomes {:a}b, as :ab
        // would be one name, and :a{(x)} becomes {:a}(x), as :a(x) would make x the expression of
        // a.
        EXPECT_EQ(generated.pattern_string, expected.pattern_string) << input;
    }
}

// Over generated patterns and every option set: whatever parses gives a
// pattern string that parses again to the same expression and names.
TEST(UrlPatternString, PatternStringsParseBackToTheSameExpression)
{
    PatternGenerator generator(1138);
    // Counts each input once per option set it parses under, so 4000 rounds can reach 12000 and
    // the bound at the end asks for more than a third of that.
    int parsed = 0;
    for (int round = 0; round < 4000; ++round) {
        auto const input = generator.next();
        for (auto const* options : {&default_options, &hostname_options, &pathname_options}) {
            auto parts = parse_pattern_string(input, *options, percent_encode_non_ascii);
            if (parts.is_error())
                continue;
            ++parsed;
            auto const first = generate(parts.value(), *options);
            auto reparsed = parse_pattern_string(first.pattern_string, *options, percent_encode_non_ascii);
            ASSERT_FALSE(reparsed.is_error()) << input << " gave " << first.pattern_string << ": " << text_of(reparsed.error().text);
            auto const second = generate(reparsed.value(), *options);
            // Compared with the first expression and not with the input, because the pattern
            // string may be spelled differently from the input it came from.
            ASSERT_EQ(second.regular_expression, first.regular_expression) << input << " gave " << first.pattern_string;
            ASSERT_EQ(second.names, first.names) << input << " gave " << first.pattern_string;
        }
    }
    // The generator must mostly make patterns that parse, or this says little.
    EXPECT_GT(parsed, 4000);
}

TEST(UrlPatternString, BrokenInvariantsStop)
{
    EXPECT_TRUE(stops_with_panic([] { (void)escape_regexp_string("é"); }, "escape_regexp_string takes ASCII text"));
    // The bad byte comes second, so a check of the first character alone would miss it.
    EXPECT_TRUE(stops_with_panic([] { (void)escape_pattern_string("a\x80"); }, "escape_pattern_string takes ASCII text"));
    // The name is empty like the other text fields, yet the type is a wildcard, which needs a name
    // for its group.
    ak::Vector<Part> const unnamed{Part{{}, {}, {}, {}, PartType::SegmentWildcard, PartModifier::None}};
    EXPECT_TRUE(stops_with_panic([&] { (void)generate_regular_expression_and_name_list(unnamed, default_options); }, "a part that is not fixed text has a name"));
}
