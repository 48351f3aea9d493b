/*
 * Checks the pattern parser through its visible results: error messages, printed trees, group
 * tables and decoded code points. Pattern and flag text pass through flags_of and parse_utf8 and
 * come out either as a string from outcome, for comparing messages, or as a ParsedPattern from
 * parsed, for comparing structure. The larger tests are tables, and where a row names modes, one
 * row stands for a parse in each of them. The last tests cover tree copies and nesting too deep
 * for the stack.
 */
#include <Tests/VavIvizu/DeepPatterns.h>
#include <Tests/VavIvizu/TreeText.h>
#include <VavIvizu/parser/code_points.h>
#include <VavIvizu/parser/parser.h>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

using namespace regex::parser;
using regex_test::nested;
using regex_test::tree_text;

namespace {

// Expects valid flags. A refused text is recorded with EXPECT, which lets the function go on, and
// std::get then throws std::bad_variant_access, so tests of refused flags call parse_flags
// themselves.
regex::Flags flags_of(std::string_view text)
{
    auto const flags = parse_flags(text);
    EXPECT_TRUE(std::holds_alternative<regex::Flags>(flags)) << text;
    return std::get<regex::Flags>(flags);
}

// The error message, or "accepted".
std::string outcome(std::string_view pattern, std::string_view flags)
{
    auto const parsed = parse_utf8(pattern, flags_of(flags));
    if (auto const* error = std::get_if<ParseError>(&parsed))
        return std::string(error->message());
    return "accepted";
}

ParsedPattern parsed(std::string_view pattern, std::string_view flags)
{
    auto result = parse_utf8(pattern, flags_of(flags));
    if (auto const* error = std::get_if<ParseError>(&result)) {
        // A gtest ASSERT can't be used in a function that returns a value, so the failure is
        // recorded and an empty ParsedPattern goes back; the caller's table carries on with its
        // next row.
        ADD_FAILURE() << pattern << " /" << flags << ": " << error->message();
        return {};
    }
    return std::get<ParsedPattern>(std::move(result));
}

// Modes: n (no unicode flag), u and v.
std::string flags_for_mode(char mode) { return mode == 'n' ? "" : std::string(1, mode); }

}

// Runs a pattern once per letter in its modes and compares the whole message, so the quoted text
// is fixed along with the kind of error.
TEST(Parser, MessagesOfEveryErrorKind)
{
    struct Case {
        char const* pattern;
        char const* modes;
        char const* message;
    };
    // Where two errors are possible, the rows fix which one wins: {2,1} has nothing before it and
    // reports that, while a{2,1} is an invalid quantifier. Without flags \k<a> is refused once the
    // pattern has a named group, even a later one of another name. Eleven nines after a backslash
    // are reported as nine. With groups a, b, a, b, the two a's stand in different alternatives,
    // so the complaint is about b, repeated within one.
    Case const cases[] = {
        {"(", "nuv", "unexpected end of pattern"},
        {"(?", "nuv", "unexpected end of pattern"},
        {"(?:a", "nuv", "unexpected end of pattern"},
        {"(?i", "nuv", "unexpected end of pattern"},
        {"[a", "nuv", "unexpected end of pattern"},
        {"\\u{1", "uv", "unexpected end of pattern"},
        {"\\p{L", "uv", "unexpected end of pattern"},
        {"\\k", "uv", "unexpected end of pattern"},
        {"\\k<a", "uv", "unexpected end of pattern"},
        {"[\\q{a", "v", "unexpected end of pattern"},
        {"a)", "nuv", "unexpected character ')'"},
        {"(?i)", "nuv", "unexpected character ')'"},
        {"(?x)", "nuv", "unexpected character 'x'"},
        {"{", "uv", "unexpected character '{'"},
        {"}", "uv", "unexpected character '}'"},
        {"]", "uv", "unexpected character ']'"},
        {"\\kx", "uv", "unexpected character 'x'"},
        {"\\px", "uv", "unexpected character 'x'"},
        {"\\p{L-}", "uv", "unexpected character '-'"},
        {"[\\qx]", "v", "unexpected character 'x'"},
        {"[a&&bc]", "v", "unexpected character 'c'"},
        {"\\c", "uv", "invalid escape '\\c'"},
        {"\\-", "uv", "invalid escape '\\-'"},
        {"\\00", "uv", "invalid escape '\\0'"},
        {"[\\1]", "u", "invalid escape '\\1'"},
        {"[\\k]", "uv", "invalid escape '\\k'"},
        {"(?<a>x)[\\k]", "n", "invalid escape '\\k'"},
        {"[\\c1]", "uv", "invalid escape '\\c'"},
        {"\\é", "uv", "invalid escape '\\é'"},
        {"a{2,1}", "nuv", "invalid quantifier"},
        {"a{2", "uv", "invalid quantifier"},
        {"[]-a]", "uv", "unexpected character ']'"},
        {"[\\d-z]", "uv", "invalid character class"},
        {"[a-", "n", "invalid character class"},
        {"[a-]", "v", "invalid character class"},
        {"[a&&&b]", "v", "invalid character class"},
        {"[a-z&&b]", "v", "invalid character class"},
        {"[^\\q{ab}]", "v", "invalid character class"},
        {"[z-a]", "nuv", "invalid character range 'z'-'a'"},
        {"[\\uDFFF-\\uD800]", "uv", "invalid character range '\\u{DFFF}'-'\\u{D800}'"},
        {"[é-a]", "nuv", "invalid character range 'é'-'a'"},
        {"\\u{110000}", "uv", "invalid Unicode escape"},
        {"\\u{}", "uv", "invalid Unicode escape"},
        {"\\u{", "uv", "invalid Unicode escape"},
        {"\\u12", "uv", "invalid Unicode escape"},
        {"\\x1", "uv", "invalid Unicode escape"},
        {"[\\q{\\u{D800}}]", "v", "invalid Unicode escape"},
        {"\\p{}", "uv", "invalid Unicode property ''"},
        {"\\p{L=}", "uv", "invalid Unicode property ''"},
        {"\\p{Foo=Bar}", "uv", "invalid Unicode property 'Foo'"},
        {"\\p{RGI_Emoji}", "u", "invalid Unicode property 'RGI_Emoji'"},
        {"\\P{RGI_Emoji}", "v", "invalid Unicode property 'RGI_Emoji'"},
        {"[\\p{RGI_Emoji}]", "u", "invalid Unicode property 'RGI_Emoji'"},
        {"[^\\p{RGI_Emoji}]", "v", "invalid Unicode property 'RGI_Emoji'"},
        {"(a)\\2", "uv", "invalid backreference \\2"},
        {"\\99999999999", "uv", "invalid backreference \\999999999"},
        {"\\k<a>(?<b>x)", "nuv", "invalid named backreference \\k<a>"},
        {"\\k<a>", "uv", "invalid named backreference \\k<a>"},
        {"(?<1a>x)", "nuv", "invalid group name"},
        {"(?<>x)", "nuv", "invalid group name"},
        {"(?<", "nuv", "invalid group name"},
        {"(?<a\\x41>x)", "nuv", "invalid group name"},
        {"(?<\\uDC00>x)", "nuv", "invalid group name"},
        {"(?<\\u{D835}>x)", "nuv", "invalid group name"},
        {"(?-:a)", "nuv", "invalid modifier flags"},
        {"(?i-i:a)", "nuv", "invalid modifier flags"},
        {"(?ii:a)", "nuv", "invalid modifier flags"},
        {"(?i--m:a)", "nuv", "invalid modifier flags"},
        {"(?ix:a)", "nuv", "invalid modifier flags"},
        {"(?<a>x)(?<a>y)", "nuv", "duplicate group name 'a'"},
        {"(?:(?<a>x)|y)(?<a>z)", "nuv", "duplicate group name 'a'"},
        {"(?<a>(?<a>x))", "nuv", "duplicate group name 'a'"},
        {"(?<a>x)|(?<b>y)(?<a>z)(?<b>w)", "nuv", "duplicate group name 'b'"},
        {"\\", "nuv", "lone trailing backslash"},
        {"[\\", "nuv", "lone trailing backslash"},
        {"{2}", "nuv", "nothing to repeat"},
        {"{2,1}", "nuv", "nothing to repeat"},
        {"(?<=a)?", "nuv", "nothing to repeat"},
        {"^*", "nuv", "nothing to repeat"},
        {"\\b{2}", "nuv", "nothing to repeat"},
        {"a**", "nuv", "nothing to repeat"},
        {"|+", "nuv", "nothing to repeat"},
        {"(?=a)*", "uv", "nothing to repeat"},
    };
    for (auto const& c : cases) {
        for (char const* mode = c.modes; *mode; ++mode)
            EXPECT_EQ(outcome(c.pattern, flags_for_mode(*mode)), c.message) << c.pattern << " in mode " << *mode;
    }
}

// The counterpart of the error table: several patterns return here under the mode that allows
// them. A lone { is a literal without flags, though u and v refuse it.
TEST(Parser, AcceptsWhatEachDialectAllows)
{
    struct Case {
        char const* pattern;
        char const* modes;
    };
    // A negated v class may not contain strings longer than one character, and that is judged on
    // the whole set expression: [^\p{RGI_Emoji}&&a] passes because intersecting with a leaves at
    // most one character, and [^\q{a}] passes where [^\q{ab}] fails. A group name may repeat when
    // its uses lie in different alternatives, at whatever depth, as in ((?<a>x)|(?<a>y))|(?<a>z).
    Case const cases[] = {
        {"", "nuv"},
        {"a|", "nuv"},
        {"()", "nuv"},
        {"a{2", "n"},
        {"a{,5}", "n"},
        {"{", "n"},
        {"]}", "n"},
        {"(?=a)*", "n"},
        {"(?s-i:a)", "nuv"},
        {"(?<a>x)|(?<a>y)", "nuv"},
        {"((?<a>x)|(?<a>y))|(?<a>z)", "nuv"},
        {"\\k<b>(?<b>x)", "nuv"},
        {"\\k<a>", "n"},
        {"(?<$é_1>x)\\k<$é_1>", "nuv"},
        {"(?<\\u{61}\\uD835\\uDC9C>x)", "nuv"},
        {"\\c", "n"},
        {"[\\c_]", "n"},
        {"\\-", "n"},
        {"\\p{L}", "n"},
        {"\\p{Lu}\\P{Script=Greek}\\p{scx=Latn}\\p{ASCII}", "uv"},
        {"\\p{RGI_Emoji}", "v"},
        {"[\\p{RGI_Emoji}--\\q{a}]", "v"},
        {"[^\\p{RGI_Emoji}&&a]", "v"},
        {"[^\\q{a}]", "v"},
        {"[^a[\\q{ab}&&b]]", "v"},
        {"[a&&b&&c]", "v"},
        {"[\\d--\\w--[a-z]]", "v"},
        {"[\\&\\-\\!]", "v"},
        {"(a)\\1", "nuv"},
        {"[\\b\\-]", "nuv"},
        {"(?:)", "nuv"},
    };
    for (auto const& c : cases) {
        for (char const* mode = c.modes; *mode; ++mode)
            EXPECT_EQ(outcome(c.pattern, flags_for_mode(*mode)), "accepted") << c.pattern << " in mode " << *mode;
    }
}

TEST(Parser, SetExpressionsFollowTheStrictGrammar)
{
    // Operands and range ends that only an escape may bring in, and doubled
    // punctuators, which are reserved.
    char const* const refused[] = {"[a&&]]", "[a--]]", "[a-[]", "[a-!!]", "[\\q{&&}]", "[!!]", "[a(]", "[\\q{a-b}]"};
    for (auto const* pattern : refused)
        EXPECT_EQ(outcome(pattern, "v"), "invalid character class") << pattern;
    // Here the contents are well formed and just the closing bracket is missing, so the end of the
    // pattern is reported, not the class.
    EXPECT_EQ(outcome("[\\q{a}x", "v"), "unexpected end of pattern");
}

TEST(Parser, Flags)
{
    // Fields left out of the initializer keep their defaults, so this also checks that u leaves
    // unicode_sets alone.
    EXPECT_EQ(flags_of("dgimsuy"), (regex::Flags{.global = true, .ignore_case = true, .multiline = true, .dot_all = true, .unicode = true, .sticky = true, .has_indices = true}));
    EXPECT_EQ(flags_of("v"), (regex::Flags{.unicode_sets = true}));
    EXPECT_EQ(flags_of(""), regex::Flags{});
    for (std::string_view const text : {"uv", "gg", "x", "G", "gig", " "}) {
        auto const parsed = parse_flags(text);
        ASSERT_TRUE(std::holds_alternative<ParseError>(parsed)) << text;
        EXPECT_EQ(std::string(std::get<ParseError>(parsed).message()), "invalid flags \"" + std::string(text) + "\"");
    }
}

TEST(Parser, Trees)
{
    struct Case {
        char const* pattern;
        char const* flags;
        // In this notation | parts alternatives, (#1 ...) is a capturing group with its number,
        // {min,max} a repeat with max left empty for no limit, and a trailing ? marks a lazy one.
        // Control characters and surrogates appear as U+ numbers.
        char const* tree;
    };
    // Without flags a decimal escape depends on the group count: after one group, \12 can't be a
    // backreference and is read as octal, 8 + 2 = 10, or U+000A. Octal stops before it would pass
    // 255: \377 is 255, but \400 would be 256, so it becomes \40, a space, followed by the digit
    // 0. Repeat counts are capped at 2147483647. In v classes \q strings are listed longest first,
    // and a&&[b]&&\w becomes a single node with three operands.
    Case const cases[] = {
        {"", "", ""},
        {"a|", "", "'a' | "},
        {"()", "", "(#1 )"},
        {"(a)(?<x>b)(c)", "", "(#1 'a') (#2<x> 'b') (#3 'c')"},
        {"(?<x>a)|(?<x>b)", "", "(#1<x> 'a') | (#2<x> 'b')"},
        {"\\k<b>(?<b>x)", "", "\\k<b> (#1<b> 'x')"},
        {"a*b+?c?d{2}e{2,}f{2,5}?", "", "'a'{0,} 'b'{1,}? 'c'{0,1} 'd'{2,2} 'e'{2,} 'f'{2,5}?"},
        {"a{2147483648,}b{0}", "", "'a'{2147483647,} 'b'{0,0}"},
        {"a{99999999999,99999999999}", "u", "'a'{2147483647,2147483647}"},
        {"(a)\\12", "", "(#1 'a') U+000A"},
        {"(a)\\1\\2", "", "(#1 'a') \\1 U+0002"},
        {"\\8\\9\\1", "", "'8' '9' U+0001"},
        {"\\377\\400", "", "U+00FF ' ' '0'"},
        {"\\0\\08", "", "U+0000 U+0000 '8'"},
        {"\\u{41}", "", "'u'{41,41}"},
        {"\\u{41}", "u", "'A'"},
        {"\\u{2}", "", "'u'{2,2}"},
        {"\\uD83D\\uDE00", "u", "U+1F600"},
        {"\\uD83D\\uDE00", "", "U+D83D U+DE00"},
        {"\\uD83D\\u0041", "u", "U+D83D 'A'"},
        {"\\uD83D\\u{DE00}", "u", "U+D83D U+DE00"},
        {"\\u{D83D}", "u", "U+D83D"},
        {"\\x41\\x4\\u4", "", "'A' 'x' '4' 'u' '4'"},
        {"\\cA\\c1", "", "U+0001 '\\' 'c' '1'"},
        {"\\k<a>", "", "'k' '<' 'a' '>'"},
        {"\\p{L}", "", "'p' '{' 'L' '}'"},
        {"\\p{L}\\P{sc=Greek}", "u", "\\p{L} \\P{sc=Greek}"},
        {"^$\\b\\B.", "", "^ $ \\b \\B ."},
        {"\\d\\D\\w\\W\\s\\S", "", "\\d \\D \\w \\W \\s \\S"},
        {"\\f\\n\\r\\t\\v\\/", "u", "U+000C U+000A U+000D U+0009 U+000B '/'"},
        {"(?:a)(?=b)(?!c)(?<=d)(?<!e)", "", "(?: 'a') (?= 'b') (?! 'c') (?<= 'd') (?<! 'e')"},
        {"(?i-ms:a)(?s:b)", "", "(?i-ms: 'a') (?s: 'b')"},
        {"(?=a)*", "", "(?= 'a'){0,}"},
        {"a{2", "", "'a' '{' '2'"},
        {"a{,5}", "", "'a' '{' ',' '5' '}'"},
        {"x{2,1", "", "'x' '{' '2' ',' '1'"},
        {"😀", "", "U+1F600"},
        {"[]", "", "[]"},
        {"[^]", "", "[^]"},
        {"[a-cx\\d-z]", "", "['a'-'c' 'x' \\d '-' 'z']"},
        {"[a-]", "", "['a' '-']"},
        {"[-a-b-]", "", "['-' 'a'-'b' '-']"},
        {"[\\b\\-\\c_\\c]", "", "[U+0008 '-' U+001F '\\' 'c']"},
        {"[\\1\\8\\k\\B]", "", "[U+0001 '8' 'k' 'B']"},
        {"[\\p{L}]", "", "['p' '{' 'L' '}']"},
        {"[\\p{L}\\P{Lu}]", "u", "[\\p{L} \\P{Lu}]"},
        {"[\\uD83D\\uDE00]", "u", "[U+1F600]"},
        {"[]", "v", "[union:]"},
        {"[^]", "v", "[^union:]"},
        {"[\\q{abc|d|ef}]", "v", "[union: [union: q'abc' q'ef' q'd']]"},
        {"[\\q{ab}c]", "v", "[union: q'ab' 'c']"},
        {"[\\q{}]", "v", "[union: q'']"},
        {"[^\\q{a}]", "v", "[^union: q'a']"},
        {"[a-z\\d[^b]\\p{L}]", "v", "[union: 'a'-'z' \\d [^union: 'b'] \\p{L}]"},
        {"[a&&[b]&&\\w]", "v", "[intersection: 'a' [union: 'b'] \\w]"},
        {"[\\p{RGI_Emoji}--a--\\q{b}]", "v", "[subtraction: \\p{RGI_Emoji} 'a' q'b']"},
        {"[\\&\\-\\b\\cA\\0\\u{1F600}]", "v", "[union: '&' '-' U+0008 U+0001 U+0000 U+1F600]"},
        {"[!-&]", "v", "[union: '!'-'&']"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(tree_text(parsed(c.pattern, c.flags).root), c.tree) << c.pattern << " /" << c.flags;
}

TEST(Parser, GroupNumbersAndNames)
{
    // Numbers follow the opening parentheses from left to right: (a) is 1, x is 2, (?: takes none,
    // (c) is 3, y is 4, z is 5 and the second x is 6.
    auto const pattern = parsed("(a)(?<x>b)(?:(c)|(?<y>d))(?<z>e)|(?<x>f)", "");
    EXPECT_EQ(pattern.capture_count, 6u);
    // Names are listed by group number, and x has two entries because its groups stand in
    // different alternatives; a lookup by name must expect more than one number.
    EXPECT_EQ(pattern.group_names, (ak::Vector<GroupName>{{"x", 2}, {"y", 4}, {"z", 5}, {"x", 6}}));
    EXPECT_EQ(pattern.flags, regex::Flags{});

    EXPECT_EQ(parsed("(?<x>a)|(?<x>b)", "").group_names, (ak::Vector<GroupName>{{"x", 1}, {"x", 2}}));
    // Parentheses in a class or after a backslash are literals and the lookarounds take no number,
    // but the groups inside them do, which leaves (a) and (b).
    EXPECT_EQ(parsed("[(](?=(a))(?<!(b))\\(", "u").capture_count, 2u);
    EXPECT_EQ(parsed("", "gimsuyd").flags, flags_of("dgimsuy"));
}

TEST(Parser, CodePointInput)
{
    // Surrogate pairs come together; unpaired ones and values past the code
    // point range are read as U+FFFD.
    std::uint16_t const units[] = {'a', 0xD83D, 0xDE00, 0xD800, 'b', 0xDC00};
    // The pair works out as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. 0xD800 is unpaired because b
    // follows, 0xDC00 because no high half precedes it, so six units give five code points.
    auto const code_points = code_points_from_utf16(units);
    EXPECT_EQ(code_points, (ak::Vector<std::uint32_t>{'a', 0x1F600, 0xFFFD, 'b', 0xFFFD}));
    std::uint32_t const raw[] = {'[', 0x110000, 0xFFFFFFFF, ']'};
    auto const result = parse_code_points(raw, {});
    ASSERT_TRUE(std::holds_alternative<ParsedPattern>(result));
    EXPECT_EQ(tree_text(std::get<ParsedPattern>(result).root), "[U+FFFD U+FFFD]");

    // Each maximal ill-formed UTF-8 sequence is one U+FFFD.
    EXPECT_EQ(code_points_from_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), (ak::Vector<std::uint32_t>{'a', 0xE9, 0x20AC, 0x1F600}));
    // Eleven is 2 + 1 + 1 + 3 + 4: C0 and AF are invalid alone, E2 82 and F0 9F 98 are cut-off
    // sequences that count once each, ED A0 would start a surrogate, so its three bytes count
    // separately, and F4 90 would pass 0x10FFFF, so its four do too.
    EXPECT_EQ(code_points_from_utf8("\xC0\xAF\xE2\x82\xF0\x9F\x98\xED\xA0\x80\xF4\x90\x80\x80"),
        ak::Vector<std::uint32_t>(11, 0xFFFD));
    EXPECT_EQ(outcome("\xFF", "u"), "accepted");
}

TEST(Parser, ATreeCopiesDeeply)
{
    auto const original = parsed("(?<n>a[b-c\\q{de}]|(?<=x)\\k<n>)+?", "v");
    auto copy = original.root;
    EXPECT_EQ(copy, original.root);
    // The lazy repeat belongs to the term, so the term's atom is the group itself. The reference
    // makes the next line change the copy in place.
    auto& group = std::get<Group>(copy.alternatives[0].terms[0].atom.value);
    group.index = 2;
    EXPECT_NE(copy, original.root);
    // Had the two trees shared nodes, the original would now print #2.
    EXPECT_EQ(tree_text(original.root), "(#1<n> 'a' [union: 'b'-'c' q'de'] | (?<= 'x') \\k<n>){1,}?");
}

TEST(Parser, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    // The forms differ in which construct nests; a|( also puts an alternative beside the group at
    // every level.
    std::pair<std::string, char const*> const patterns[] = {
        {nested("(", "a", ")", 300000), ""},
        {nested("(?:", "a", ")", 300000), "u"},
        {nested("(?<=", "a", ")", 300000), ""},
        {nested("[", "a", "]", 300000), "v"},
        {nested("a|(", "", ")", 300000), ""},
    };
    for (auto const& [pattern, flags] : patterns)
        EXPECT_EQ(outcome(pattern, flags), "pattern is nested too deeply") << pattern.substr(0, 8);

    // A thread with a small stack stops earlier, but still in time.
    struct Outcome {
        // Filled in on the other thread and checked after the call, which therefore has to return
        // only when the lambda is done.
        std::string message;
        std::string shallow;
    } thread_outcome;
    regex_test::run_on_small_stack([&] {
        thread_outcome.message = outcome(nested("(", "a", ")", 300000), "");
        // Fifty levels must still parse, so a limit that refused everything on a small stack would
        // fail here.
        thread_outcome.shallow = outcome(nested("(?:", "a", ")", 50), "");
    });
    EXPECT_EQ(thread_outcome.message, "pattern is nested too deeply");
    EXPECT_EQ(thread_outcome.shallow, "accepted");
}
