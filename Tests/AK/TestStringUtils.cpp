/*
 * Checks the free functions that search, trim and parse views. Searches return offsets from the
 * start of the whole haystack, or no value when nothing matches, and long needles are tried beside
 * short ones. Integer parsing takes the entire text or refuses it, whereas parse_double_prefix
 * accepts a leading number and tells how many characters it used. Tables list the accepted and
 * refused inputs, so a new edge case is usually one more row.
 */
#include <AK/StringUtils.h>
#include <AK/StringView.h>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace AK::StringUtils;

// An empty needle is found in "abc" but not in an empty haystack. Searching "aaab" for "AAB" must
// restart at offset 1 after two letters have matched at offset 0. Ignoring case leaves non-ASCII
// bytes alone, so C3 89 does not match C3 A9.
TEST(StringUtils, ContainsPicksEachSearchMethod)
{
    std::string const long_needle(40, 'n');
    // The first 40 consecutive 'n's start at offset 100, one byte before the haystack's last
    // possible position for this needle.
    std::string const haystack_ending_in_needle = std::string(100, 'x') + "n" + long_needle;
    // Forty 'a's then 'b' makes the failure table fall back on every mismatch.
    std::string const repetitive_needle = std::string(40, 'a') + "b";
    // The 41-byte needle fits only at offset 60 of these 101 bytes. The last table row cuts off
    // the final 'b', so the same search must run to the end and fail.
    std::string const repetitive_haystack = std::string(100, 'a') + "b";
    struct {
        StringView haystack;
        StringView needle;
        CaseSensitivity sensitivity;
        bool expected;
    } const cases[] = {
        { ""sv, ""sv, CaseSensitivity::CaseSensitive, false },
        { "abc"sv, ""sv, CaseSensitivity::CaseSensitive, true },
        { "abc"sv, "abcd"sv, CaseSensitivity::CaseSensitive, false },
        { "abc"sv, "abc"sv, CaseSensitivity::CaseSensitive, true },
        { "abc"sv, "abd"sv, CaseSensitivity::CaseSensitive, false },
        { "aaab"sv, "AAB"sv, CaseSensitivity::CaseInsensitive, true },
        { "aaab"sv, "AAB"sv, CaseSensitivity::CaseSensitive, false },
        { "x\xc3\x89y"sv, "\xc3\xa9"sv, CaseSensitivity::CaseInsensitive, false },
        { "the quick brown fox"sv, "brown"sv, CaseSensitivity::CaseSensitive, true },
        { "the quick brown fox"sv, "browns"sv, CaseSensitivity::CaseSensitive, false },
        { { haystack_ending_in_needle.data(), haystack_ending_in_needle.size() }, { long_needle.data(), long_needle.size() }, CaseSensitivity::CaseSensitive, true },
        { { repetitive_haystack.data(), repetitive_haystack.size() }, { repetitive_needle.data(), repetitive_needle.size() }, CaseSensitivity::CaseSensitive, true },
        { { repetitive_haystack.data(), repetitive_haystack.size() - 1 }, { repetitive_needle.data(), repetitive_needle.size() }, CaseSensitivity::CaseSensitive, false },
    };
    for (auto const& [haystack, needle, sensitivity, expected] : cases)
        EXPECT_EQ(contains(haystack, needle, sensitivity), expected) << std::string(haystack.begin(), haystack.end()) << " / " << std::string(needle.begin(), needle.end());
}

TEST(StringUtils, FindReportsOffsetsInTheWholeHaystack)
{
    // The needle has 34 bytes, so its two copies start at 5 and at 5 + 34 + 6 = 45.
    std::string const needle = std::string(33, 'q') + "Z";
    std::string const haystack = "start" + needle + "middle" + needle;
    StringView const haystack_view { haystack.data(), haystack.size() };
    StringView const needle_view { needle.data(), needle.size() };

    EXPECT_EQ(find("abcabc"sv, "bc"sv), 1u);
    EXPECT_EQ(find("abcabc"sv, "bc"sv, 2), 4u);
    // From offset 5 just "c" is left, which is shorter than the needle.
    EXPECT_EQ(find("abcabc"sv, "bc"sv, 5), OptionalNone {});
    // An empty needle matches at the end offset 3 too, but a start of 4 lies outside the text.
    EXPECT_EQ(find("abc"sv, ""sv, 3), 3u);
    EXPECT_EQ(find("abc"sv, ""sv, 4), OptionalNone {});
    EXPECT_EQ(find(haystack_view, needle_view), 5u);
    // Starting one byte past the first match must give the second one as 45, not as its distance
    // of 39 from the start offset.
    EXPECT_EQ(find(haystack_view, needle_view, 6), 5 + needle.size() + 6);

    EXPECT_EQ(find_last("abcabc"sv, "bc"sv), 4u);
    EXPECT_EQ(find_last("abc"sv, ""sv), 3u);
    EXPECT_EQ(find_last("abc"sv, "x"sv), OptionalNone {});
    EXPECT_EQ(find_last("ab"sv, "abc"sv), OptionalNone {});

    // The second argument is a set of characters, not a substring. Both directions report the
    // offset from the front: the comma at 1 and the semicolon at 3.
    EXPECT_EQ(find_any_of("a,b;c"sv, ",;"sv, SearchDirection::Forward), 1u);
    EXPECT_EQ(find_any_of("a,b;c"sv, ",;"sv, SearchDirection::Backward), 3u);
    EXPECT_EQ(find_any_of("abc"sv, ""sv, SearchDirection::Forward), OptionalNone {});
}

TEST(StringUtils, StartsAndEndsWith)
{
    EXPECT_TRUE(starts_with("Hello"sv, "HEL"sv, CaseSensitivity::CaseInsensitive));
    EXPECT_FALSE(starts_with("Hello"sv, "HEL"sv, CaseSensitivity::CaseSensitive));
    EXPECT_TRUE(ends_with("Hello"sv, "LO"sv, CaseSensitivity::CaseInsensitive));
    // A needle longer than the text must be refused before any bytes are compared, or the read
    // would begin in front of the text.
    EXPECT_FALSE(ends_with("lo"sv, "llo"sv, CaseSensitivity::CaseSensitive));
    EXPECT_TRUE(starts_with("x"sv, ""sv, CaseSensitivity::CaseSensitive));
}

// Vertical tab and form feed count as whitespace, and inner spaces stay. trim takes a set of
// characters, so "xy" strips 'x' and 'y' in whatever order they come, and "xyx" ends up empty.
TEST(StringUtils, Trimming)
{
    EXPECT_TRUE(trim_whitespace(" \t\r\n"sv, TrimMode::Both).is_empty());
    EXPECT_EQ(trim_whitespace("\v a b \f"sv, TrimMode::Both), "a b"sv);
    EXPECT_EQ(trim_whitespace("  a  "sv, TrimMode::Left), "a  "sv);
    EXPECT_EQ(trim_whitespace("  a  "sv, TrimMode::Right), "  a"sv);
    EXPECT_EQ(trim("xxaxx"sv, "x"sv, TrimMode::Both), "a"sv);
    EXPECT_EQ(trim("xyx"sv, "xy"sv, TrimMode::Right), ""sv);
}

TEST(StringUtils, IntegerParsing)
{
    EXPECT_EQ(parse_int<i32>(" 42 "sv), 42);
    EXPECT_EQ(parse_int<i32>("+7"sv), 7);
    // The minimum is spelled as a subtraction because 2147483648 does not fit in an int, so the
    // plain negated literal would have a wider type.
    EXPECT_EQ(parse_int<i32>("-2147483648"sv), -2147483647 - 1);
    EXPECT_EQ(parse_int<i64>("0009"sv), 9);
    EXPECT_EQ(parse_int<i64>("-9223372036854775808"sv), std::numeric_limits<i64>::min());
    EXPECT_EQ(parse_uint<u64>("18446744073709551615"sv), std::numeric_limits<u64>::max());
    EXPECT_EQ(parse_uint<u32>("ff"sv, TrimWhitespace::Yes, 16), 255u);
    EXPECT_EQ(parse_uint<u32>("FF"sv, TrimWhitespace::Yes, 16), 255u);
    EXPECT_EQ(parse_uint<u32>("z"sv, TrimWhitespace::Yes, 36), 35u);
    // The digits 101 in base 2 are 4 + 1 = 5, and the sign applies to the result.
    EXPECT_EQ(parse_int<i32>("-101"sv, TrimWhitespace::Yes, 2), -5);

    // Refused are inner spaces, a sign without digits, a second sign, digits outside the base and
    // values one past either end of i32. No 0x prefix is understood even in base 16, and bases 1
    // and 37 lie just outside the accepted 2 to 36.
    struct {
        char const* text;
        TrimWhitespace trim;
        int base;
    } const refused_signed[] = {
        { "4 2", TrimWhitespace::Yes, 10 },
        { " 42", TrimWhitespace::No, 10 },
        { "", TrimWhitespace::Yes, 10 },
        { "-", TrimWhitespace::Yes, 10 },
        { "+", TrimWhitespace::Yes, 10 },
        { "+-1", TrimWhitespace::Yes, 10 },
        { "--1", TrimWhitespace::Yes, 10 },
        { "2147483648", TrimWhitespace::Yes, 10 },
        { "-2147483649", TrimWhitespace::Yes, 10 },
        { "0xff", TrimWhitespace::Yes, 16 },
        { "12", TrimWhitespace::Yes, 2 },
        { "1", TrimWhitespace::Yes, 1 },
        { "1", TrimWhitespace::Yes, 37 },
    };
    for (auto const& [text, trim, base] : refused_signed)
        EXPECT_FALSE(parse_int<i32>(StringView::from_c_string(text), trim, base).has_value()) << text << " base " << base;

    // Unsigned parsing takes no sign at all, so even "+7" and "-0" fail. 4294967296 is 2^32, one
    // more than u32 holds.
    for (auto text : { "+7"sv, "-0"sv, "-1"sv, "4294967296"sv, ""sv })
        EXPECT_FALSE(parse_uint<u32>(text).has_value()) << std::string(text.begin(), text.end());
}

// The count covers the number alone. In "1e5x" it is 3, in "1e" it is 1 because an exponent
// without digits is left out, and in "0x10" the number ends after the 0. Leading spaces that were
// trimmed are not counted, so "  -2.5  " gives 4.
TEST(StringUtils, DoublePrefixParsing)
{
    struct {
        StringView text;
        TrimWhitespace trim;
        double value;
        size_t consumed;
    } const cases[] = {
        { "1e5x"sv, TrimWhitespace::Yes, 100000, 3 },
        { "1e"sv, TrimWhitespace::Yes, 1, 1 },
        { "  -2.5  "sv, TrimWhitespace::Yes, -2.5, 4 },
        { "+.5"sv, TrimWhitespace::Yes, 0.5, 3 },
        { "1.5E-3,"sv, TrimWhitespace::No, 0.0015, 6 },
        { "0x10"sv, TrimWhitespace::Yes, 0, 1 },
        { "1e-400"sv, TrimWhitespace::Yes, 0, 6 },
        { "12345678901234567890123"sv, TrimWhitespace::Yes, 12345678901234567890123.0, 23 },
    };
    for (auto const& [text, trim, value, consumed] : cases) {
        auto result = parse_double_prefix(text, trim);
        ASSERT_TRUE(result.has_value()) << std::string(text.begin(), text.end());
        EXPECT_EQ(result->value, value) << std::string(text.begin(), text.end());
        EXPECT_EQ(result->characters_consumed, consumed) << std::string(text.begin(), text.end());
    }

    // Too large a magnitude still parses and gives infinity with the sign of the text, while
    // 1e-400 in the table goes to 0.
    auto huge = parse_double_prefix("1e400"sv);
    ASSERT_TRUE(huge.has_value());
    EXPECT_TRUE(std::isinf(huge->value) && huge->value > 0);
    auto negative_huge = parse_double_prefix("-1e400"sv);
    ASSERT_TRUE(negative_huge.has_value());
    EXPECT_TRUE(std::isinf(negative_huge->value) && negative_huge->value < 0);

    // At least one digit is needed, and the words for infinity and NaN are not numbers here. With
    // trimming off, even one leading space makes the parse fail.
    for (auto text : { "-"sv, "."sv, "+"sv, "inf"sv, "nan"sv, "-inf"sv, "+-1"sv, " "sv, "e5"sv })
        EXPECT_FALSE(parse_double_prefix(text).has_value()) << std::string(text.begin(), text.end());
    EXPECT_FALSE(parse_double_prefix(" 1"sv, TrimWhitespace::No).has_value());
}
