/*
 * Checks splitting, character searches, the ASCII test and bounded copying on StringView, and the
 * preconditions it enforces. Views carry a length and borrow their bytes, so a null byte is
 * ordinary content. Misuse such as a null pointer or an out-of-range slice stops the process, and
 * stops_verifying is given the expected condition and its file.
 */
#include <AK/StringView.h>
#include <AK/Vector.h>
#include <ExpectFailure.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using TestSupport::stops_verifying;

// Copies the parts into owned strings so that the expected lists can be compared and printed.
static std::vector<std::string> parts_of(Vector<StringView> const& parts)
{
    std::vector<std::string> result;
    for (auto part : parts)
        result.emplace_back(part.begin(), part.end());
    return result;
}

// Whether a part is empty is decided before its separator is attached. "a,,b," with
// KeepTrailingSeparator alone therefore drops the middle part, and with both flags keeps it as
// ",". Empty text gives no parts even with KeepEmpty. Separators match from the left, so "b:::c"
// splits into "b" and ":c".
TEST(StringView, SplitBehaviours)
{
    using Parts = std::vector<std::string>;
    auto const both = SplitBehavior::KeepEmpty | SplitBehavior::KeepTrailingSeparator;
    struct {
        StringView text;
        StringView separator;
        SplitBehavior behavior;
        Parts expected;
    } const cases[] = {
        { "a,,b,"sv, ","sv, SplitBehavior::Nothing, Parts { "a", "b" } },
        { "a,,b,"sv, ","sv, SplitBehavior::KeepEmpty, Parts { "a", "", "b", "" } },
        { "a,,b,"sv, ","sv, SplitBehavior::KeepTrailingSeparator, Parts { "a,", "b," } },
        { "a,,b,"sv, ","sv, both, Parts { "a,", ",", "b,", "" } },
        { ""sv, ","sv, SplitBehavior::KeepEmpty, Parts {} },
        { "abc"sv, ","sv, SplitBehavior::Nothing, Parts { "abc" } },
        { "a::b:::c"sv, "::"sv, SplitBehavior::Nothing, Parts { "a", "b", ":c" } },
        { ",a"sv, ","sv, SplitBehavior::KeepEmpty, Parts { "", "a" } },
    };
    for (auto const& [text, separator, behavior, expected] : cases)
        EXPECT_EQ(parts_of(text.split_view(separator, behavior)), expected) << std::string(text.begin(), text.end());
    EXPECT_EQ(parts_of("k=v"sv.split_view('=')), (Parts { "k", "v" }));
}

TEST(StringView, CharacterSearches)
{
    EXPECT_EQ("abcabc"sv.find('c'), 2u);
    EXPECT_EQ("abcabc"sv.find('c', 3), 5u);
    EXPECT_EQ("abc"sv.find('c', 3), OptionalNone {});
    EXPECT_EQ("abcabc"sv.find_last('a'), 3u);
    EXPECT_EQ(""sv.find_last('a'), OptionalNone {});
    EXPECT_TRUE("ABC"sv.contains("a"sv, CaseSensitivity::CaseInsensitive));
    EXPECT_FALSE("ABC"sv.contains("a"sv, CaseSensitivity::CaseSensitive));
    EXPECT_TRUE("a\0b"sv.contains('\0'));
    EXPECT_FALSE(""sv.starts_with('a'));
    EXPECT_TRUE("ab"sv.ends_with('b'));
}

TEST(StringView, AsciiAndCopying)
{
    EXPECT_TRUE(""sv.is_ascii());
    EXPECT_TRUE("plain \x7f"sv.is_ascii());
    EXPECT_FALSE("caf\xc3\xa9"sv.is_ascii());

    // Four bytes hold three characters and the terminator. "hello" is cut to "hel" and returns
    // false, while "hel" fits exactly and returns true.
    char buffer[4];
    EXPECT_FALSE("hello"sv.copy_to_buffer(buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "hel");
    EXPECT_TRUE("hel"sv.copy_to_buffer(buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "hel");
}

TEST(StringView, PreconditionsStopTheProcess)
{
    EXPECT_TRUE(stops_verifying([] { (void)StringView(static_cast<char const*>(nullptr), 0); }, "characters != nullptr", "AK/StringView.h"));
    // The address lies 2 below the highest one, so adding 8 would wrap around.
    EXPECT_TRUE(stops_verifying([] { (void)StringView(reinterpret_cast<char const*>(~uintptr_t(0) - 2), 8); },
        "!Checked<uintptr_t>::addition_would_overflow(reinterpret_cast<uintptr_t>(characters), length)", "AK/StringView.h"));
    EXPECT_TRUE(stops_verifying([] { (void)"abc"sv.split_view(""sv); }, "!separator.is_empty()", "AK/StringView.cpp"));
    EXPECT_TRUE(stops_verifying([] { char byte; (void)"abc"sv.copy_to_buffer(&byte, 0); }, "buffer_size > 0", "AK/StringView.cpp"));
    // Offset 2 leaves one of three bytes. Checking start first keeps m_length - start from
    // wrapping.
    EXPECT_TRUE(stops_verifying([] { (void)"abc"sv.substring_view(2, 2); }, "start <= m_length && length <= m_length - start", "AK/StringView.h"));
}
