#pragma once

#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace AK {

// A getopt-style scanner over argument words, driven one option at a time.
// The caller passes the same words, option descriptions and parser at every
// step and stops at -1 (no option left) or '?' (an error, already reported on
// stderr). Unless the short-option string begins with "+", the words that are
// not options are moved behind the option words as the scan goes on.
class OptionParser {
public:
    enum class ValueRequirement : u32 {
        NoValue = 0,
        OptionalValue = 1,
        RequiredValue = 2,
    };

    struct LongOptionSpec {
        StringView name; // without the leading "--"
        ValueRequirement requirement{ValueRequirement::NoValue};
        int* flag{nullptr};
        int value{0};
    };

    struct StepResult {
        // A short-option letter; 0 for a long option with a flag; the spec's
        // value for one without; '?' on an error; -1 when the options end.
        int result{-1};
        Optional<int> optopt;
        Optional<StringView> optarg;
        // Words taken by this step (0, 1 or 2). Their sum over all steps is
        // the number of option words at the front of the arguments.
        size_t consumed_args{0};
    };

    // The short-option string lists the option letters; a letter followed by
    // ":" takes a required value, by "::" an optional one. A leading "+" stops
    // the scan at the first word that is not an option.
    StepResult getopt(Span<StringView> arguments, StringView short_options, Span<LongOptionSpec const> long_options, int* out_long_option_index);

private:
    bool is_option_word(size_t index) const;
    bool find_next_option_word();
    int take_long_option();
    int take_long_option_value(LongOptionSpec const&, Optional<StringView> inline_value);
    int take_short_option();
    Optional<ValueRequirement> lookup_short_option(char letter) const;
    Optional<StringView> next_word_as_value() const;
    void move_option_before_skipped_words();
    StepResult make_result(int result) const;

    Span<StringView> m_arguments;
    StringView m_short_options;
    Span<LongOptionSpec const> m_long_options;
    int* m_out_long_option_index{nullptr};
    Optional<int> m_optopt;
    Optional<StringView> m_optarg;
    size_t m_arg_index{0};
    size_t m_skipped_arguments{0};
    size_t m_consumed_args{0};
    // Position of the next letter within a short-option cluster; 0 when the
    // next short option starts a new word.
    size_t m_index_into_cluster{0};
    bool m_stop_on_first_non_option{false};
};

}
