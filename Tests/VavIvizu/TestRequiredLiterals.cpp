#include <Tests/VavIvizu/MatchAttempt.h>
#include <VavIvizu/parser/parser.h>
#include <VavIvizu/regex/required_literals.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace regex;

namespace {

std::vector<std::u16string> literals_of(std::string_view pattern, std::string_view flags)
{
    auto const parsed_flags = std::get<Flags>(parser::parse_flags(flags));
    auto tree = parser::parse_utf8(pattern, parsed_flags);
    auto const& parsed = std::get<parser::ParsedPattern>(tree);
    std::vector<std::u16string> result;
    for (auto const& units : required_literals(parsed.root, parsed.flags))
        result.emplace_back(units.begin(), units.end());
    return result;
}

TEST(RequiredLiterals, EveryMatchContainsTheListedStrings)
{
    struct Case {
        char const* pattern;
        char const* flags;
        std::vector<std::u16string> expected;
    };
    std::u16string const hundred(100, u'q');
    std::u16string ab32;
    for (int i = 0; i < 32; ++i)
        ab32 += u"ab";
    std::vector<Case> const cases{
        {"abc", "", {u"abc"}},
        {"ab(?=x)cd", "", {u"abcd"}},
        {"a{3,5}b", "", {u"aaa", u"b"}},
        {"(ab){2}", "", {u"abab"}},
        {"x*", "", {}},
        {"foobar|barfoo", "", {u"bar", u"foo"}},
        {"abc|xyz", "", {}},
        {"a.c", "", {u"a", u"c"}},
        {"(?i:abc)", "", {}},
        {"(?m:abc)", "", {u"abc"}},
        {R"(\uD800x)", "u", {u"x"}},
        {R"(\uD800x)", "", {u"\xD800x"}},
        {"(?:ab){40}", "", {ab32}},
        {"\U0001F600", "u", {u"\U0001F600"}},
        // Outside unicode mode the quantifier takes the low surrogate alone.
        {"\U0001F600{2}", "", {u"\xD83D\xDE00\xDE00"}},
        {"x\U0001F600{2,}", "", {u"x\xD83D", u"\xDE00\xDE00"}},
        {"\U0001F600{0}", "", {u"\xD83D"}},
        {"\U0001F600{2}", "u", {u"\U0001F600\U0001F600"}},
        {"(?:hello|yellow)+ world", "", {u" world", u"ello"}},
        {"a(?:b|c)d", "", {u"a", u"d"}},
        {"ab|ab", "", {u"ab"}},
        // Alternatives that share many strings keep the first sixteen.
        {"abcdefghijklmnopqrs|srqponmlkjihgfedcba", "", {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l", u"m", u"n", u"o", u"p"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(literals_of(c.pattern, c.flags), c.expected) << c.pattern << " /" << c.flags;
    EXPECT_EQ(literals_of(std::string(100, 'q'), ""), std::vector<std::u16string>{hundred});
    // Long runs that nearly contain each other are told apart in linear time.
    std::string const long_run = std::string(200000, 'a') + "b";
    std::string const half_run = std::string(100000, 'a') + "c";
    EXPECT_EQ(literals_of(long_run + "." + half_run, ""), (std::vector<std::u16string>{{long_run.begin(), long_run.end()}, {half_run.begin(), half_run.end()}}));
}

// Alternatives of long runs over a small alphabet share many short strings;
// comparing all of them would take time that grows with the square of the
// pattern, so past its budget the analysis answers nothing. The same shape
// at a small size is answered.
TEST(RequiredLiterals, AnalysisBeyondItsBudgetAnswersNothing)
{
    auto const pattern_of = [](std::size_t run_length) {
        std::uint32_t seed = 66;
        std::string pattern;
        for (int alternative = 0; alternative < 2; ++alternative) {
            pattern += alternative ? "|" : "";
            for (int piece = 0; piece < 16; ++piece) {
                pattern += piece ? "." : "";
                for (std::size_t i = 0; i < run_length; ++i) {
                    seed = seed * 1103515245 + 12345;
                    pattern += static_cast<char>('a' + (seed >> 16) % 4);
                }
            }
        }
        return pattern;
    };
    auto const small = literals_of(pattern_of(32), "");
    ASSERT_EQ(small.size(), 16u);
    EXPECT_GE(small[0].size(), 4u);
    EXPECT_EQ(literals_of(pattern_of(16 * 1024), ""), std::vector<std::u16string>{});
}

}
