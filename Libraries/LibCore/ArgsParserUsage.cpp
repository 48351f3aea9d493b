/*
 * Prints a parser's registered options and arguments as help text and offers completion candidates
 * to a shell. print_usage picks one of two printers, one for a terminal with bold escape codes and
 * one for Markdown; both take the line after the program name from print_synopsis and the value
 * part of a listed option from print_option_value. The autocomplete method scans the typed words,
 * decides whether the last one is an option, and passes matches to write_completion. The
 * registered lists are only read, so output follows registration order.
 */
#include <AK/Format.h>
#include <AK/JsonObject.h>
#include <AK/JsonValue.h>
#include <AK/String.h>
#include <LibCore/ArgsParser.h>
#include <cstdlib>
#include <cstring>

namespace Core {

// The formatter's out and outln, to a given stream.
namespace {

    template<typename... Parameters>
    void out(FILE* file, AK::FormatStringArgument format, Parameters const&... parameters)
    {
        AK::VariadicFormatParams<Parameters...> variadic_format_params{parameters...};
        AK::vout(file, format.view, variadic_format_params);
    }

    template<typename... Parameters>
    void outln(FILE* file, AK::FormatStringArgument format, Parameters const&... parameters)
    {
        AK::VariadicFormatParams<Parameters...> variadic_format_params{parameters...};
        AK::vout(file, format.view, variadic_format_params, true);
    }

    // Null and empty both count as no text, so a description heading is never printed with nothing
    // below it.
    bool has_text(char const* text)
    {
        return text && text[0] != '\0';
    }

}

void ArgsParser::print_usage(FILE* file, StringView program_name) const
{
    // getenv gives null for an unset variable, which strcmp must not receive, so the pointer is
    // tested first.
    char const* emit_markdown = std::getenv("ARGSPARSER_EMIT_MARKDOWN");
    if (emit_markdown && std::strcmp(emit_markdown, "1") == 0)
        print_usage_markdown(file, program_name);
    else
        print_usage_terminal(file, program_name);
}

// A value option without a value name shows the formatter's "(null)" in its
// place, except a required value in Markdown, which shows nothing.
void ArgsParser::print_synopsis(FILE* file, bool for_markdown) const
{
    for (auto const& option : m_options) {
        if (option.hide_mode != OptionHideMode::Visible)
            continue;
        auto const display_name = option.name_for_display();
        switch (option.value_mode) {
        case ValueMode::NoValue:
            out(file, " [{}]", display_name);
            break;
        case ValueMode::RequiredValue:
            if (for_markdown && !option.value_name)
                out(file, " [{} {}]", display_name, "");
            else
                out(file, " [{} {}]", display_name, option.value_name);
            break;
        case ValueMode::OptionalValue:
            // The equals sign belongs to a long name only: "--color" with the value name "when"
            // gives " [--color[=when]]", while an option with just the short name c gives "
            // [-c[when]]".
            out(file, " [{}[{}{}]]", display_name, option.long_name ? "=" : "", option.value_name);
            break;
        }
    }
    for (auto const& argument : m_positional_arguments) {
        // Angle brackets mark an argument that must be given. An argument "path" with min_values 1
        // and max_values 5 prints as "<path...>", with 0 and 1 as "[path]".
        bool const required = argument.min_values >= 1;
        bool const repeated = argument.max_values >= 2;
        out(file, " {}{}{}{}", required ? "<" : "[", argument.name, repeated ? "..." : "", required ? ">" : "]");
    }
}

// The value part after an option's name in the option lists; a long name puts
// "=" before an optional value.
static void print_option_value(FILE* file, ArgsParser::Option const& option, bool after_long_name)
{
    if (!option.value_name)
        return;
    if (option.value_mode == ArgsParser::ValueMode::RequiredValue)
        out(file, " {}", option.value_name);
    else if (option.value_mode == ArgsParser::ValueMode::OptionalValue)
        out(file, "[{}{}]", after_long_name ? "=" : "", option.value_name);
}

void ArgsParser::print_usage_terminal(FILE* file, StringView program_name) const
{
    out(file, "Usage:\n\t\033[1m{}\033[0m", program_name);
    print_synopsis(file, false);
    out(file, "\n");

    if (has_text(m_general_help)) {
        outln(file, "\nDescription:");
        outln(file, "{}", m_general_help);
    }

    if (!m_options.is_empty()) {
        outln(file, "\nOptions:");
        for (auto const& option : m_options) {
            if (option.hide_mode == OptionHideMode::HiddenEverywhere)
                continue;
            out(file, "\t");
            // A short_name of 0 means there is none. With both names the entry reads "-o file,
            // --output file", and the comma is written only when a long name follows.
            if (option.short_name != 0) {
                out(file, "\033[1m-{}\033[0m", option.short_name);
                print_option_value(file, option, false);
                if (option.long_name)
                    out(file, ", ");
            }
            if (option.long_name) {
                out(file, "\033[1m--{}\033[0m", option.long_name);
                print_option_value(file, option, true);
            }
            if (option.help_string)
                out(file, "\t{}", option.help_string);
            out(file, "\n");
        }
    }

    if (!m_positional_arguments.is_empty()) {
        outln(file, "\nArguments:");
        for (auto const& argument : m_positional_arguments) {
            out(file, "\t\033[1m{}\033[0m", argument.name);
            if (argument.help_string)
                out(file, "\t{}", argument.help_string);
            out(file, "\n");
        }
    }
}

void ArgsParser::print_usage_markdown(FILE* file, StringView program_name) const
{
    outln(file, "## Name\n\n{}", program_name);

    // The code fence opens here and print_synopsis continues the same line, so this text must end
    // without a newline. The outln after it closes the fence.
    out(file, "\n## Synopsis\n\n```sh\n$ {}", program_name);
    print_synopsis(file, true);
    outln(file, "\n```");

    if (has_text(m_general_help))
        outln(file, "\n## Description\n\n{}", m_general_help);

    // Looks for a visible option first, because a list holding only hidden ones would leave the
    // heading with nothing below it.
    bool const any_visible_option = [&] {
        for (auto const& option : m_options) {
            if (option.hide_mode == OptionHideMode::Visible)
                return true;
        }
        return false;
    }();
    if (any_visible_option) {
        outln(file, "\n## Options\n");
        for (auto const& option : m_options) {
            if (option.hide_mode != OptionHideMode::Visible)
                continue;
            out(file, "* ");
            if (option.short_name != 0) {
                // The code span opened before the name is closed after the value part, so name and
                // value stand in one span.
                out(file, "`-{}", option.short_name);
                print_option_value(file, option, false);
                out(file, "`{}", option.long_name ? ", " : "");
            }
            if (option.long_name) {
                out(file, "`--{}", option.long_name);
                print_option_value(file, option, true);
                out(file, "`");
            }
            if (option.help_string)
                out(file, ": {}", option.help_string);
            out(file, "\n");
        }
    }

    if (!m_positional_arguments.is_empty()) {
        outln(file, "\n## Arguments\n");
        for (auto const& argument : m_positional_arguments) {
            out(file, "* `{}`", argument.name);
            if (argument.help_string)
                out(file, ": {}", argument.help_string);
            out(file, "\n");
        }
    }
}

// One JSON object per line for the shell that asked; invariant_offset is how
// much of the typed word the candidate keeps.
static void write_completion(FILE* file, StringView completion, size_t invariant_offset, ArgsParser::Option const& option)
{
    JsonObject candidate;
    candidate.set("completion"sv, JsonValue(completion));
    candidate.set("static_offset"sv, JsonValue(static_cast<i64>(0)));
    candidate.set("invariant_offset"sv, JsonValue(static_cast<u64>(invariant_offset)));
    candidate.set("display_trivia"sv, JsonValue(option.help_string ? StringView::from_c_string(option.help_string) : ""sv));
    // An option that requires a value gets a space after it, since its value can follow as the
    // next word.
    candidate.set("trailing_trivia"sv, JsonValue(option.value_mode == ArgsParser::ValueMode::RequiredValue ? " "sv : ""sv));
    outln(file, "{}", candidate.serialized());
}

// Walks all words, because an earlier one decides how the last is read. After the loop, completing
// is true only if the last word is an option word and not the value of the option before it;
// word_to_complete then holds that word. Without any words nothing is written.
void ArgsParser::autocomplete(FILE* file, StringView program_name, Span<StringView const> remaining_arguments) const
{
    auto const option_named = [&](auto const& has_name) -> Option const* {
        for (auto const& option : m_options) {
            if (has_name(option))
                return &option;
        }
        return nullptr;
    };
    // The value of an option that requires one is never completed; hide modes
    // do not change what the parser takes as a value.
    auto const takes_next_word = [](Option const* option) {
        return option && option->value_mode == ValueMode::RequiredValue;
    };

    bool skip_next = false;
    bool first = true;
    bool seen_all_options = false;
    bool completing = false;
    StringView word_to_complete;
    for (auto const word : remaining_arguments) {
        completing = true;
        if (skip_next) {
            skip_next = false;
            completing = false;
        } else if (first && word == program_name) {
            // The command itself.
            first = false;
            completing = false;
        } else if (seen_all_options) {
            completing = false;
        } else if (word.starts_with("--"sv)) {
            word_to_complete = word;
            // As the last word, "--" is completed like a long name of which nothing is typed yet,
            // so each visible long option matches. Once another word follows, seen_all_options
            // turns completion off.
            if (word == "--"sv) {
                seen_all_options = true;
                continue;
            }
            // In "--output=a" the value is already inside the word. The name compared is then
            // "output=a", which does not equal "output", so the next word is not skipped.
            auto const name = word.substring_view(2);
            skip_next = takes_next_word(option_named([&](Option const& option) {
                return option.long_name && StringView::from_c_string(option.long_name) == name;
            }));
        } else if (word.length() >= 2 && word.starts_with('-')) {
            word_to_complete = word;
            // In a cluster such as "-vo" only the last letter is looked up, as the one whose value
            // could be the next word.
            char const last_letter = word[word.length() - 1];
            skip_next = takes_next_word(option_named([&](Option const& option) {
                return option.short_name != 0 && option.short_name == last_letter;
            }));
        } else if (word == "-"sv) {
            word_to_complete = word;
        } else {
            completing = false;
        }
    }
    if (!completing)
        return;

    // For "--ver" the typed name is "ver", so "--version" is offered with an invariant_offset of
    // 5, the length of the whole typed word.
    if (word_to_complete.length() >= 2 && word_to_complete.starts_with("--"sv)) {
        auto const typed_name = word_to_complete.substring_view(2);
        for (auto const& option : m_options) {
            if (option.hide_mode != OptionHideMode::Visible || !option.long_name)
                continue;
            auto const long_name = StringView::from_c_string(option.long_name);
            if (!long_name.starts_with(typed_name))
                continue;
            write_completion(file, ByteString::formatted("--{}", long_name), word_to_complete.length(), option);
        }
        return;
    }

    // After a lone "-" the candidate is a full word such as "-v", which keeps the 1 typed
    // character. After a cluster such as "-a" it is just one more letter, so nothing is kept and
    // the offset is 0.
    bool const lone_dash = word_to_complete == "-"sv;
    for (auto const& option : m_options) {
        if (option.hide_mode != OptionHideMode::Visible || option.short_name == 0)
            continue;
        auto const completion = ByteString::formatted("{}{}", lone_dash ? "-" : "", option.short_name);
        write_completion(file, completion, lone_dash ? 1 : 0, option);
    }
}

}
