#pragma once

// A compiled regular expression: its program, search hints and literal
// shortcuts, and the matcher's scratch memory, which serves one match at a
// time. Positions and lengths count code units of the subject.

#include <AK/SecondHalf/Allocator.h>
#include <VavIvizu/bytecode/bytecode.h>
#include <VavIvizu/parser/flags.h>
#include <VavIvizu/parser/parser.h>
#include <VavIvizu/regex/literal_search.h>
#include <VavIvizu/regex/required_literals.h>
#include <VavIvizu/vm/search_hints.h>
#include <VavIvizu/vm/vm.h>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace regex {

using parser::ParseError;
using parser::ParseResult;
using vm::VmStatus;

// A flag word: byte i is flag i in the order of Flags' fields; only the
// lowest bit of each byte counts.
Flags flags_from_word(std::uint64_t);

class Regex {
public:
    static ParseResult<Regex> compile_utf8(std::string_view pattern, Flags);
    static ParseResult<Regex> compile_code_points(std::span<std::uint32_t const> pattern, Flags);
    static ParseResult<Flags> parse_flags(std::string_view text) { return parser::parse_flags(text); }

    // A null input is empty text. Test and exec answer a VmStatus: Matched,
    // NoMatch, StepLimit (gave up) or Interrupted.
    VmStatus test_latin1(std::uint8_t const* input, std::uint64_t length, std::uint64_t start);
    VmStatus test_utf16(std::uint16_t const* input, std::uint64_t length, std::uint64_t start);
    VmStatus exec_latin1(std::uint8_t const* input, std::uint64_t length, std::uint64_t start, std::int32_t* captures, std::uint32_t capacity);
    VmStatus exec_utf16(std::uint16_t const* input, std::uint64_t length, std::uint64_t start, std::int32_t* captures, std::uint32_t capacity);
    // (start, end) pairs; -1 when the next does not fit, -2 when the matcher
    // gave up or was interrupted.
    std::int32_t find_all_latin1(std::uint8_t const* input, std::uint64_t length, std::uint64_t start, std::int32_t* output, std::uint32_t capacity);
    std::int32_t find_all_utf16(std::uint16_t const* input, std::uint64_t length, std::uint64_t start, std::int32_t* output, std::uint32_t capacity);

    // The pattern is one literal code point above U+FFFF, in unicode mode.
    bool literal_is_surrogate_pair() const;

    std::uint32_t capture_count() const { return m_program.capture_count; }
    ak::Vector<parser::GroupName> const& group_names() const { return m_program.group_names; }
    Flags flags() const { return m_flags; }
    bytecode::Program const& program() const { return m_program; }
    vm::SearchHints const& search_hints() const { return m_search_hints; }
    bool in_use() const { return m_in_use != 0; }
    // Counted dispatches of the last matcher call.
    std::uint64_t steps_of_last_run() const { return m_scratch.last_call_steps; }

    // Tests compare every answer with and without the shortcuts and hints.
    void disable_shortcuts_and_hints();

private:
    Regex() = default;
    static ParseResult<Regex> compile_parsed(parser::ParsedPattern const&);

    template<typename Unit>
    VmStatus search(std::span<Unit const>, std::uint64_t start, std::int32_t* captures, std::uint32_t capacity);
    template<typename Unit>
    std::int32_t find_all(std::span<Unit const>, std::uint64_t start, std::int32_t* output, std::uint32_t capacity);
    template<typename Unit>
    std::optional<LiteralMatch> literal_search(std::span<Unit const>, std::uint64_t start) const;
    template<typename Run>
    auto with_scratch(Run const&);

    bytecode::Program m_program;
    vm::SearchHints m_search_hints;
    std::optional<Utf16Units> m_pattern_literal;
    std::optional<Utf16Units> m_word_literal;
    std::optional<ak::Vector<Utf16Units>> m_alternation_literals;
    Flags m_flags;
    vm::VmScratch m_scratch;
    std::int64_t m_in_use{0};
};

}
