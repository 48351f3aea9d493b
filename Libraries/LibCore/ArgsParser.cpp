/*
 * Parses a command line in two stages. The registered options are translated into the tables of
 * AK::OptionParser, which scans the words and yields one option at a time for its accept_value
 * callback; the words left over are then shared out among the positional arguments. Help, version
 * and completion are ordinary options that the constructor registers, and they are acted on
 * between the stages, so help works even when required arguments are missing. Options and
 * arguments must be registered before parse is called, and its FailureBehavior decides whether a
 * failure prints the usage, exits or just returns false.
 */
#include <AK/Format.h>
#include <AK/OptionParser.h>
#include <AK/StringBuilder.h>
#include <LibCore/ArgsParser.h>
#include <LibCore/Version.h>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Core {

ByteString ArgsParser::Option::name_for_display() const
{
    if (long_name)
        return ByteString::formatted("--{}", long_name);
    return ByteString::formatted("-{:c}", short_name);
}

ArgsParser::ArgsParser()
{
    // These pass through the same duplicate check as a program's own options, so registering
    // another "help", "version" or "complete" aborts. A short name of 0 means there is none.
    add_option(m_show_help, "Display help message and exit", "help", 0, OptionHideMode::HiddenInMarkdown);
    add_option(m_show_version, "Print version", "version", 0, OptionHideMode::HiddenInMarkdown);
    add_option(m_perform_autocomplete, "Perform autocompletion", "complete", 0, OptionHideMode::HiddenEverywhere);
}

// A null name matches nothing, so several options may go without a long name.
static bool same_name(char const* a, char const* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

void ArgsParser::add_option(Option&& option)
{
    // Two options with one name would make one of them unreachable.
    for (auto const& registered : m_options) {
        bool const long_name_taken = same_name(option.long_name, registered.long_name);
        if (long_name_taken) {
            warnln("Error: Multiple options have the long name \"--{}\"", option.long_name);
            dbgln("Error: Multiple options have the long name \"--{}\"", option.long_name);
        }
        VERIFY(!long_name_taken);

        bool const short_name_taken = option.short_name != 0 && option.short_name == registered.short_name;
        if (short_name_taken) {
            warnln("Error: Multiple options have the short name \"-{}\"", option.short_name);
            dbgln("Error: Multiple options have the short name \"-{}\"", option.short_name);
        }
        VERIFY(!short_name_taken);
    }
    m_options.append(move(option));
}

// The callback keeps a reference, so the variable must live until parsing is over. It is only ever
// set to true; without the option it keeps the value the caller gave it.
void ArgsParser::add_option(bool& value, char const* help_string, char const* long_name, char short_name, OptionHideMode hide_mode)
{
    add_option(Option{
        ValueMode::NoValue,
        help_string,
        long_name,
        short_name,
        nullptr,
        [&value](StringView text) -> ErrorOr<bool> {
            VERIFY(text.is_empty());
            value = true;
            return true;
        },
        hide_mode,
    });
}

void ArgsParser::add_option(StringView& value, char const* help_string, char const* long_name, char short_name, char const* value_name, OptionHideMode hide_mode)
{
    add_option(Option{
        ValueMode::RequiredValue,
        help_string,
        long_name,
        short_name,
        value_name,
        [&value](StringView text) -> ErrorOr<bool> {
            // Stores a view and copies nothing, so the words given to parse must outlive the
            // variable.
            value = text;
            return true;
        },
        hide_mode,
    });
}

void ArgsParser::add_positional_argument(Arg&& argument)
{
    // Distributing the words relies on sane bounds.
    VERIFY(argument.min_values >= 0 && argument.min_values <= argument.max_values);
    m_positional_arguments.append(move(argument));
}

// True means that every word was accepted and the program may go on. False also follows help,
// version or completion output when the behaviour does not exit. If several of these are given,
// version wins over help and help over completion.
bool ArgsParser::parse(Span<StringView> arguments, FailureBehavior failure_behavior)
{
    if (arguments.is_empty())
        return print_usage_and_fail(failure_behavior, "<exe>"sv);
    auto const program_name = arguments[0];

    // Counts in arguments, where word 0 is the program name, while the scanner is given the slice
    // that starts at word 1.
    size_t next_word = 1;
    if (!scan_options(arguments, next_word))
        return print_usage_and_fail(failure_behavior, program_name);

    if (m_show_version) {
        outln("Version {}", version_string);
        return finish_after_output(failure_behavior);
    }
    if (m_show_help) {
        print_usage(stdout, program_name);
        return finish_after_output(failure_behavior);
    }
    if (m_perform_autocomplete) {
        autocomplete(stdout, program_name, arguments.slice(next_word));
        return finish_after_output(failure_behavior);
    }

    if (!distribute_positional_values(arguments.slice(next_word)))
        return print_usage_and_fail(failure_behavior, program_name);
    return true;
}

// Scans the words after the program name and delivers each option's value;
// next_word ends up at the first word that is not an option.
bool ArgsParser::scan_options(Span<StringView> arguments, size_t& next_word)
{
    StringBuilder short_options_builder;
    if (m_stop_on_first_non_option)
        short_options_builder.append('+');
    // Builds the getopt notation: a letter alone takes no value, one colon means a required value
    // and two an optional one. Options a, b and c of these three kinds give "ab:c::".
    for (auto const& option : m_options) {
        if (option.short_name == 0)
            continue;
        short_options_builder.append(option.short_name);
        if (option.value_mode != ValueMode::NoValue)
            short_options_builder.append(':');
        if (option.value_mode == ValueMode::OptionalValue)
            short_options_builder.append(':');
    }
    auto const short_options = short_options_builder.to_byte_string();

    // The scanner writes here which long option it found; -1 means that nothing is pending.
    int index_of_found_long_option = -1;
    Vector<AK::OptionParser::LongOptionSpec> long_options;
    for (size_t index = 0; index < m_options.size(); ++index) {
        auto const& option = m_options[index];
        if (!option.long_name)
            continue;
        // The index is the position in m_options and not in this table, because options without a
        // long name are skipped: if only the second option has one, entry 0 carries index 1. The
        // cast takes over the number of the ValueMode as it is, so both enums must keep matching
        // values.
        long_options.append({
            StringView::from_c_string(option.long_name),
            static_cast<AK::OptionParser::ValueRequirement>(option.value_mode),
            &index_of_found_long_option,
            static_cast<int>(index),
        });
    }

    AK::OptionParser parser;
    auto const words = arguments.slice(1);
    for (;;) {
        auto const step = parser.getopt(words, short_options.view(), long_options.span(), nullptr);
        // Added before the result is looked at, so words consumed by the step that ends the scan
        // are not taken for positional ones.
        next_word += step.consumed_args;
        if (step.result == -1)
            return true;
        // The scanner has already said what was wrong.
        if (step.result == '?')
            return false;

        Option* found = nullptr;
        if (step.result == 0) {
            VERIFY(index_of_found_long_option >= 0);
            found = &m_options[static_cast<size_t>(index_of_found_long_option)];
            // Reset so that a later long option that sets no index fails the check above instead
            // of repeating this one.
            index_of_found_long_option = -1;
        } else {
            for (auto& option : m_options) {
                // The cast matters where char is signed: a letter of value 233 would otherwise
                // compare as -23 and not be found.
                if (option.short_name != 0 && static_cast<u8>(option.short_name) == step.result) {
                    found = &option;
                    break;
                }
            }
            // The scanner returns only letters of the short-option string.
            VERIFY(found);
        }
        if (!accept_option_value(*found, step.optarg))
            return false;
    }
}

bool ArgsParser::accept_option_value(Option& option, Optional<StringView> const& value)
{
    // An optional value that was left out arrives as empty text, so the callback cannot tell it
    // from a value given as empty.
    auto const text = option.value_mode != ValueMode::NoValue && value.has_value() ? *value : ""sv;
    // Only a false answer is reported as an invalid value; an error from the callback ends the
    // program.
    if (MUST(option.accept_value(text)))
        return true;
    warnln("\033[31mInvalid value for option \033[1m{}\033[22m\033[0m", option.name_for_display());
    return false;
}

// Earlier arguments take the surplus first, up to their maximum.
bool ArgsParser::distribute_positional_values(Span<StringView const> values)
{
    // Without positional arguments a single leftover word is already a failure.
    if (m_positional_arguments.is_empty())
        return values.is_empty();

    i64 const values_left = static_cast<i64>(values.size());
    Vector<i32, 16> counts;
    // Summed in 64 bits, as several large 32-bit minimums could overflow an i32.
    i64 required = 0;
    for (auto const& argument : m_positional_arguments) {
        counts.append(argument.min_values);
        required += argument.min_values;
    }
    if (values_left < required)
        return false;

    // Say the first argument takes 1 or more values, the second exactly 1, and there are 5 words:
    // 2 are required and 3 are extra. The first has room for all 3 and gets 4, the second keeps 1.
    i64 extra = values_left - required;
    for (size_t index = 0; index < m_positional_arguments.size() && extra > 0; ++index) {
        auto const& argument = m_positional_arguments[index];
        i64 const room = static_cast<i64>(argument.max_values) - argument.min_values;
        i64 const given = std::min(extra, room);
        counts[index] += static_cast<i32>(given);
        extra -= given;
    }
    // Words that no argument has room for make the command line invalid.
    if (extra > 0)
        return false;

    // The counts now add up to exactly the number of words, so next_value cannot run past the end.
    size_t next_value = 0;
    for (size_t index = 0; index < m_positional_arguments.size(); ++index) {
        auto& argument = m_positional_arguments[index];
        for (i32 taken = 0; taken < counts[index]; ++taken) {
            // Values are delivered in order, and those accepted before a refused one stay
            // delivered.
            if (MUST(argument.accept_value(values[next_value++])))
                continue;
            warnln("Invalid value for argument {}", argument.name);
            return false;
        }
    }
    return true;
}

// Returns false whenever it returns, so parse can pass the result straight on; exiting uses status
// 1.
bool ArgsParser::print_usage_and_fail(FailureBehavior failure_behavior, StringView program_name) const
{
    if (failure_behavior == FailureBehavior::UsageAndExit || failure_behavior == FailureBehavior::UsageAndReturn)
        print_usage(stderr, program_name);
    if (failure_behavior == FailureBehavior::UsageAndExit || failure_behavior == FailureBehavior::ExitOnly)
        std::exit(1);
    return false;
}

// After help, version or completion output the program has nothing left to do.
bool ArgsParser::finish_after_output(FailureBehavior failure_behavior) const
{
    // Exits with status 0, since this output was asked for, where a failed parse exits with 1.
    if (failure_behavior == FailureBehavior::UsageAndExit || failure_behavior == FailureBehavior::ExitOnly)
        std::exit(0);
    return false;
}

}
