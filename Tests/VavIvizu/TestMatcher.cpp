/*
 * Compiles patterns to bytecode and runs single attempts at a given index, comparing the result,
 * spelled as text, with an expected string. Table rows pass through expect_attempts, which
 * compiles each row and hands it to every_way, so one row checks both input widths and both loops.
 * The later tests look at the status instead: the step budget, the interrupt flag and the limit on
 * nested runs when the stack is small. The interrupt flag pointer is state shared beyond one test,
 * so the test that sets it also clears it before it ends.
 */
#include <Tests/VavIvizu/DeepPatterns.h>
#include <Tests/VavIvizu/MatchAttempt.h>
#include <VavIvizu/compiler/compiler.h>
#include <VavIvizu/parser/parser.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace regex;
using regex::vm::VmStatus;
using regex_test::attempt;
using regex_test::describe;
using regex_test::utf16_of;

namespace {

// A refused pattern is recorded as a failure and yields an empty program. The failure is not
// fatal, so the caller carries on with that empty program. Flags that do not parse have no such
// path: std::get throws.
bytecode::Program compiled(std::string_view pattern, std::string_view flags)
{
    auto const parsed_flags = std::get<Flags>(parser::parse_flags(flags));
    auto tree = parser::parse_utf8(pattern, parsed_flags);
    if (auto const* error = std::get_if<parser::ParseError>(&tree)) {
        // Only the first 40 characters are quoted, since a test here compiles a pattern of 300000
        // nested groups.
        ADD_FAILURE() << pattern.substr(0, 40) << ": " << error->message();
        return {};
    }
    auto program = compiler::compile(std::get<parser::ParsedPattern>(tree));
    if (auto const* error = std::get_if<parser::ParseError>(&program)) {
        ADD_FAILURE() << pattern.substr(0, 40) << ": " << error->message();
        return {};
    }
    return std::get<bytecode::Program>(std::move(program));
}

// Every way this machine can run an attempt must agree: 16-bit input, 8-bit
// input where the subject is Latin-1, and the general loop forced.
std::string every_way(bytecode::Program const& program, std::vector<std::uint16_t> const& subject, std::uint64_t index)
{
    // The plain 16-bit run is the yardstick; the other ways are compared with it, and only its
    // text is returned. A disagreement is therefore reported here, apart from a wrong expectation
    // in the caller.
    auto const reference = attempt<std::uint16_t>(program, subject, index);
    EXPECT_EQ(attempt<std::uint16_t>(program, subject, index, true), reference) << "general loop";
    // One unit above 0xFF rules out the 8-bit runs, because narrowing would change it. An empty
    // subject passes this test and is run both ways too.
    if (std::all_of(subject.begin(), subject.end(), [](std::uint16_t unit) { return unit <= 0xFF; })) {
        std::vector<std::uint8_t> const latin1(subject.begin(), subject.end());
        EXPECT_EQ(attempt<std::uint8_t>(program, latin1, index), reference) << "8-bit";
        EXPECT_EQ(attempt<std::uint8_t>(program, latin1, index, true), reference) << "8-bit general loop";
    }
    return describe(reference);
}

// Pattern and subject are UTF-8, but the index and the expected ranges count UTF-16 units, so
// U+1F600 spans two. The expected text lists the whole match first and then each group, with "-"
// for a group that took no part, or reads "no match".
struct AttemptCase {
    char const* pattern;
    char const* flags;
    char const* subject;
    std::uint64_t index;
    char const* expected;
};

void expect_attempts(std::span<AttemptCase const> cases)
{
    // Each row is compiled afresh and a mismatch does not stop the loop, so one run shows every
    // failing row.
    for (auto const& [pattern, flags, subject, index, expected] : cases)
        EXPECT_EQ(every_way(compiled(pattern, flags), utf16_of(subject), index), expected) << pattern << " /" << flags << " on " << subject;
}

}

TEST(Matcher, FixedPositionAttempts)
{
    // In "baaabac" the lookahead of (?=(a+))a*b\1 is not entered again once it has matched. From
    // index 1 it captures "aaa", a*b reaches 5, and \1 finds only one "a", so the attempt fails.
    // From 3 it captures [3,4], b ends at 5 and \1 ends at 6. Lookbehinds read from right to left:
    // in (?<=\1(a))b the group captures [1,2] before \1 is tried on [0,1].
    AttemptCase const cases[] = {
        {"(?=(a))", "", "a", 0, "[0,0] [0,1]"},
        {"(?!(a))b", "", "b", 0, "[0,1] -"},
        {"(?=(a+))a*b\\1", "", "baaabac", 1, "no match"},
        {"(?=(a+))a*b\\1", "", "baaabac", 2, "no match"},
        {"(?=(a+))a*b\\1", "", "baaabac", 3, "[3,6] [3,4]"},
        {"(a)bcde|abcdx", "", "abcdx", 0, "[0,5] -"},
        {"(?<=(a)(b))", "", "ab", 2, "[2,2] [0,1] [1,2]"},
        {"(a)?b\\1", "", "b", 0, "[0,1] -"},
        {"(?:a?){100001}", "", "", 0, "[0,0]"},
        {"(?:a?){100001}", "", "aa", 0, "[0,2]"},
        {"(?:(a)|b){3}", "", "abb", 0, "[0,3] -"},
        {"(a*)*b", "", "aab", 0, "[0,3] [0,2]"},
        {"(a*)+", "", "b", 0, "[0,0] [0,0]"},
        {"(?:a|()){2}", "", "", 0, "[0,0] [0,0]"},
        {"a{2,4}", "", "aaaaa", 0, "[0,4]"},
        {"a{2,4}?", "", "aaaaa", 0, "[0,2]"},
        {"a{2,4}?b", "", "aaab", 0, "[0,4]"},
        {"a*?a{2}b", "", "aaaab", 0, "[0,5]"},
        {"[ab]*b", "", "abab", 0, "[0,4]"},
        {"a*a*a{3}$", "", "aaaa", 0, "[0,4]"},
        {"x*:", "", "xx:x", 0, "[0,3]"},
        {"(?<=a{2,3})b", "", "aaab", 3, "[3,4]"},
        {"(?<=(a+?))b", "", "aaab", 3, "[3,4] [2,3]"},
        {"(?<=(a+))b", "", "aaab", 3, "[3,4] [0,3]"},
        {"(?<=^a*?(a))b", "", "aaab", 3, "[3,4] [2,3]"},
        {"(?<=\\1(a))b", "", "aab", 2, "[2,3] [1,2]"},
        {"(?<!c)b", "", "cb", 1, "no match"},
        {"(\\w+)\\s\\1", "i", "Ab aB", 0, "[0,5] [0,2]"},
        {"(?i:a)B", "", "AB", 0, "[0,2]"},
        {"(?i:a)B", "", "Ab", 0, "no match"},
        {"^b", "m", "a\nb", 2, "[2,3]"},
        {"a$", "m", "a\rb", 0, "[0,1]"},
        {"\\bb", "", "a b", 2, "[2,3]"},
        {"\\Bb", "", "ab", 1, "[1,2]"},
        {"(?<x>a)|(?<x>b)\\k<x>", "", "bb", 0, "[0,2] - [0,1]"},
        {"\\k<x>(?<x>a)", "", "a", 0, "[0,1] [0,1]"},
        {"\\p{RGI_Emoji_Flag_Sequence}", "v", "\U0001F1FA\U0001F1F8", 0, "[0,4]"},
        {"(?<=\\p{Emoji_Keycap_Sequence})x", "v", "1\uFE0F\u20E3x", 3, "[3,4]"},
        {"[\\p{L}--[a-z]]+", "v", "ABcD", 0, "[0,2]"},
        {"[\\p{L}&&[a-z]]+", "v", "abC", 0, "[0,2]"},
        {"[\\q{abc|de}x]+", "v", "deabcxq", 0, "[0,6]"},
        {"[^\\d\\s]+", "i", "ab 1", 0, "[0,2]"},
        // An attempt past the end of the text matches nothing.
        {"$|\\b|(?<=b)", "m", "ab", 5, "no match"},
    };
    expect_attempts(cases);
}

TEST(Matcher, CharacterTests)
{
    // The sharp s rows show the two folding rules. Without u, a character whose uppercase form is
    // several characters keeps its own form, so U+00DF and U+1E9E stay apart. With u, simple case
    // folding maps U+1E9E to U+00DF and they match. Likewise a\b fails before U+017F under ui,
    // because that letter then counts as a word character and leaves no boundary.
    AttemptCase const cases[] = {
        // A surrogate pair is one character with u, two without.
        {"^.$", "u", "\U0001F600", 0, "[0,2]"},
        {"^..$", "", "\U0001F600", 0, "[0,2]"},
        {".", "u", "\U0001F600", 1, "no match"},
        {".", "", "\U0001F600", 1, "[1,2]"},
        {"(?<=.)", "u", "\U0001F600", 2, "[2,2]"},
        {"^.+$", "u", "a\U0001F600b", 0, "[0,4]"},
        {"\\u{1F600}", "u", "\U0001F600", 0, "[0,2]"},
        // Case folding brings U+017F and U+212A into the ASCII letters
        // only in unicode mode.
        {"\\w", "ui", "\u017F", 0, "[0,1]"},
        {"\\w", "ui", "\u212A", 0, "[0,1]"},
        {"\\w", "i", "\u017F", 0, "no match"},
        {"\\w", "u", "\u212A", 0, "no match"},
        {"a\\b", "ui", "a\u017F", 0, "no match"},
        {"a\\b", "i", "a\u017F", 0, "[0,1]"},
        {"[\\u017F]", "ui", "s", 0, "[0,1]"},
        {"[\\u017F]", "ui", "S", 0, "[0,1]"},
        {"[\\u212A]", "ui", "k", 0, "[0,1]"},
        {"[\\u212A]", "ui", "K", 0, "[0,1]"},
        {"[\\u017F]", "i", "s", 0, "no match"},
        {"[\\u212A]", "i", "k", 0, "no match"},
        {"\u00DF", "i", "\u1E9E", 0, "no match"},
        {"\u00DF", "ui", "\u1E9E", 0, "[0,1]"},
        {"\u00E9", "i", "\u00C9", 0, "[0,1]"},
        // Line terminators stop '.'.
        {".", "", "\r", 0, "no match"},
        {".", "", "\n", 0, "no match"},
        {".", "", "\u2028", 0, "no match"},
        {".", "", "\u2029", 0, "no match"},
        {".", "s", "\u2029", 0, "[0,1]"},
        {"\\s", "", "\u3000", 0, "[0,1]"},
        {"\\S", "", "\u00A0", 0, "no match"},
        {"\\p{Lu}", "u", "\u00C9", 0, "[0,1]"},
        // Negated, a property must hold for every case form.
        {"\\P{Lu}", "ui", "\u00C9", 0, "[0,1]"},
        {"\\P{Lu}", "u", "\u00C9", 0, "no match"},
        {"\\p{Lu}", "ui", "\u00E9", 0, "[0,1]"},
    };
    expect_attempts(cases);

    // A lone surrogate is a character of its own in every mode.
    std::vector<std::uint16_t> const lone = {0xD83D, 'a', 0xDE00};
    // The "a" keeps the two halves from forming a pair, so the subject is three characters with u
    // and v as well as without, and ^.a.$ spans all three units.
    for (auto const* flags : {"", "u", "v"}) {
        EXPECT_EQ(every_way(compiled("^.a.$", flags), lone, 0), "[0,3]") << flags;
        EXPECT_EQ(every_way(compiled("\\uD83D", flags), lone, 0), "[0,1]") << flags;
    }
    // Outside unicode mode a quantifier after a supplementary character
    // repeats its low surrogate, as the pattern's code units read.
    std::vector<std::uint16_t> const low_repeated = {0xD83D, 0xDE00, 0xDE00, 'x'};
    // Without u the pattern reads as D83D followed by a quantified DE00. The ? takes one low
    // surrogate and ends at 2, the + takes both and ends at 3, and {2} in the lookbehind covers
    // exactly the three units before x. With u the {2} asks for two whole pairs, and the subject
    // holds one pair and a lone half.
    EXPECT_EQ(every_way(compiled("\U0001F600?", ""), low_repeated, 0), "[0,2]");
    EXPECT_EQ(every_way(compiled("\U0001F600+", ""), low_repeated, 0), "[0,3]");
    EXPECT_EQ(every_way(compiled("(?<=\U0001F600{2})x", ""), low_repeated, 3), "[3,4]");
    EXPECT_EQ(every_way(compiled("\U0001F600{2}", "u"), low_repeated, 0), "no match");
}

TEST(Matcher, CatastrophicBacktrackingEndsAtTheStepBudget)
{
    // The "!" makes $ fail however the letters are split among the rounds of the outer group. A
    // run of 28 letters can be cut into pieces in 2^27 ways, about 134 million, so trying them all
    // has to hit the budget. The status must then say StepLimit, not that there is no match.
    auto const program = compiled("^(a+)+$", "");
    auto const subject = utf16_of(std::string(28, 'a') + "!");
    EXPECT_EQ(attempt<std::uint16_t>(program, subject, 0).status, VmStatus::StepLimit);
    EXPECT_EQ(attempt<std::uint16_t>(program, subject, 0, true).status, VmStatus::StepLimit);
}

// A flag byte set from another thread ends a long run within one polling
// interval; a null flag pointer never interrupts.
TEST(Matcher, InterruptFlagEndsALongRun)
{
    auto const program = compiled("^(a+)+$", "");
    auto const subject = utf16_of(std::string(28, 'a') + "!");
    vm::VmScratch scratch;

    static std::uint8_t flag = 0;
    vm::set_interrupt_flag(&flag);
    // Holds the setter back until the state is built and its first attempt begun; the 20 ms after
    // that let the runs get going before the flag is raised.
    std::atomic<bool> started{false};
    std::thread setter([&] {
        while (!started.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The flag is a plain byte read by the matching thread, so it is written with an atomic
        // store. Relaxed order is enough, since no other data is handed over with it.
        __atomic_store_n(&flag, 1, __ATOMIC_RELAXED);
    });
    vm::VmState<std::uint16_t> state(program, scratch, subject.data(), subject.size());
    state.begin_attempt(0);
    started = true;
    // Attempts that each spend their budget, until the flag ends one (a
    // loaded machine may start the setter late).
    vm::VmStatus status = vm::VmStatus::StepLimit;
    std::uint64_t steps_at_flag_check = 0;
    // The bound of 1000 attempts ends the loop even if the flag is never seen; the status is then
    // still StepLimit and the check below fails.
    for (int i = 0; i < 1000 && status == vm::VmStatus::StepLimit; ++i) {
        // Taken before each attempt, so after the loop it holds the count from before the
        // interrupted one. The step count runs on across attempts and must not have dropped.
        steps_at_flag_check = state.steps;
        state.begin_attempt(0);
        status = vm::run(state);
    }
    // Joined before any check. Destroying a thread that is still joinable would terminate the
    // whole test program.
    setter.join();
    EXPECT_EQ(status, vm::VmStatus::Interrupted);
    EXPECT_GE(state.steps, steps_at_flag_check);
    // The flag is looked at only when the step count is a multiple of the interval, so an
    // interrupted run has to stop on such a multiple.
    EXPECT_EQ(state.steps % vm::INTERRUPT_POLL_INTERVAL, 0u);

    // Once interrupted, the next poll sees the flag again at once.
    state.begin_attempt(0);
    // Steps are not reset by a new attempt, so the cost of this run is the difference from here.
    auto const before = state.steps;
    EXPECT_EQ(vm::run(state), vm::VmStatus::Interrupted);
    EXPECT_LE(state.steps - before, vm::INTERRUPT_POLL_INTERVAL);

    // The byte itself stays 1. With the pointer cleared it no longer counts, and the last attempt
    // runs to its budget again.
    vm::set_interrupt_flag(nullptr);
    EXPECT_FALSE(vm::interrupt_requested());
    EXPECT_EQ(attempt<std::uint16_t>(program, subject, 0).status, VmStatus::StepLimit);
}

// Lookarounds nest runs on the matching thread's stack, which may be far
// smaller than the compiling thread's: the attempt gives up instead.
TEST(Matcher, DeepLookaroundsOnASmallStackGiveUp)
{
    // The program is built inside a callback on another stack, and the vector carries it out. Its
    // size shows that the callback ran.
    std::vector<bytecode::Program> programs;
    // Compiling this nest gets a stack of 1 GiB, so that only the matching is put to the test on a
    // small one.
    regex_test::run_on_stack(std::size_t{1} << 30, [&] { programs.push_back(compiled(regex_test::nested("(?=", "a", ")", 300000), "")); });
    ASSERT_EQ(programs.size(), 1u);
    auto const subject = utf16_of("a");
    // Starts as the value the check rejects, so an attempt that never ran cannot pass. The second
    // half works the same way: the status is StepLimit until the shallow run sets it to Matched.
    VmStatus status = VmStatus::Matched;
    regex_test::run_on_small_stack([&] { status = attempt<std::uint16_t>(programs[0], subject, 0).status; });
    EXPECT_EQ(status, VmStatus::StepLimit);
    // A shallow nest runs as usual there.
    auto const shallow = compiled(regex_test::nested("(?=", "a", ")", 20), "");
    regex_test::run_on_small_stack([&] { status = attempt<std::uint16_t>(shallow, subject, 0).status; });
    EXPECT_EQ(status, VmStatus::Matched);
}
