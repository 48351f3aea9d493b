#pragma once

#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/Span.h>
#include <AK/StringUtils.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace Core {

// Turns a program's command line into values. A program registers its options,
// each bound to a variable of its own, and calls parse once; values reach the
// variables in command-line order while the words are scanned. The built-in
// options "help", "version" and "complete" come first. The help, name and
// value-name texts are borrowed and must outlive the parser.
class ArgsParser {
public:
    enum class ValueMode : u32 {
        NoValue = 0,
        OptionalValue = 1,
        RequiredValue = 2,
    };

    enum class OptionHideMode : u32 {
        Visible = 0,
        // Listed only in the terminal usage's option list.
        HiddenInMarkdown = 1,
        HiddenEverywhere = 2,
    };

    enum class FailureBehavior {
        UsageAndExit = 0,
        UsageAndReturn = 1,
        ExitOnly = 2,
        ReturnOnly = 3,
    };

    // Receives each value; false rejects it, an error is a bug and stops the
    // process.
    using AcceptValue = Function<ErrorOr<bool>(StringView)>;

    struct Option {
        ValueMode value_mode{ValueMode::NoValue};
        char const* help_string{nullptr};
        char const* long_name{nullptr};
        char short_name{0};
        char const* value_name{nullptr};
        AcceptValue accept_value;
        OptionHideMode hide_mode{OptionHideMode::Visible};

        // "--name", or "-x" for an option with only a short name.
        ByteString name_for_display() const;
    };

    struct Arg {
        char const* help_string{nullptr};
        char const* name{nullptr};
        i32 min_values{0};
        i32 max_values{1};
        AcceptValue accept_value;
    };

    ArgsParser();

    // The first word is the program name. The words are reordered in place:
    // option words first, then the others in their given order. True when all
    // values were accepted and no help, version or completion was asked for.
    bool parse(Span<StringView> arguments, FailureBehavior = FailureBehavior::UsageAndExit);

    void add_option(Option&&);
    void add_option(bool& value, char const* help_string, char const* long_name, char short_name, OptionHideMode = OptionHideMode::Visible);
    // The variable receives a view into the argument word.
    void add_option(StringView& value, char const* help_string, char const* long_name, char short_name, char const* value_name, OptionHideMode = OptionHideMode::Visible);
    // The variable receives the decimal number, or 0 when the text is not one.
    template<typename Integral>
    requires(std::is_integral_v<Integral> && !std::is_same_v<Integral, bool>) void add_option(Integral& value, char const* help_string, char const* long_name, char short_name, char const* value_name, OptionHideMode hide_mode = OptionHideMode::Visible)
    {
        add_option(Option{
            ValueMode::RequiredValue,
            help_string,
            long_name,
            short_name,
            value_name,
            [&value](StringView text) -> ErrorOr<bool> {
                auto number = parse_integer<Integral>(text);
                value = number.value_or(0);
                return number.has_value();
            },
            hide_mode,
        });
    }

    void add_positional_argument(Arg&&);
    void set_general_help(char const* help) { m_general_help = help; }
    void set_stop_on_first_non_option(bool stop) { m_stop_on_first_non_option = stop; }

    // The Markdown form when ARGSPARSER_EMIT_MARKDOWN is exactly "1", else the
    // terminal form.
    void print_usage(FILE*, StringView program_name) const;
    void print_usage_terminal(FILE*, StringView program_name) const;
    void print_usage_markdown(FILE*, StringView program_name) const;
    // Writes one JSON line per completion candidate for the last of the words.
    void autocomplete(FILE*, StringView program_name, Span<StringView const> remaining_arguments) const;

private:
    template<typename Integral>
    static Optional<Integral> parse_integer(StringView text)
    {
        using Wide = std::conditional_t<std::is_signed_v<Integral>, i64, u64>;
        Optional<Wide> wide;
        if constexpr (std::is_signed_v<Integral>)
            wide = AK::StringUtils::parse_int<i64>(text);
        else
            wide = AK::StringUtils::parse_uint<u64>(text);
        if (!wide.has_value() || !std::in_range<Integral>(*wide))
            return {};
        return static_cast<Integral>(*wide);
    }

    bool scan_options(Span<StringView> arguments, size_t& next_word);
    bool accept_option_value(Option&, Optional<StringView> const& value);
    bool distribute_positional_values(Span<StringView const> values);
    bool print_usage_and_fail(FailureBehavior, StringView program_name) const;
    bool finish_after_output(FailureBehavior) const;
    void print_synopsis(FILE*, bool for_markdown) const;

    Vector<Option> m_options;
    Vector<Arg> m_positional_arguments;
    bool m_show_help{false};
    bool m_show_version{false};
    bool m_perform_autocomplete{false};
    char const* m_general_help{nullptr};
    bool m_stop_on_first_non_option{false};
};

}
