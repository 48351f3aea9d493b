/*
 * Drives OptionParser::getopt over short command lines and records what each step reports. scan()
 * splits a line into words, calls getopt until it returns -1 or '?', and collects the steps, the
 * number of consumed words and the final word order. The tables then compare those records, since
 * getopt moves options ahead of plain words in the caller's span. Error cases run scan() in a
 * child process so that the message on standard error can be compared too.
 */
#include <AK/OptionParser.h>
#include <ChildProcess.h>
#include <ExpectFailure.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using AK::OptionParser;
using Requirement = OptionParser::ValueRequirement;

namespace {

std::string to_std(StringView view)
{
    return {view.characters_without_null_termination(), view.length()};
}

// Splits at single spaces. Two spaces in a row would give an empty word between them, whereas an
// empty text gives no words and a trailing space adds none.
std::vector<std::string> split_words(std::string const& text)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

struct Scan {
    // One entry per step before the last: the result (a letter, "0" for a
    // flagged long option, or "?") and "=value" when a value came with it.
    std::string steps;
    // The words joined with spaces again, in the order getopt left them.
    std::string words;
    // Sum of consumed_args over all steps, including the last one.
    size_t consumed_total{0};
    int flag{0};
    int long_option_index{-1};
};

Scan scan(char const* short_options, std::string const& words_text)
{
    // The views in words point into these strings, so storage must stay alive and unchanged until
    // the scan is finished.
    auto storage = split_words(words_text);
    std::vector<StringView> words;
    for (auto const& word : storage)
        words.push_back({word.data(), word.size()});

    Scan result;
    // The first two entries have no flag pointer, so getopt returns their letter. The third points
    // at result.flag: getopt stores 7 there and returns 0. Its position in the table, 2, is what
    // long_option_index reports.
    OptionParser::LongOptionSpec const long_options[] = {
        {"name"sv, Requirement::RequiredValue, nullptr, 'N'},
        {"opt"sv, Requirement::OptionalValue, nullptr, 'O'},
        {"flag"sv, Requirement::NoValue, &result.flag, 7},
    };

    OptionParser parser;
    Span<StringView> arguments{words.data(), words.size()};
    auto const short_view = StringView::from_c_string(short_options);
    for (;;) {
        auto step = parser.getopt(arguments, short_view, long_options, &result.long_option_index);
        // Added before the test for -1 because the final step can consume words too: "a -- -x"
        // reports no option, yet its "--" counts as 1.
        result.consumed_total += step.consumed_args;
        if (step.result == -1)
            break;
        if (!result.steps.empty())
            result.steps += ",";
        result.steps += step.result == 0 ? std::string("0") : std::string(1, static_cast<char>(step.result));
        if (step.result == '?')
            break;
        // An empty value differs from no value: "-x" without an argument is recorded as "x=",
        // while "--opt" without one is recorded as just "O". Within a cluster only the last letter
        // carries a value, so "-abc" gives "a,b,c=".
        if (step.optarg.has_value())
            result.steps += "=" + to_std(*step.optarg);
    }
    // Built from the views rather than from storage, because getopt reorders the views and leaves
    // the strings alone.
    for (auto word : words)
        result.words += (result.words.empty() ? "" : " ") + to_std(word);
    return result;
}

}

TEST(OptionParser, ScansPermutesAndStops)
{
    // Options move in front of plain words, so "a -x b" becomes "-x a b"; a leading '+' in the
    // short options stops at the first plain word instead. "--" moves forward as well and ends the
    // scan, and a lone "-" is a plain word. A letter with one colon takes the next word even if it
    // looks like an option, while two colons accept only an attached value, so "-o value" leaves
    // "value" alone.
    struct {
        char const* short_options;
        char const* words;
        char const* steps;
        char const* words_after;
        size_t consumed_total;
    } const cases[] = {
        {"x", "a -x b", "x=", "-x a b", 1},
        {"+x", "a -x b", "", "a -x b", 0},
        {"+x", "-x a -x", "x=", "-x a -x", 1},
        {"x", "a -- -x", "", "-- a -x", 1},
        {"xy", "a -x b -y c", "x=,y=", "-x -y a b c", 2},
        {"xy", "a -x -- b -y", "x=", "-x -- a b -y", 2},
        {"o:", "a -o v b", "o=v", "-o v a b", 2},
        {"o:", "-ovalue", "o=value", "-ovalue", 1},
        {"o:", "-o value", "o=value", "-o value", 2},
        {"o:", "-o -x", "o=-x", "-o -x", 2},
        {"o::", "-o value", "o=", "-o value", 1},
        {"o::", "-ovalue", "o=value", "-ovalue", 1},
        {"abc", "-abc", "a,b,c=", "-abc", 1},
        {"ab", "x -ab y", "a,b=", "-ab x y", 1},
        {"ab:", "-abvalue c", "a,b=value", "-abvalue c", 1},
        {"x", "- -x", "x=", "-x -", 1},
        {"", "--name value", "N=value", "--name value", 2},
        {"", "--name=", "N=", "--name=", 1},
        {"", "--name=a=b", "N=a=b", "--name=a=b", 1},
        {"", "--name -x", "N=-x", "--name -x", 2},
        {"", "--opt value", "O", "--opt value", 1},
        {"", "--opt=value", "O=value", "--opt=value", 1},
        {"", "a --flag b", "0", "--flag a b", 1},
    };
    for (auto const& test_case : cases) {
        auto result = scan(test_case.short_options, test_case.words);
        SCOPED_TRACE(std::string(test_case.short_options) + " / " + test_case.words);
        EXPECT_EQ(result.steps, test_case.steps);
        EXPECT_EQ(result.words, test_case.words_after);
        EXPECT_EQ(result.consumed_total, test_case.consumed_total);
    }
}

TEST(OptionParser, ReportsErrorsWithoutMovingWords)
{
    // Long names must match in full, so neither "--nam" nor "--name2" selects "name". The '+' and
    // ':' in the short options are syntax and cannot be used as letters. An error leaves the order
    // alone even after a valid letter: "b -xo" reports x, then fails on o, and "b" stays first.
    struct {
        char const* short_options;
        char const* words;
        char const* steps;
        char const* message;
    } const cases[] = {
        {"", "--nam", "?", "Unrecognized option \033[1m--nam\033[22m\n"},
        {"", "--name2", "?", "Unrecognized option \033[1m--name2\033[22m\n"},
        {"", "a --bogus=1", "?", "Unrecognized option \033[1m--bogus=1\033[22m\n"},
        {"", "--name", "?", "Missing value for option \033[1m--name\033[22m\n"},
        {"", "--flag=1", "?", "Option \033[1m--flag\033[22m doesn't accept an argument\n"},
        {"x", "-xq", "x,?", "Unrecognized option \033[1m-q\033[22m\n"},
        {"+:x", "-:", "?", "Unrecognized option \033[1m-:\033[22m\n"},
        {"+:x", "-+", "?", "Unrecognized option \033[1m-+\033[22m\n"},
        {"xo:", "b -xo", "x,?", "Missing value for option \033[1m-o\033[22m\n"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(std::string(test_case.short_options) + " / " + test_case.words);
        auto outcome = TestSupport::run_in_child([&] {
            auto result = scan(test_case.short_options, test_case.words);
            std::printf("%s|%s", result.steps.c_str(), result.words.c_str());
        });
        EXPECT_EQ(outcome.exit_status, 0);
        // The child prints steps and words around a bar, and comparing with the input words shows
        // that nothing was moved.
        EXPECT_EQ(outcome.standard_output, std::string(test_case.steps) + "|" + test_case.words);
        EXPECT_EQ(outcome.standard_error, test_case.message);
    }
}

TEST(OptionParser, LongOptionsReportTheirSpec)
{
    auto flagged = scan("", "--flag");
    EXPECT_EQ(flagged.steps, "0");
    EXPECT_EQ(flagged.flag, 7);
    EXPECT_EQ(flagged.long_option_index, 2);

    auto unflagged = scan("", "--opt");
    EXPECT_EQ(unflagged.flag, 0);
    EXPECT_EQ(unflagged.long_option_index, 1);
}

TEST(OptionParser, OptoptNamesTheFailingLetterAndZeroAfterLongOptions)
{
    auto outcome = TestSupport::run_in_child([] {
        std::string storage[] = {"--flag", "-q"};
        // Both calls share this array and one parser, which remembers its place between them.
        StringView words[] = {{storage[0].data(), storage[0].size()}, {storage[1].data(), storage[1].size()}};
        int flag = 0;
        OptionParser::LongOptionSpec const long_options[] = {{"flag"sv, Requirement::NoValue, &flag, 1}};
        OptionParser parser;
        auto first = parser.getopt(words, "x"sv, long_options, nullptr);
        auto second = parser.getopt(words, "x"sv, long_options, nullptr);
        std::printf("%d %d %c", first.optopt.value(), second.result, second.optopt.value());
    });
    // The long option reports an optopt of 0. The second step returns 63, the code of '?', with
    // the unknown letter in optopt.
    EXPECT_EQ(outcome.standard_output, "0 63 q");
}

TEST(OptionParser, LetterListedTwiceStops)
{
    // A letter that appears twice in the short options is a mistake by the caller, so it stops the
    // process and is not reported as '?'.
    EXPECT_TRUE(TestSupport::stops_verifying([] { (void)scan("xx", "-x"); }, "letter_listed_once", "AK/OptionParser.cpp"));
}
