// Patterns come from web pages: through the flat entries, however large a
// pattern is, it compiles or is refused with a message, and a match answers
// within a bounded amount of work, on a thread with a small stack too.

#include <Tests/VavIvizu/CompiledRegex.h>
#include <Tests/VavIvizu/DeepPatterns.h>
#include <VavIvizu/FFI/Regex.h>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

using namespace regex_test;

namespace {

constexpr std::uint64_t IGNORE_CASE_FLAG = std::uint64_t{1} << 8;
constexpr std::uint64_t UNICODE_FLAG = std::uint64_t{1} << 32;
constexpr std::uint64_t UNICODE_SETS_FLAG = std::uint64_t{1} << 40;

std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::vector<std::uint16_t> ascii_units(std::string_view text) { return {text.begin(), text.end()}; }

struct Compiled {
    RegexHandle* handle{nullptr};
    std::string error;
};

Compiled compile(std::vector<std::uint16_t> const& pattern, std::uint64_t flags)
{
    std::uint8_t* text = nullptr;
    std::uint64_t length = 0;
    Compiled result;
    result.handle = regex_compile_utf16(pattern.data(), pattern.size(), flags, &text, &length);
    if (text) {
        result.error.assign(reinterpret_cast<char const*>(text), length);
        regex_free_bytes(text, length);
    }
    return result;
}

struct Answers {
    std::int32_t exec{0};
    std::vector<std::int32_t> slots;
    std::int32_t found{0};
    std::vector<std::int32_t> pairs;

    bool operator==(Answers const&) const = default;
};

Answers answers_of(RegexHandle* handle, std::vector<std::uint16_t> const& subject)
{
    Answers answers;
    answers.slots.assign(2, -1);
    answers.exec = regex_exec_utf16(handle, subject.data(), subject.size(), 0, answers.slots.data(), 2);
    answers.pairs.assign(16, -1);
    answers.found = regex_find_all_utf16(handle, subject.data(), subject.size(), 0, answers.pairs.data(), 16);
    answers.pairs.resize(2 * static_cast<std::size_t>(std::max(answers.found, 0)));
    return answers;
}

// Classes of thousands of escape-class or property items: their loop
// matcher holds one test per item, which used to be a tree as deep as the
// item count, built, copied, tested and freed by recursion.
TEST(HostilePatterns, LargeClassesCompileAndMatchOnASmallStack)
{
    struct Case {
        std::string_view item;
        std::size_t count;
        std::uint64_t flags;
    };
    Case const cases[] = {
        {"\\d", 4000, UNICODE_FLAG},
        {"\\d", 4000, UNICODE_SETS_FLAG},
        {"\\d", 150000, UNICODE_FLAG},
        {"\\d", 150000, UNICODE_SETS_FLAG},
        {"\\p{Nd}", 4000, UNICODE_FLAG},
        {"\\s", 150000, IGNORE_CASE_FLAG},
    };
    auto const subject = ascii_units("ab 12 c");
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " x " + std::to_string(c.count) + " flags " + std::to_string(c.flags));
        auto const pattern = ascii_units("[" + repeated(c.item, c.count) + "]+");
        bool const digits = c.item != "\\s";
        Answers const expected = digits ? Answers{1, {3, 5}, 1, {3, 5}} : Answers{1, {2, 3}, 2, {2, 3, 5, 6}};
        Compiled compiled;
        Answers answers;
        run_on_small_stack([&] {
            compiled = compile(pattern, c.flags);
            if (compiled.handle)
                answers = answers_of(compiled.handle, subject);
        });
        ASSERT_NE(compiled.handle, nullptr) << compiled.error;
        EXPECT_EQ(answers, expected);
        regex_free(compiled.handle);

        // Compiled on the main thread, matched and freed on a small stack.
        auto* handle = compile(pattern, c.flags).handle;
        ASSERT_NE(handle, nullptr);
        run_on_small_stack([&] {
            answers = answers_of(handle, subject);
            regex_free(handle);
        });
        EXPECT_EQ(answers, expected);
    }
}

// Outside unicode mode a quantifier after a supplementary character repeats
// its low surrogate only; the required literal of the search must read the
// pattern the same way, or a text that matches is rejected unseen.
TEST(HostilePatterns, QuantifiedSupplementaryCharactersFindTheirMatches)
{
    struct Case {
        char const* pattern;
        std::vector<std::uint16_t> subject;
        std::vector<std::int32_t> pairs;
    };
    std::vector<Case> const cases{
        {"\U0001F600{2}", {0xD83D, 0xDE00, 0xDE00}, {0, 3}},
        {"x\U0001F600{2,}", {'x', 0xD83D, 0xDE00, 0xDE00, 0xDE00}, {0, 5}},
        {"\U0001F600{2}$", {0xD83D, 0xDE00, 0xDE00}, {0, 3}},
        {"\U0001F600{2}|q\U0001F600{2}", {'q', 0xD83D, 0xDE00, 0xDE00}, {0, 4}},
        {"(?:\U0001F600{2})+", {0xD83D, 0xDE00, 0xDE00, 0xD83D, 0xDE00, 0xDE00}, {0, 6}},
        {"\U0001F600{2}", {0xD83D, 0xDE00, 0xD83D, 0xDE00}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto* handle = compile(utf16_of(c.pattern), 0).handle;
        ASSERT_NE(handle, nullptr);
        auto const answers = answers_of(handle, c.subject);
        EXPECT_EQ(answers.exec, c.pairs.empty() ? 0 : 1);
        if (!c.pairs.empty()) {
            EXPECT_EQ(answers.slots, c.pairs);
        }
        EXPECT_EQ(answers.pairs, c.pairs);
        regex_free(handle);
    }
}

// Two alternatives of sixteen long runs each: the literal analysis compares
// every run of one with every run of the other, which once took seconds.
// The promise is one of time, so this ceiling is generous: the analysis
// alone once took over 20 s here.
TEST(HostilePatterns, LongLiteralAlternativesCompileQuickly)
{
    std::uint32_t seed = 66;
    auto const run = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245 + 12345;
            text += static_cast<char>('a' + (seed >> 16) % 4);
        }
        return text;
    };
    std::string pattern;
    for (int alternative = 0; alternative < 2; ++alternative) {
        if (alternative)
            pattern += "|";
        for (int piece = 0; piece < 16; ++piece)
            pattern += (piece ? "." : "") + run(16 * 1024);
    }
    ASSERT_GE(pattern.size(), 512u * 1024);
    auto const started = std::chrono::steady_clock::now();
    auto* handle = compile(ascii_units(pattern), 0).handle;
    auto const elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_NE(handle, nullptr);
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    // The compiled expression still finds its match.
    auto const subject = ascii_units(pattern.substr(0, pattern.find('|')));
    std::int32_t slots[2] = {-7, -7};
    EXPECT_EQ(regex_exec_utf16(handle, subject.data(), subject.size(), 0, slots, 2), 1);
    EXPECT_EQ(slots[1], static_cast<std::int32_t>(subject.size()));
    regex_free(handle);
}

}
