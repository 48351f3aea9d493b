/*
 * Checks that pattern text is cut into the right tokens, with positions counted in code points and
 * an End token closing the list. Most tests compare whole token lists under one policy: strict
 * gives up with an error at a fault, while lenient writes an InvalidChar token and reads on.
 * Smaller tests pin the UTF-8 decoding and which code points a name may hold. A generated run puts
 * the spellings back together and compares both policies on the same input, and the last test
 * offers a text too long for 32-bit positions.
 */
#include "PatternTestHelpers.h"
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <vector>

using namespace PatternTests;

namespace {

using Tokens = std::vector<Token>;

Token token(TokenType type, char const* value, std::uint32_t index) { return Token{ak::String(value), index, type}; }
// The index of End is the length of the text in code points: ":café" ends at 5 although it takes 6
// bytes.
Token end(std::uint32_t index) { return token(TokenType::End, "", index); }

// An error gives an empty list. A successful result is expected to hold at least End, even for "",
// so a caller can tell the two apart.
Tokens tokens_of(std::string_view input, TokenizePolicy policy)
{
    auto result = tokenize(input, policy);
    // EXPECT with an early return takes the place of ASSERT, which gtest allows only in functions
    // that return void.
    EXPECT_FALSE(result.is_error()) << input;
    if (result.is_error())
        return {};
    auto const& tokens = result.value();
    return Tokens(tokens.begin(), tokens.end());
}

struct TokenizeCase {
    char const* input;
    Tokens expected;
};

void expect_tokens(std::initializer_list<TokenizeCase> cases, TokenizePolicy policy)
{
    for (auto const& [input, expected] : cases)
        EXPECT_EQ(tokens_of(input, policy), expected) << input;
}

// How a token was written, for putting the text back together.
std::string spelling(Token const& token)
{
    std::string const value(token.value);
    // A token's value leaves out its marks: (\d+) has the value \d+ and :id the value id. The
    // marks must be added back, or the rebuilt text and the positions counted from it come out
    // short.
    switch (token.type) {
    case TokenType::Open:
        return "{";
    case TokenType::Close:
        return "}";
    case TokenType::Regexp:
        return "(" + value + ")";
    case TokenType::Name:
        return ":" + value;
    case TokenType::EscapedChar:
        return "\\" + value;
    case TokenType::End:
        return "";
    case TokenType::Char:
    case TokenType::OtherModifier:
    case TokenType::Asterisk:
    // The value of an invalid token is the offending character itself, so it is spelled as it
    // stands.
    case TokenType::InvalidChar:
        return value;
    }
    // Reached only by a value that no case covers. With no default label, a compiler can warn when
    // an enumerator is left out.
    return "?";
}

}

TEST(UrlPatternTokenizer, EveryKindOfToken)
{
    // An escape takes two code points but its value holds one, so \. at 6 is followed by the token
    // at 8. A closing parenthesis without an open group is a plain Char.
    expect_tokens({
                      {"", {end(0)}},
                      {"{a}*+?\\.)",
                          {token(TokenType::Open, "{", 0), token(TokenType::Char, "a", 1), token(TokenType::Close, "}", 2), token(TokenType::Asterisk, "*", 3),
                              token(TokenType::OtherModifier, "+", 4), token(TokenType::OtherModifier, "?", 5), token(TokenType::EscapedChar, ".", 6),
                              token(TokenType::Char, ")", 8), end(9)}},
                      {"/:id(\\d+)", {token(TokenType::Char, "/", 0), token(TokenType::Name, "id", 1), token(TokenType::Regexp, "\\d+", 4), end(9)}},
                  },
        TokenizePolicy::Strict);
}

TEST(UrlPatternTokenizer, TokensReadInDiagnostics)
{
    auto const tokens = tokenize(":id(\\d+)*", TokenizePolicy::Strict);
    ASSERT_FALSE(tokens.is_error());
    std::vector<std::string> texts;
    for (auto const& token : tokens.value())
        texts.emplace_back(std::string_view(token_text(token)));
    EXPECT_EQ(texts, (std::vector<std::string>{"Name, index: 0, value: 'id'", "Regexp, index: 3, value: '\\d+'", "Asterisk, index: 8, value: '*'", "End, index: 9, value: ''"}));
}

TEST(UrlPatternTokenizer, RegexpGroupsNestOnlyNonCapturingGroupsOfAscii)
{
    // An inner group is accepted when a question mark follows its parenthesis, and its closing one
    // does not end the token. Neither does an escaped parenthesis. In the last case the group
    // covers 9 code points, so d stands at 9.
    expect_tokens({
                      {"(a(?:b))", {token(TokenType::Regexp, "a(?:b)", 0), end(8)}},
                      {"(a\\)b)", {token(TokenType::Regexp, "a\\)b", 0), end(6)}},
                      {"(a(?=b)c)d", {token(TokenType::Regexp, "a(?=b)c", 0), token(TokenType::Char, "d", 9), end(10)}},
                  },
        TokenizePolicy::Strict);
}

TEST(UrlPatternTokenizer, StrictPolicyFailsWithTheOneErrorText)
{
    // The faults are a colon with no name behind it, a backslash with nothing to escape, and
    // groups that are empty, unclosed, capturing inside, not ASCII or begun with a question mark.
    // In the last input (a) is a good group, and the unclosed one after it still fails the whole
    // text.
    for (char const* input : {":", ":1abc", "a\\", "a:-b", "(?:a)", "(a(b))", "(abc", "()", "(é)", "(a\\é)", "(a\\", "(a(", "((?:a)", "(a))(b"}) {
        auto const result = tokenize(input, TokenizePolicy::Strict);
        ASSERT_TRUE(result.is_error()) << input;
        EXPECT_EQ(text_of(result.error().text), "Error processing a token") << input;
    }
}

TEST(UrlPatternTokenizer, LenientPolicyTurnsEachFaultIntoOneInvalidCharAndGoesOn)
{
    auto const invalid = [](char const* value, std::uint32_t index) { return token(TokenType::InvalidChar, value, index); };
    auto const character = [](char const* value, std::uint32_t index) { return token(TokenType::Char, value, index); };
    // Only the one character at the fault becomes invalid, and reading resumes right behind it. So
    // (?:a) is read afresh from its question mark, which turns :a into a name and the closing
    // parenthesis into a Char.
    expect_tokens({
                      {":", {invalid(":", 0), end(1)}},
                      {":1abc", {invalid(":", 0), character("1", 1), character("a", 2), character("b", 3), character("c", 4), end(5)}},
                      {"a\\", {character("a", 0), invalid("\\", 1), end(2)}},
                      {"()", {invalid("(", 0), character(")", 1), end(2)}},
                      {"(?:a)", {invalid("(", 0), token(TokenType::OtherModifier, "?", 1), token(TokenType::Name, "a", 2), character(")", 4), end(5)}},
                      {"(é):x", {invalid("(", 0), character("é", 1), character(")", 2), token(TokenType::Name, "x", 3), end(5)}},
                  },
        TokenizePolicy::Lenient);
    // Any policy value but strict is lenient.
    EXPECT_EQ(tokens_of(":", static_cast<TokenizePolicy>(7)), (Tokens{invalid(":", 0), end(1)}));
}

TEST(UrlPatternTokenizer, NamesAndPositionsCountCodePoints)
{
    // The emoji is one code point, but four bytes in UTF-8 and two units in UTF-16, so counting
    // either of those would move each later index. In the ill-formed case \xc3 announces a second
    // byte that never comes, and the colon behind it must still start a name.
    expect_tokens({
                      {":café", {token(TokenType::Name, "café", 0), end(5)}},
                      {":$x_1", {token(TokenType::Name, "$x_1", 0), end(5)}},
                      {"é:a", {token(TokenType::Char, "é", 0), token(TokenType::Name, "a", 1), end(3)}},
                      {"\\é", {token(TokenType::EscapedChar, "é", 0), end(2)}},
                      {":a-b", {token(TokenType::Name, "a", 0), token(TokenType::Char, "-", 2), token(TokenType::Char, "b", 3), end(4)}},
                      {"😀:ab😀", {token(TokenType::Char, "😀", 0), token(TokenType::Name, "ab", 1), token(TokenType::Char, "😀", 4), end(5)}},
                      // Each byte of ill-formed UTF-8 reads as one U+FFFD.
                      {"\xff\xc3:a", {token(TokenType::Char, "\xEF\xBF\xBD", 0), token(TokenType::Char, "\xEF\xBF\xBD", 1), token(TokenType::Name, "a", 2), end(4)}},
                  },
        TokenizePolicy::Strict);
}

TEST(UrlPatternTokenizer, IllFormedUtf8ReadsAsOneReplacementPerByte)
{
    struct Case {
        char const* text;
        std::vector<std::uint32_t> code_points;
    };
    // A cut-off sequence such as E2 82 gives two replacements, where many decoders give one for
    // the whole sequence. ED A0 80 is an encoded surrogate, which UTF-8 forbids, so it gives
    // three.
    for (auto const& [text, expected] : {
             Case{"a\xff", {'a', 0xfffd}},
             Case{"\xe2\x82", {0xfffd, 0xfffd}},
             Case{"\xe2\x82\x41", {0xfffd, 0xfffd, 'A'}},
             Case{"\xed\xa0\x80", {0xfffd, 0xfffd, 0xfffd}},
             Case{"\xc3\xa9\xf0\x9f\x98\x80", {0xe9, 0x1f600}},
         }) {
        auto const code_points = code_points_from_utf8(text);
        EXPECT_EQ(std::vector<std::uint32_t>(code_points.begin(), code_points.end()), expected) << text;
    }
}

TEST(UrlPatternTokenizer, NameCodePointsFollowTheIdentifierRules)
{
    struct Case {
        std::uint32_t code_point;
        bool as_first;
        bool as_later;
    };
    // A digit or a combining mark may continue a name but not start one. U+FFFD, which stands for
    // an ill-formed byte, is refused in both places.
    for (auto const& [code_point, as_first, as_later] : {
             Case{'$', true, true},
             Case{'_', true, true},
             Case{'Z', true, true},
             Case{'7', false, true},
             Case{'-', false, false},
             Case{':', false, false},
             Case{0xe9, true, true},     // é
             Case{0x300, false, true},   // combining grave accent
             Case{0x20ac, false, false}, // euro sign
             Case{0xfffd, false, false},
             Case{0x10000, true, true}, // Linear B syllable
         }) {
        EXPECT_EQ(is_valid_name_code_point(code_point, true), as_first) << code_point;
        EXPECT_EQ(is_valid_name_code_point(code_point, false), as_later) << code_point;
    }
}

// Over generated text: the tokens spell the input again, their positions
// are where their spellings start, the strict policy fails exactly where the
// lenient one meets a fault, and otherwise both agree.
TEST(UrlPatternTokenizer, TokensSpellTheirInputAtTheirPositions)
{
    PatternGenerator generator(38);
    for (int round = 0; round < 3000; ++round) {
        auto const input = generator.next();
        auto const lenient = tokens_of(input, TokenizePolicy::Lenient);
        // An empty list means that tokens_of met an error; stopping here keeps the call to back()
        // below valid.
        ASSERT_FALSE(lenient.empty());
        std::string spelled;
        for (auto const& token : lenient) {
            // The text spelled so far holds just the earlier tokens, so its length is where this
            // one must start. The check has to come before the append.
            ASSERT_EQ(token.index, code_point_length(spelled)) << input;
            spelled += spelling(token);
        }
        // This needs well-formed input, since an ill-formed byte would come back as U+FFFD.
        ASSERT_EQ(spelled, input);
        ASSERT_EQ(lenient.back(), end(code_point_length(input))) << input;

        bool const has_fault = std::any_of(lenient.begin(), lenient.end(), [](auto const& token) { return token.type == TokenType::InvalidChar; });
        auto strict = tokenize(input, TokenizePolicy::Strict);
        ASSERT_EQ(strict.is_error(), has_fault) << input;
        if (!has_fault) {
            // The strict result holds a value here, because the check above tied its error to
            // has_fault.
            ASSERT_EQ(Tokens(strict.value().begin(), strict.value().end()), lenient) << input;
        }
    }
}

// Positions are 32 bits wide: a longer text is refused before any of it is
// read. The text here is reserved address space that was never touched.
TEST(UrlPatternTokenizer, TextTooLongForItsPositionsIsRefused)
{
    // One more than 4294967295, the largest 32-bit value; the shift needs a 64-bit size_t.
    std::size_t const length = std::size_t(1) << 32;
    // PROT_NONE makes a read of even one byte fault, so the test can pass only if the length is
    // checked first. MAP_NORESERVE asks for no swap space behind the 4 GiB.
    void* const reserved = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    std::string_view const text(static_cast<char const*>(reserved), length);
    for (auto const policy : {TokenizePolicy::Strict, TokenizePolicy::Lenient}) {
        // The lenient policy must fail here too, as there is no single character it could mark as
        // invalid.
        auto const result = tokenize(text, policy);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(text_of(result.error().text), "Error processing a token");
    }
    munmap(reserved, length);
}
