/*
 * Parses command-line options one step per getopt call, keeping its place in members between
 * calls. A step finds the next option word, lets the long or short routine set m_optarg and
 * m_consumed_args, then moves the words it used ahead of the plain words it passed and advances
 * m_arg_index. The result is the option's value or letter, 0 when a flag was set, '?' for an error
 * or -1 at the end. Calls for one argument list must go through the same parser, since this state
 * carries over.
 */
#include <AK/Assertions.h>
#include <AK/Format.h>
#include <AK/OptionParser.h>

namespace AK {

auto OptionParser::getopt(Span<StringView> arguments, StringView short_options, Span<LongOptionSpec const> long_options, int* out_long_option_index) -> StepResult
{
    m_arguments = arguments;
    m_short_options = short_options;
    m_long_options = long_options;
    m_out_long_option_index = out_long_option_index;
    // A leading '+' ends parsing at the first plain word and leaves the order of the words alone.
    m_stop_on_first_non_option = short_options.starts_with('+');
    m_skipped_arguments = 0;

    int result = -1;
    if (find_next_option_word()) {
        result = m_arguments[m_arg_index].starts_with("--"sv) ? take_long_option() : take_short_option();
        if (result == '?') {
            // An error uses up no words and moves none; m_arg_index stays on the failing word.
            m_consumed_args = 0;
            return make_result(result);
        }
    } else {
        // The "--" marker is consumed and moved ahead of passed words like an option, so
        // m_arg_index ends up on the first word that is left over.
        bool const at_end_marker = m_arg_index < m_arguments.size() && m_arguments[m_arg_index] == "--"sv;
        m_consumed_args = at_end_marker ? 1 : 0;
    }

    if (!m_stop_on_first_non_option)
        move_option_before_skipped_words();
    m_arg_index += m_consumed_args;
    return make_result(result);
}

bool OptionParser::is_option_word(size_t index) const
{
    if (index >= m_arguments.size())
        return false;
    auto word = m_arguments[index];
    // A lone "-" is an ordinary word and "--" ends the options.
    return word.length() >= 2 && word[0] == '-' && word != "--"sv;
}

bool OptionParser::find_next_option_word()
{
    if (m_stop_on_first_non_option)
        return is_option_word(m_arg_index);
    // Counts the words passed over, so that the later move can find where they begin.
    while (m_arg_index < m_arguments.size()) {
        if (is_option_word(m_arg_index))
            return true;
        if (m_arguments[m_arg_index] == "--"sv)
            return false;
        ++m_arg_index;
        ++m_skipped_arguments;
    }
    return false;
}

int OptionParser::take_long_option()
{
    m_optopt = 0;
    auto const word = m_arguments[m_arg_index];
    auto const name_and_value = word.substring_view(2);

    for (size_t index = 0; index < m_long_options.size(); ++index) {
        auto const& spec = m_long_options[index];
        if (!name_and_value.starts_with(spec.name))
            continue;
        if (m_out_long_option_index)
            *m_out_long_option_index = static_cast<int>(index);

        // Only the whole name counts: "--nam" and "--name2" do not select "name".
        Optional<StringView> inline_value;
        if (name_and_value.length() > spec.name.length()) {
            if (name_and_value[spec.name.length()] != '=')
                continue;
            // "--name=" yields a value that is present but empty, which is enough for a required
            // value.
            inline_value = name_and_value.substring_view(spec.name.length() + 1);
        }
        return take_long_option_value(spec, inline_value);
    }

    warnln("Unrecognized option \033[1m{}\033[22m", word);
    return '?';
}

int OptionParser::take_long_option_value(LongOptionSpec const& spec, Optional<StringView> inline_value)
{
    m_optarg = inline_value;
    switch (spec.requirement) {
    case ValueRequirement::RequiredValue:
        if (inline_value.has_value()) {
            m_consumed_args = 1;
            break;
        }
        m_optarg = next_word_as_value();
        if (!m_optarg.has_value()) {
            warnln("Missing value for option \033[1m--{}\033[22m", spec.name);
            return '?';
        }
        m_consumed_args = 2;
        break;
    case ValueRequirement::OptionalValue:
        // A following word is never taken as an optional value.
        m_consumed_args = 1;
        break;
    case ValueRequirement::NoValue:
        if (inline_value.has_value()) {
            warnln("Option \033[1m--{}\033[22m doesn't accept an argument", spec.name);
            return '?';
        }
        m_consumed_args = 1;
        break;
    default:
        VERIFY_NOT_REACHED();
    }

    // With a flag pointer the value is stored there and 0 is returned. Otherwise the value itself
    // is the result, so a value of '?' or -1 would be taken for an error or the end.
    if (spec.flag) {
        *spec.flag = spec.value;
        return 0;
    }
    return spec.value;
}

int OptionParser::take_short_option()
{
    auto const word = m_arguments[m_arg_index];
    if (m_index_into_cluster == 0)
        m_index_into_cluster = 1;
    char const letter = word[m_index_into_cluster++];
    // Letters are returned as 0..255 so that no byte can read as -1.
    int const letter_result = static_cast<u8>(letter);

    auto const requirement = lookup_short_option(letter);
    if (!requirement.has_value()) {
        m_optopt = letter_result;
        warnln("Unrecognized option \033[1m-{:c}\033[22m", letter);
        return '?';
    }

    // Letters remain in the word. Given "vo:", "-vofile" returns 'v' first, then at the next step
    // 'o' with the value "file".
    if (m_index_into_cluster < word.length()) {
        if (*requirement == ValueRequirement::NoValue) {
            // The same word continues at the next step.
            m_optarg = {};
            // Consuming nothing makes the next call come back to this word, walking again over any
            // plain words before it.
            m_consumed_args = 0;
            return letter_result;
        }
        m_optarg = word.substring_view(m_index_into_cluster);
        m_index_into_cluster = 0;
        m_consumed_args = 1;
        return letter_result;
    }

    m_index_into_cluster = 0;
    // An optional value must be attached to its letter, so a following word is left alone.
    if (*requirement != ValueRequirement::RequiredValue) {
        m_optarg = ""sv;
        m_consumed_args = 1;
        return letter_result;
    }
    m_optarg = next_word_as_value();
    if (!m_optarg.has_value()) {
        warnln("Missing value for option \033[1m-{:c}\033[22m", letter);
        return '?';
    }
    m_consumed_args = 2;
    return letter_result;
}

auto OptionParser::lookup_short_option(char letter) const -> Optional<ValueRequirement>
{
    // The "+" and ":" markers are never option letters.
    if (letter == '+' || letter == ':')
        return {};

    Optional<size_t> position;
    for (size_t index = 0; index < m_short_options.length(); ++index) {
        if (m_short_options[index] != letter)
            continue;
        bool const letter_listed_once = !position.has_value();
        // A letter listed twice stops the process, but only when that letter is looked up.
        VERIFY(letter_listed_once);
        position = index;
    }
    if (!position.has_value())
        return {};

    auto const markers = m_short_options.substring_view(*position + 1);
    // "::" must be tested before ":", because it also starts with one. In "ab:c::", a takes no
    // value, b requires one and c may have one.
    if (markers.starts_with("::"sv))
        return ValueRequirement::OptionalValue;
    if (markers.starts_with(':'))
        return ValueRequirement::RequiredValue;
    return ValueRequirement::NoValue;
}

// A required value given as its own word is taken whatever it looks like.
Optional<StringView> OptionParser::next_word_as_value() const
{
    if (m_arg_index + 1 >= m_arguments.size())
        return {};
    return m_arguments[m_arg_index + 1];
}

// Moves the words this step took in front of the non-option words it passed
// over, so that the option words gather at the front in their given order.
void OptionParser::move_option_before_skipped_words()
{
    if (m_skipped_arguments == 0 && m_consumed_args == 0)
        return;

    StringView taken[2];
    VERIFY(m_consumed_args <= 2);
    for (size_t i = 0; i < m_consumed_args; ++i)
        taken[i] = m_arguments[m_arg_index + i];

    size_t const first_skipped = m_arg_index - m_skipped_arguments;
    // For "f g -o v" with two words skipped and two taken, g and then f shift right by two, last
    // first so that neither is overwritten, and "-o v" lands at 0 and 1.
    for (size_t index = m_arg_index; index > first_skipped; --index)
        m_arguments[index - 1 + m_consumed_args] = m_arguments[index - 1];
    for (size_t i = 0; i < m_consumed_args; ++i)
        m_arguments[first_skipped + i] = taken[i];

    // Points at the moved option, so that getopt's addition lands on the first passed word. With
    // nothing taken, at the end of the list or inside a cluster, it goes back to that word.
    m_arg_index = first_skipped;
    m_skipped_arguments = 0;
}

auto OptionParser::make_result(int result) const -> StepResult
{
    return {result, m_optopt, m_optarg, m_consumed_args};
}

}
