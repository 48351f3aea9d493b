/*
 * Tests the command line parser from the outside, by the values it stores, the text it prints and
 * the status it exits with. Parsing can end the process and writes straight to the standard
 * streams, so every test but the one for stopping at the first non-option uses run_in_child and
 * compares the captured output. Words supplies the argument views, collect_into gathers accepted
 * values in a string, and the tables write "usage" where the long usage text belongs.
 */
#include <ChildProcess.h>
#include <ExpectFailure.h>
#include <LibCore/ArgsParser.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using Core::ArgsParser;
using Behavior = ArgsParser::FailureBehavior;

namespace {

// A view need not end in a null byte, so the length is passed along.
std::string to_std(StringView view)
{
    return {view.characters_without_null_termination(), view.length()};
}

// Argument words that live as long as the test needs their views.
class Words {
public:
    // The views point into the stored strings. They are taken only once m_storage is complete, and
    // it must not change afterwards.
    Words(std::initializer_list<char const*> words)
        : m_storage(words.begin(), words.end())
    {
        for (auto const& word : m_storage)
            m_views.push_back({word.data(), word.size()});
    }

    Span<StringView> span() { return {m_views.data(), m_views.size()}; }
    // Reads the views, not the stored strings, so after a parse it shows the order in which the
    // parser left them.
    std::string joined() const
    {
        std::string text;
        for (auto view : m_views)
            text += (text.empty() ? "" : " ") + to_std(view);
        return text;
    }

private:
    std::vector<std::string> m_storage;
    std::vector<StringView> m_views;
};

// The callback keeps a reference, so the string must outlive the parser. Accepted values are
// joined with commas, as in "y,z". The word "bad" returns false, which marks the value as invalid
// without raising an error of its own.
ArgsParser::AcceptValue collect_into(std::string& values)
{
    return [&values](StringView text) -> ErrorOr<bool> {
        if (text == "bad"sv)
            return false;
        values += (values.empty() ? "" : ",") + to_std(text);
        return true;
    };
}

// What a parser without any added options prints: help and version are built in.
std::string const bare_usage = "Usage:\n\t\033[1mprog\033[0m\n"
                               "\nOptions:\n"
                               "\t\033[1m--help\033[0m\tDisplay help message and exit\n"
                               "\t\033[1m--version\033[0m\tPrint version\n";

}

TEST(ArgsParser, FailureBehaviorDecidesUsageAndExit)
{
    // The child prints the result of parse, so "false" appears only where parse returned. Under
    // the two exit behaviors an unknown option ends the process with 1 before that, while help
    // ends it with 0. Help under a returning behavior also yields false, telling the caller not to
    // go on.
    struct {
        char const* word;
        Behavior behavior;
        int exit_status;
        char const* standard_output;
        char const* standard_error;
    } const cases[] = {
        {"--bogus", Behavior::UsageAndExit, 1, "", "usage"},
        {"--bogus", Behavior::UsageAndReturn, 0, "false", "usage"},
        {"--bogus", Behavior::ExitOnly, 1, "", ""},
        {"--bogus", Behavior::ReturnOnly, 0, "false", ""},
        {"--help", Behavior::UsageAndExit, 0, "usage", ""},
        {"--help", Behavior::UsageAndReturn, 0, "usagefalse", ""},
        {"--help", Behavior::ExitOnly, 0, "usage", ""},
        {"--help", Behavior::ReturnOnly, 0, "usagefalse", ""},
        {"--version", Behavior::ReturnOnly, 0, "Version 2026.47.7\nfalse", ""},
        {"--complete", Behavior::UsageAndReturn, 0, "false", ""},
    };
    // Only a leading "usage" is replaced, so "usagefalse" becomes the usage text followed directly
    // by the printed result.
    auto const expand = [](char const* text) {
        std::string expanded = text;
        if (expanded.starts_with("usage"))
            expanded.replace(0, 5, bare_usage);
        return expanded;
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(std::string(test_case.word) + " " + std::to_string(static_cast<int>(test_case.behavior)));
        auto outcome = TestSupport::run_in_child([&] {
            // Cleared so that the environment of the test run cannot affect the output.
            unsetenv("ARGSPARSER_EMIT_MARKDOWN");
            Words words{"prog", test_case.word};
            ArgsParser parser;
            std::printf("%s", parser.parse(words.span(), test_case.behavior) ? "true" : "false");
        });
        // The complaint about the option is expected under all four behaviors; the quiet ones
        // leave out only the usage text.
        std::string const unrecognized = test_case.word == std::string("--bogus") ? "Unrecognized option \033[1m--bogus\033[22m\n" : "";
        EXPECT_EQ(outcome.exit_status, test_case.exit_status);
        EXPECT_EQ(outcome.standard_output, expand(test_case.standard_output));
        EXPECT_EQ(outcome.standard_error, unrecognized + expand(test_case.standard_error));
    }
}

TEST(ArgsParser, EmptyArgumentsUseAPlaceholderName)
{
    // With no words at all there is no program name to show, so the usage text falls back to a
    // fixed one.
    auto outcome = TestSupport::run_in_child([] {
        unsetenv("ARGSPARSER_EMIT_MARKDOWN");
        ArgsParser parser;
        std::printf("%s", parser.parse({}, Behavior::UsageAndReturn) ? "true" : "false");
    });
    EXPECT_EQ(outcome.standard_output, "false");
    EXPECT_TRUE(outcome.standard_error.starts_with("Usage:\n\t\033[1m<exe>\033[0m\n")) << outcome.standard_error;
}

TEST(ArgsParser, PositionalArgumentsTakeSurplusGreedily)
{
    // A result reads first/rest|words, with the words as parse left them. For "x -f y z" the
    // option moves ahead of the values, giving "prog -f x y z"; first takes x and rest takes y and
    // z. Four values exceed the total of 1 + 2 and fail. After "--", the word "-f" is an ordinary
    // value.
    struct {
        std::initializer_list<char const*> words;
        char const* result;
        char const* message;
    } const cases[] = {
        {{"prog"}, "false|prog", "usage"},
        {{"prog", "x"}, "x/|prog x", ""},
        {{"prog", "x", "y"}, "x/y|prog x y", ""},
        {{"prog", "x", "-f", "y", "z"}, "x/y,z|prog -f x y z", ""},
        {{"prog", "x", "y", "z", "w"}, "false|prog x y z w", "usage"},
        {{"prog", "x", "--", "-f"}, "x/-f|prog -- x -f", ""},
        {{"prog", "x", "bad"}, "false|prog x bad", "Invalid value for argument rest\nusage"},
    };
    for (auto const& test_case : cases) {
        Words words{test_case.words};
        SCOPED_TRACE(words.joined());
        auto outcome = TestSupport::run_in_child([&] {
            unsetenv("ARGSPARSER_EMIT_MARKDOWN");
            std::string first;
            std::string rest;
            bool flag = false;
            ArgsParser parser;
            parser.add_option(flag, nullptr, nullptr, 'f');
            // Needs exactly one value, while rest below takes from none to two.
            parser.add_positional_argument({nullptr, "first", 1, 1, collect_into(first)});
            parser.add_positional_argument({nullptr, "rest", 0, 2, collect_into(rest)});
            // Parsed in a statement of its own because the order in which function arguments are
            // evaluated is unspecified, and the values and words must be read after parsing.
            bool const parsed = parser.parse(words.span(), Behavior::UsageAndReturn);
            std::printf("%s|%s", parsed ? (first + "/" + rest).c_str() : "false", words.joined().c_str());
        });
        std::string expected_message = test_case.message;
        // Searched for anywhere in the text, since the row with the invalid value has a line of
        // its own before the usage.
        if (auto at = expected_message.find("usage"); at != std::string::npos)
            expected_message.replace(at, 5, "Usage:\n\t\033[1mprog\033[0m [-f] <first> [rest...]\n");
        EXPECT_EQ(outcome.standard_output, test_case.result);
        EXPECT_TRUE(outcome.standard_error.starts_with(expected_message)) << outcome.standard_error;
    }
}

TEST(ArgsParser, StopOnFirstNonOptionLeavesLaterOptionsAsValues)
{
    bool flag = false;
    std::string rest;
    ArgsParser parser;
    parser.set_stop_on_first_non_option(true);
    parser.add_option(flag, "A flag", "flag", 'f');
    parser.add_positional_argument({nullptr, "rest", 0, 5, collect_into(rest)});
    // The first "-f" sets the flag. The word "a" then ends option parsing, so the later "--flag"
    // and "-f" are collected as values.
    Words words{"prog", "-f", "a", "--flag", "-f"};
    EXPECT_TRUE(parser.parse(words.span(), Behavior::ReturnOnly));
    EXPECT_TRUE(flag);
    EXPECT_EQ(rest, "a,--flag,-f");
}

TEST(ArgsParser, IntegerOptionsAcceptOnlyWholeNumbersInRange)
{
    // The three numbers are the int, i8 and u16 results. For example, 200 is above the i8 limit of
    // 127 and 70000 is above the u16 limit of 65535, so those come out as 0. Surrounding white
    // space is accepted, but the u16 option refuses a sign, even in "+12".
    struct {
        char const* text;
        char const* values;
    } const cases[] = {
        {" 7 ", "7 7 7"},
        {"\t-3\n", "-3 -3 0"},
        {"+12", "12 12 0"},
        {"200", "200 0 200"},
        {"70000", "70000 0 0"},
        {"abc", "0 0 0"},
        {"7x", "0 0 0"},
        {"", "0 0 0"},
        {"99999999999", "0 0 0"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.text);
        auto outcome = TestSupport::run_in_child([&] {
            // None of the starting values is 0, so a 0 in the output shows that the parser wrote
            // it on rejection.
            int int_value = -1;
            i8 small_value = -1;
            u16 unsigned_value = 1;
            ArgsParser parser;
            parser.add_option(int_value, nullptr, "int", 0, "n");
            parser.add_option(small_value, nullptr, "small", 0, "n");
            parser.add_option(unsigned_value, nullptr, "unsigned", 0, "n");
            // A rejected value ends the scan, so each option is given alone.
            for (char const* name : {"--int", "--small", "--unsigned"}) {
                Words words{"prog", name, test_case.text};
                (void)parser.parse(words.span(), Behavior::ReturnOnly);
            }
            // The i8 is promoted to int when passed to printf, so it prints as a number and not as
            // a character.
            std::printf("%d %d %u", int_value, small_value, unsigned_value);
        });
        EXPECT_EQ(outcome.standard_output, test_case.values);
    }
}

// Both forms of one parser, byte for byte: every value mode, every hide mode
// and both kinds of positional argument.
TEST(ArgsParser, UsageShowsValueModesAndHideModes)
{
    using Printer = void (ArgsParser::*)(FILE*, StringView) const;
    // The form is chosen through a member function pointer, so both run on an identically built
    // parser. The option hidden in Markdown still appears in the terminal's list, though not in
    // its synopsis line, and the one hidden everywhere appears in neither form. Markdown also
    // leaves out the built-in help and version options.
    struct {
        char const* form;
        Printer print;
        std::string expected;
    } const cases[] = {
        {"terminal", &ArgsParser::print_usage_terminal,
            "Usage:\n\t\033[1mprog\033[0m [-q] [--output file] [--raw (null)] [-x[value]] [--name[=value]] <input> [more...]\n"
            "\nDescription:\nDoes things.\n"
            "\nOptions:\n"
            "\t\033[1m--help\033[0m\tDisplay help message and exit\n"
            "\t\033[1m--version\033[0m\tPrint version\n"
            "\t\033[1m-q\033[0m\tBe quiet\n"
            "\t\033[1m-o\033[0m file, \033[1m--output\033[0m file\tWhere to write\n"
            "\t\033[1m--raw\033[0m\n"
            "\t\033[1m--terminal-only\033[0m x\tOnly in the terminal\n"
            "\t\033[1m-x\033[0m[value]\tShort optional\n"
            "\t\033[1m--name\033[0m[=value]\tLong optional\n"
            "\nArguments:\n"
            "\t\033[1minput\033[0m\tInput file\n"
            "\t\033[1mmore\033[0m\n"},
        // Each section heading is followed by a blank line.
        {"markdown", &ArgsParser::print_usage_markdown,
            "## Name\n\nprog\n"
            "\n## Synopsis\n\n```sh\n$ prog [-q] [--output file] [--raw ] [-x[value]] [--name[=value]] <input> [more...]\n```\n"
            "\n## Description\n\nDoes things.\n"
            "\n## Options\n\n"
            "* `-q`: Be quiet\n"
            "* `-o file`, `--output file`: Where to write\n"
            "* `--raw`\n"
            "* `-x[value]`: Short optional\n"
            "* `--name[=value]`: Long optional\n"
            "\n## Arguments\n\n"
            "* `input`: Input file\n"
            "* `more`\n"},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.form);
        auto outcome = TestSupport::run_in_child([&] {
            bool flag = false;
            StringView output;
            std::string values;
            ArgsParser parser;
            parser.set_general_help("Does things.");
            parser.add_option(flag, "Be quiet", nullptr, 'q');
            parser.add_option(output, "Where to write", "output", 'o', "file");
            parser.add_option(output, nullptr, "raw", 0, nullptr);
            parser.add_option(output, "Only in the terminal", "terminal-only", 0, "x", ArgsParser::OptionHideMode::HiddenInMarkdown);
            parser.add_option(output, "Nowhere", "nowhere", 0, "x", ArgsParser::OptionHideMode::HiddenEverywhere);
            // An optional value has to be attached to its option, which the usage shows as
            // -x[value] for a short name and --name[=value] for a long one.
            parser.add_option({ArgsParser::ValueMode::OptionalValue, "Short optional", nullptr, 'x', "value", collect_into(values)});
            parser.add_option({ArgsParser::ValueMode::OptionalValue, "Long optional", "name", 0, "value", collect_into(values)});
            // A minimum of 1 is shown in angle brackets. The argument after it has a minimum of 0
            // and a maximum above 1, so it gets square brackets and dots.
            parser.add_positional_argument({"Input file", "input", 1, 1, collect_into(values)});
            parser.add_positional_argument({nullptr, "more", 0, 3, collect_into(values)});
            (parser.*test_case.print)(stdout, "prog"sv);
        });
        EXPECT_EQ(outcome.standard_output, test_case.expected);
    }
}

TEST(ArgsParser, MarkdownLeavesOutAnOptionsSectionWithoutVisibleOptions)
{
    auto outcome = TestSupport::run_in_child([] {
        ArgsParser parser;
        parser.print_usage_terminal(stdout, "prog"sv);
        // Sent to standard error so that one child can deliver both forms separately. The built-in
        // options are hidden in Markdown, which leaves its options section empty and therefore
        // omitted.
        parser.print_usage_markdown(stderr, "prog"sv);
    });
    EXPECT_EQ(outcome.standard_output, bare_usage);
    EXPECT_EQ(outcome.standard_error, "## Name\n\nprog\n\n## Synopsis\n\n```sh\n$ prog\n```\n");
}

TEST(ArgsParser, CompletesShortOptionsAndSkipsTheirValues)
{
    // Each completion is one line of JSON. Here invariant_offset matches the number of characters
    // already typed that the completion repeats: 1 for "-", 5 for "--out", and 0 when only the
    // letter is offered. The trailing space is present for the option that takes a value and
    // absent for the flag.
    std::string const dash_q = "{\"completion\":\"-q\",\"static_offset\":0,\"invariant_offset\":1,\"display_trivia\":\"\",\"trailing_trivia\":\"\"}\n";
    std::string const dash_o = "{\"completion\":\"-o\",\"static_offset\":0,\"invariant_offset\":1,\"display_trivia\":\"Where \\\"to\\\" write\",\"trailing_trivia\":\" \"}\n";
    std::string const letter_q = "{\"completion\":\"q\",\"static_offset\":0,\"invariant_offset\":0,\"display_trivia\":\"\",\"trailing_trivia\":\"\"}\n";
    std::string const letter_o = "{\"completion\":\"o\",\"static_offset\":0,\"invariant_offset\":0,\"display_trivia\":\"Where \\\"to\\\" write\",\"trailing_trivia\":\" \"}\n";
    std::string const long_output = "{\"completion\":\"--output\",\"static_offset\":0,\"invariant_offset\":5,\"display_trivia\":\"Where \\\"to\\\" write\",\"trailing_trivia\":\" \"}\n";
    // Only the last word is completed. After "-o" or "--output" a final "-" is that option's
    // value, so nothing is offered, whereas after the flag "-q" it starts a new option. A leading
    // program name may be missing, as in the second row.
    struct {
        std::initializer_list<char const*> words;
        std::string expected;
    } const cases[] = {
        {{"prog", "-"}, dash_q + dash_o},
        {{"-"}, dash_q + dash_o},
        {{"prog", "-qo"}, letter_q + letter_o},
        {{"prog", "-q", "-"}, dash_q + dash_o},
        {{"prog", "-o", "-"}, ""},
        {{"prog", "--output", "-"}, ""},
        {{"prog", "--out"}, long_output},
        {{"prog", "--out", "value"}, ""},
        {{"prog", ""}, ""},
    };
    for (auto const& test_case : cases) {
        Words words{test_case.words};
        SCOPED_TRACE(words.joined());
        auto outcome = TestSupport::run_in_child([&] {
            bool flag = false;
            StringView output;
            ArgsParser parser;
            parser.add_option(flag, nullptr, nullptr, 'q');
            parser.add_option(output, "Where \"to\" write", "output", 'o', "file");
            parser.autocomplete(stdout, "prog"sv, words.span());
        });
        EXPECT_EQ(outcome.standard_output, test_case.expected);
    }
}

TEST(ArgsParser, DuplicateNamesStopAtRegistration)
{
    // The long name clashes with the built-in help option, so a single registration is enough to
    // stop the program.
    EXPECT_TRUE(TestSupport::stops_verifying(
        [] {
            bool flag = false;
            ArgsParser parser;
            parser.add_option(flag, "Another help", "help", 0);
        },
        "!long_name_taken", "Libraries/LibCore/ArgsParser.cpp"));
    // Run again in a plain child to read the message that names the clashing option.
    auto outcome = TestSupport::run_in_child([] {
        bool flag = false;
        ArgsParser parser;
        parser.add_option(flag, nullptr, "help", 0);
    });
    EXPECT_NE(outcome.standard_error.find("Error: Multiple options have the long name \"--help\"\n"), std::string::npos);

    outcome = TestSupport::run_in_child([] {
        bool flag = false;
        ArgsParser parser;
        // The long names differ, so the short name is the only clash.
        parser.add_option(flag, nullptr, "first", 'x');
        parser.add_option(flag, nullptr, "second", 'x');
    });
    EXPECT_NE(outcome.standard_error.find("Error: Multiple options have the short name \"-x\"\n"), std::string::npos);
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: !short_name_taken at Libraries/LibCore/ArgsParser.cpp:"), std::string::npos);
}
