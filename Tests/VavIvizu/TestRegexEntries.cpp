/*
 * Drives the regex library through its C-style functions, using raw handles and caller-owned
 * buffers rather than a wrapper. The tests compile a pattern to a handle, query it with UTF-16 or
 * Latin-1 text, compare the integer answers and free what was returned. In those answers 1 is a
 * match and 0 is no match or a null argument, while negative values report a search that could not
 * be completed. Buffers and counts are often preset to odd values such as -7 or 99, so that a
 * missing write shows up.
 */
#include <Tests/VavIvizu/CompiledRegex.h>
#include <VavIvizu/FFI/Regex.h>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

using namespace regex_test;

namespace {

// The flag lies above the low 32 bits, so the 1 must be widened before the shift; shifting a
// 32-bit int by 32 is undefined.
constexpr std::uint64_t UNICODE_FLAG = std::uint64_t{1} << 32;

// The caller owns the handle and releases it with regex_free. An empty pattern still gets a real
// address, because a null pattern pointer is refused even at length 0. With both error outs null,
// a failure shows up as a null handle without a message.
RegexHandle* compile16(std::string_view pattern, std::uint64_t flags = 0)
{
    auto const units = utf16_of(pattern);
    std::uint16_t const empty = 0;
    return regex_compile_utf16(units.empty() ? &empty : units.data(), units.size(), flags, nullptr, nullptr);
}

TEST(RegexEntries, CompileFailureReportsTheMessageOnlyWhenBothOutsAreGiven)
{
    std::uint16_t const open = '(';
    std::uint8_t* text = nullptr;
    std::uint64_t length = 0;
    EXPECT_EQ(regex_compile_utf16(&open, 1, 0, &text, &length), nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string_view(reinterpret_cast<char const*>(text), length), "unexpected end of pattern");
    regex_free_bytes(text, length);

    // Any recognisable non-null pointer would do here. A null pattern must leave both outs as they
    // were, which differs from a syntax error.
    text = reinterpret_cast<std::uint8_t*>(&length);
    length = 77;
    EXPECT_EQ(regex_compile_utf16(nullptr, 0, 0, &text, &length), nullptr);
    EXPECT_EQ(text, reinterpret_cast<std::uint8_t*>(&length));
    EXPECT_EQ(length, 77u);

    text = nullptr;
    EXPECT_EQ(regex_compile_latin1(reinterpret_cast<std::uint8_t const*>("("), 1, 0, &text, nullptr), nullptr);
    EXPECT_EQ(text, nullptr);
}

TEST(RegexEntries, PatternTextIsDecodedPerWidth)
{
    // An unpaired surrogate in the pattern becomes U+FFFD, but one in the searched text stays
    // 0xD800, so the pattern matches the first subject and not the second.
    std::uint16_t const lone = 0xD800;
    auto* replaced = regex_compile_utf16(&lone, 1, 0, nullptr, nullptr);
    ASSERT_NE(replaced, nullptr);
    std::uint16_t const replacement = 0xFFFD;
    EXPECT_EQ(regex_test_utf16(replaced, &replacement, 1, 0), 1);
    EXPECT_EQ(regex_test_utf16(replaced, &lone, 1, 0), 0);
    regex_free(replaced);

    std::uint8_t const e_acute = 0xE9;
    auto* latin1 = regex_compile_latin1(&e_acute, 1, 0, nullptr, nullptr);
    ASSERT_NE(latin1, nullptr);
    std::uint16_t const u_e9 = 0xE9;
    EXPECT_EQ(regex_test_utf16(latin1, &u_e9, 1, 0), 1);
    EXPECT_EQ(regex_test_latin1(latin1, &e_acute, 1, 0), 1);
    regex_free(latin1);
}

TEST(RegexEntries, ExecFillsCapturesAndNullsAnswerZero)
{
    auto* handle = compile16(R"((\w+)@(\w+)\.com)");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(regex_capture_count(handle), 2u);
    auto const text = utf16_of("mail alice@example.com");
    // Two groups plus the whole match need three start/end pairs, hence six slots. The match
    // starts at 5 and ends before 22, with alice at 5 to 10 and example at 11 to 18.
    std::vector<std::int32_t> slots(6, -7);
    EXPECT_EQ(regex_exec_utf16(handle, text.data(), text.size(), 0, slots.data(), slots.size()), 1);
    EXPECT_EQ(slots, (std::vector<std::int32_t>{5, 22, 5, 10, 11, 18}));
    auto const latin1 = latin1_of("mail alice@example.com");
    std::vector<std::int32_t> latin1_slots(6, -7);
    EXPECT_EQ(regex_exec_latin1(handle, latin1.data(), latin1.size(), 0, latin1_slots.data(), latin1_slots.size()), 1);
    EXPECT_EQ(latin1_slots, slots);

    EXPECT_EQ(regex_exec_utf16(handle, text.data(), text.size(), 0, nullptr, 6), 0);
    EXPECT_EQ(regex_exec_utf16(nullptr, text.data(), text.size(), 0, slots.data(), 6), 0);
    EXPECT_EQ(regex_test_utf16(nullptr, text.data(), text.size(), 0), 0);
    EXPECT_EQ(regex_find_all_utf16(handle, text.data(), text.size(), 0, nullptr, 6), 0);
    EXPECT_EQ(regex_capture_count(nullptr), 0u);
    regex_free(handle);
    regex_free(nullptr);

    auto* empty = compile16("^$");
    std::int32_t pair[2] = {-7, -7};
    // Null text counts as empty despite the length of 5, so the match is the empty range 0 to 0.
    EXPECT_EQ(regex_exec_utf16(empty, nullptr, 5, 0, pair, 2), 1);
    EXPECT_EQ(pair[0], 0);
    EXPECT_EQ(pair[1], 0);
    regex_free(empty);
}

TEST(RegexEntries, GroupNamesAreListedPerGroup)
{
    // A name repeated across alternatives gives one entry per group: "a" for group 1 and "a" again
    // for group 2.
    auto* handle = compile16("(?<a>x)|(?<a>y)");
    ASSERT_NE(handle, nullptr);
    std::uint32_t count = 99;
    auto* names = regex_get_group_names(handle, &count);
    ASSERT_EQ(count, 2u);
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(std::string_view(reinterpret_cast<char const*>(names[i].name), names[i].name_length), "a");
        EXPECT_EQ(names[i].group, i + 1);
    }
    regex_free_group_names(names, count);
    EXPECT_EQ(regex_get_group_names(handle, nullptr), nullptr);
    regex_free(handle);

    auto* unnamed = compile16("(x)");
    count = 99;
    EXPECT_EQ(regex_get_group_names(unnamed, &count), nullptr);
    EXPECT_EQ(count, 0u);
    regex_free(unnamed);
    count = 99;
    EXPECT_EQ(regex_get_group_names(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(RegexEntries, FindAllAndGivingUpAreReportedAsIs)
{
    auto* handle = compile16("a");
    auto const text = utf16_of("a a");
    // Two matches need four integers. With room for three, find-all answers -1 instead of a
    // shortened list.
    std::int32_t pairs[3];
    EXPECT_EQ(regex_find_all_utf16(handle, text.data(), text.size(), 0, pairs, 3), -1);
    regex_free(handle);

    // The final "!" defeats the $ after each way of splitting the run of a's, so backtracking
    // explodes and the search gives up. Find-all reports that as -2, since -1 already means a
    // short buffer.
    auto* runaway = compile16("(a+)+$");
    auto const long_text = utf16_of(std::string(10000, 'a') + "!");
    std::int32_t slots[2];
    EXPECT_EQ(regex_test_utf16(runaway, long_text.data(), long_text.size(), 0), -1);
    EXPECT_EQ(regex_find_all_utf16(runaway, long_text.data(), long_text.size(), 0, slots, 2), -2);
    regex_free(runaway);
}

TEST(RegexEntries, SurrogatePairLiteralNeedsUnicodeMode)
{
    auto* unicode = compile16("\U0001F600", UNICODE_FLAG);
    auto* plain = compile16("\U0001F600");
    EXPECT_TRUE(regex_literal_is_surrogate_pair(unicode));
    EXPECT_FALSE(regex_literal_is_surrogate_pair(plain));
    EXPECT_FALSE(regex_literal_is_surrogate_pair(nullptr));
    regex_free(unicode);
    regex_free(plain);
}

}
