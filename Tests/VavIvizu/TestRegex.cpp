/*
 * Checks compiled regexes by running them over short texts, with the literal shortcuts and search
 * hints and again after disable_shortcuts_and_hints, and comparing the answers. exec yields a
 * status and slots, find_all a flat list of start and end pairs or a single negative number when
 * it can't finish. Other tests look past the answers, at the step counter and the hints
 * themselves, to show that a hint saved work or that the step budget stopped a call.
 */
#include <Tests/VavIvizu/CompiledRegex.h>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

using namespace regex;
using namespace regex_test;

namespace {

struct ExecCase {
    char const* pattern;
    char const* flags;
    char const* subject;
    std::uint64_t start;
    // Start and end of the whole match, then of each group: 5, 22, 5, 10, 11, 18 is a match over 5
    // to 22 with groups at 5 to 10 and 11 to 18.
    std::vector<std::int32_t> slots; // empty: no match
};

// Each answer is checked with the shortcuts and hints in place and again
// without them, on UTF-16 and on Latin-1 text.
TEST(Regex, ExecFindsTheFirstMatchWithAndWithoutShortcuts)
{
    std::vector<ExecCase> const cases{
        {R"((\w+)@(\w+)\.com)", "", "mail alice@example.com", 0, {5, 22, 5, 10, 11, 18}},
        {R"(\bcat\b)", "", "concat cat", 0, {7, 10}},
        {R"(\bcat\b)", "", "cats", 0, {}},
        {"foo|foobar", "", "foobar", 0, {0, 3}},
        {"abc", "i", "xABC", 0, {1, 4}},
        {"abc", "iu", "xABC", 0, {1, 4}},
        {"abc", "y", "xabc", 0, {}},
        {"abc", "y", "xabc", 1, {1, 4}},
        {"a(b)", "", "xxab", 0, {2, 4, 3, 4}},
        {"abc$", "", "abcabd", 0, {}},
        {"abc$", "", "xxabc", 0, {2, 5}},
        {"^x", "", "abcx", 3, {}},
        {"^x", "m", "a\rx", 0, {2, 3}},
        {"^x", "m", "a\nbx", 0, {}},
        {"[a-z]", "", "12c4", 0, {2, 3}},
        {"[a-z]{2,3}", "", "a bcde", 0, {2, 5}},
        {"$", "", "ab", 3, {}},
        {"$", "", "ab", 2, {2, 2}},
        {"", "", "ab", 1, {1, 1}},
        {"a.c", "", "xxabcabc", 3, {5, 8}},
        {"(?:ab){2}c|x", "", "ababababc", 0, {4, 9}},
        {"cat|dog", "i", "a DoG", 0, {2, 5}},
        {R"(\d+|x)", "", "ab12x", 0, {2, 4}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " /" + c.flags + " on " + c.subject);
        auto regex = compile_regex(c.pattern, c.flags);
        ASSERT_TRUE(regex);
        ExecResult const expected{c.slots.empty() ? VmStatus::NoMatch : VmStatus::Matched, c.slots};
        EXPECT_EQ(exec(*regex, utf16_of(c.subject), c.start), expected);
        EXPECT_EQ(exec(*regex, latin1_of(c.subject), c.start), expected);
        // Changes the object itself, so the checks that need the shortcuts have to come first.
        regex->disable_shortcuts_and_hints();
        EXPECT_EQ(exec(*regex, utf16_of(c.subject), c.start), expected);
        EXPECT_EQ(exec(*regex, latin1_of(c.subject), c.start), expected);
    }
}

struct FindAllCase {
    char const* pattern;
    char const* flags;
    char const* subject;
    // Counted in numbers, not matches: the two matches of a in "a a" need 4, so 3 gives a lone -1.
    std::uint32_t capacity;
    std::vector<std::int32_t> pairs;
};

TEST(Regex, FindAllWritesPairsAndRefusesAFullBuffer)
{
    // x* on axx gives 0,0 at the a, 1,3 for the run and 3,3 at the end: after an empty match the
    // search has to move on, or it would find the same spot again.
    std::vector<FindAllCase> const cases{
        {"", "", "ab", 64, {0, 0, 1, 1, 2, 2}},
        {"a", "", "a a", 3, {-1}},
        {"a", "", "a a", 4, {0, 1, 2, 3}},
        {"a", "", "a a a", 4, {-1}},
        {R"(\bcat\b)", "", "cat concat cat", 64, {0, 3, 11, 14}},
        {"[a-z]+", "", "ab 1 cd", 64, {0, 2, 5, 7}},
        {"[a-z]+", "", "ab 1 cd", 3, {-1}},
        {"^a", "", "aaa", 64, {0, 1}},
        {"^a", "m", "a\na\r\na", 64, {0, 1, 2, 3, 5, 6}},
        {"x*", "", "axx", 64, {0, 0, 1, 3, 3, 3}},
        {"he|she", "", "she he", 64, {0, 3, 4, 6}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " /" + c.flags + " on " + c.subject);
        auto regex = compile_regex(c.pattern, c.flags);
        ASSERT_TRUE(regex);
        EXPECT_EQ(find_all(*regex, utf16_of(c.subject), 0, c.capacity), c.pairs);
        EXPECT_EQ(find_all(*regex, latin1_of(c.subject), 0, c.capacity), c.pairs);
        regex->disable_shortcuts_and_hints();
        EXPECT_EQ(find_all(*regex, utf16_of(c.subject), 0, c.capacity), c.pairs);
        EXPECT_EQ(find_all(*regex, latin1_of(c.subject), 0, c.capacity), c.pairs);
    }
}

// Every text of up to five units over a surrogate pair's halves and two
// letters, so that lone halves stand before and after pairs: the literal
// shortcuts and search hints must read a pattern as the program does.
TEST(Regex, AnswersStayTheSameWithoutShortcutsAroundLoneSurrogates)
{
    std::uint16_t const alphabet[] = {0xD83D, 0xDE00, 'x', 'q'};
    std::vector<std::vector<std::uint16_t>> subjects{{}};
    // Grows the list breadth-first, so lengths never decrease and the first text of five units
    // ends the loop: 1 + 4 + 16 + 64 + 256 + 1024 = 1365 texts. The index stays valid when
    // push_back reallocates, where an iterator would not.
    for (std::size_t at = 0; subjects[at].size() < 5; ++at) {
        for (auto const unit : alphabet) {
            subjects.push_back(subjects[at]);
            subjects.back().push_back(unit);
        }
    }
    char const* const patterns[] = {"\U0001F600{2}", "x\U0001F600{2,}", "\U0001F600{2}$", "\U0001F600{2}|q\U0001F600{2}",
        "(?:\U0001F600{2})+", "\U0001F600{0}x", "\U0001F600{2,3}?q", "\U0001F600", "\\uDE00{2}", "[\U0001F600]{2}", "\U0001F600*x",
        "(?<=\U0001F600{2})x"};
    for (auto const* pattern : patterns) {
        for (auto const* flags : {"", "i", "u", "m"}) {
            SCOPED_TRACE(std::string(pattern) + " /" + flags);
            auto regex = compile_regex(pattern, flags);
            auto plain = compile_regex(pattern, flags);
            ASSERT_TRUE(regex && plain);
            plain->disable_shortcuts_and_hints();
            for (auto const& subject : subjects) {
                // ASSERT ends the test at the first difference; 12 patterns, 4 flag sets and 1365
                // texts could otherwise fail by the thousand.
                ASSERT_EQ(exec(*regex, subject, 0), exec(*plain, subject, 0)) << ::testing::PrintToString(subject);
                ASSERT_EQ(find_all(*regex, subject, 0), find_all(*plain, subject, 0)) << ::testing::PrintToString(subject);
            }
        }
    }
}

TEST(Regex, EmptyPatternInUnicodeModeDiffersOnlyInsideSurrogatePairs)
{
    auto const subject = utf16_of("a\U0001F600");
    auto regex = compile_regex("", "u");
    ASSERT_TRUE(regex);
    // The emoji takes units 1 and 2. With the shortcut, position 2, between its halves, is a match
    // too; without it the search steps over the pair from 1 to 3.
    EXPECT_EQ(find_all(*regex, subject, 0), (std::vector<std::int32_t>{0, 0, 1, 1, 2, 2, 3, 3}));
    regex->disable_shortcuts_and_hints();
    EXPECT_EQ(find_all(*regex, subject, 0), (std::vector<std::int32_t>{0, 0, 1, 1, 3, 3}));
}

TEST(Regex, HintsRejectAndAnchorWithoutRunningTheMatcher)
{
    auto suffix = compile_regex("abc$", "");
    ASSERT_TRUE(suffix);
    EXPECT_EQ(exec(*suffix, utf16_of("abc abc ab"), 0).status, VmStatus::NoMatch);
    // Zero steps shows that the missing abc at the end settled it before the program ran.
    EXPECT_EQ(suffix->steps_of_last_run(), 0u);

    auto anchored = compile_regex("^x+", "");
    ASSERT_TRUE(anchored);
    EXPECT_EQ(exec(*anchored, utf16_of("abcxxxxxxx"), 3).status, VmStatus::NoMatch);
    // Read before the next exec, which replaces the count. Without m, ^ can't match from 3 on, so
    // the hint saves the attempts at later positions.
    auto const one_attempt = anchored->steps_of_last_run();
    anchored->disable_shortcuts_and_hints();
    EXPECT_EQ(exec(*anchored, utf16_of("abcxxxxxxx"), 3).status, VmStatus::NoMatch);
    EXPECT_LT(one_attempt, anchored->steps_of_last_run());

    auto single = compile_regex("[a-z]", "");
    ASSERT_TRUE(single);
    ASSERT_TRUE(single->search_hints().single_matcher);
    // The -7 marks show which slots are written: a pattern without groups touches two, though four
    // are offered.
    std::vector<std::int32_t> slots{-7, -7, -7, -7};
    auto const subject = utf16_of("1z");
    EXPECT_EQ(single->exec_utf16(subject.data(), subject.size(), 0, slots.data(), slots.size()), VmStatus::Matched);
    EXPECT_EQ(slots, (std::vector<std::int32_t>{1, 2, -7, -7}));
    EXPECT_EQ(single->steps_of_last_run(), 0u);
}

TEST(Regex, LiteralSearchHintsComeFromTheProgramAndTheAnalysis)
{
    auto dotted = compile_regex("a.c", "");
    ASSERT_TRUE(dotted);
    ASSERT_TRUE(dotted->search_hints().required_literal);
    EXPECT_EQ(dotted->search_hints().required_literal->units, (ak::Vector<std::uint16_t>{'c'}));
    auto suffix = compile_regex("x+abc$", "");
    ASSERT_TRUE(suffix);
    ASSERT_TRUE(suffix->search_hints().required_suffix);
    // x+ varies in length, so the suffix is just the fixed part behind it.
    EXPECT_EQ(*suffix->search_hints().required_suffix, (ak::Vector<std::uint16_t>{'a', 'b', 'c'}));
}

std::string blocks_of_a(std::size_t blocks, std::string_view end)
{
    std::string text;
    // The ! keeps a repeat from crossing blocks. (a+)+ can divide 20 letters into groups in 2^19 =
    // 524288 ways, so one block is costly but finite, and the cost adds up over the blocks.
    for (std::size_t i = 0; i < blocks; ++i)
        text += std::string(20, 'a') + "!";
    return text + std::string(end);
}

// Attempts that each stay within their own budget add up too: the call as a
// whole stops after CALL_STEP_BUDGET counted steps and gives up.
TEST(Regex, WorkPerCallIsBounded)
{
    struct Case {
        char const* pattern;
        std::string subject;
    };
    std::vector<Case> const cases{
        {"(a+)+$", std::string(10000, 'a') + "!"},
        {"(a+)+b", blocks_of_a(100, "b")},
        {"(a+)+b", blocks_of_a(1000, "b")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + std::to_string(c.subject.size()) + " units");
        auto regex = compile_regex(c.pattern, "");
        ASSERT_TRUE(regex);
        EXPECT_EQ(exec(*regex, utf16_of(c.subject), 0).status, VmStatus::StepLimit);
        // Exactly the budget, so the count neither stops short of the limit nor runs past it.
        EXPECT_EQ(regex->steps_of_last_run(), vm::CALL_STEP_BUDGET);
    }
    auto regex = compile_regex("(a+)+b", "");
    ASSERT_TRUE(regex);
    // A lone -2 means given up, unlike the -1 of a full buffer.
    EXPECT_EQ(find_all(*regex, latin1_of(blocks_of_a(1000, "b")), 0), (std::vector<std::int32_t>{-2}));
    EXPECT_LE(regex->steps_of_last_run(), vm::CALL_STEP_BUDGET);
}

TEST(Regex, TextsBeyondI32PositionsAreGivenUpWithoutARun)
{
    auto regex = compile_regex("a", "");
    ASSERT_TRUE(regex);
    // Never read: the length alone decides.
    std::uint16_t const unit = 'a';
    // 2^31 is 2147483648, one more than an int32_t can hold. With just one unit behind the
    // pointer, reading on would leave the object.
    std::uint64_t const too_long = std::uint64_t{1} << 31;
    std::int32_t slots[2];
    EXPECT_EQ(regex->exec_utf16(&unit, too_long, 0, slots, 2), VmStatus::StepLimit);
    EXPECT_EQ(regex->find_all_utf16(&unit, too_long, 0, slots, 2), -2);
}

TEST(Regex, LiteralIsSurrogatePairOnlyInUnicodeMode)
{
    struct Case {
        char const* pattern;
        char const* flags;
        bool expected;
    };
    // True needs both u and a pattern that is one character above U+FFFF: a second character, or
    // one that fits a single unit, gives false.
    for (auto const& c : {Case{"\U0001F600", "u", true}, Case{"\U0001F600", "", false}, Case{"\U0001F600a", "u", false}, Case{"x", "u", false}}) {
        auto regex = compile_regex(c.pattern, c.flags);
        ASSERT_TRUE(regex);
        EXPECT_EQ(regex->literal_is_surrogate_pair(), c.expected) << c.pattern << " /" << c.flags;
    }
}

}
