#pragma once

// The compiler: one pass over a pattern's syntax tree that emits the program
// in order and patches forward jumps once their targets are known. It picks
// each quantifier's loop form, compiles lookbehind bodies backwards and
// refuses what would exhaust the thread's stack or grow past the program
// cap.

#include <AK/SecondHalf/Allocator.h>
#include <VavIvizu/bytecode/bytecode.h>
#include <VavIvizu/parser/parse_error.h>
#include <VavIvizu/parser/parser.h>
#include <VavIvizu/parser/tree.h>
#include <VavIvizu/stack_guard.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace regex::compiler {

// Quantified atoms are unrolled up to this many copies; above it a counter
// register drives one copy.
inline constexpr std::uint32_t LIMIT = 100000;
// Unrolled repeats multiply: a program never grows past this many
// instructions ("pattern is too large").
inline constexpr std::size_t max_program_size = 1000000;

parser::ParseResult<bytecode::Program> compile(parser::ParsedPattern const&);

// The capture registers of an atom: 2g and 2g+1 of every capturing group g
// in it (itself included), which a loop resets before each pass.
struct CaptureRegisters {
    std::uint32_t first{0};
    std::uint32_t count{0};

    ak::Vector<std::uint32_t> list() const;
};

class Compiler {
public:
    explicit Compiler(parser::ParsedPattern const&);

    parser::ParseResult<bytecode::Program> compile();

private:
    using Lengths = ak::Vector<std::uint32_t>;

    bool failed() const { return m_error.has_value(); }
    void fail(parser::ParseErrorKind);
    // False, with the error set, once the stack is nearly exhausted.
    bool stack_allows();

    std::uint32_t here() const { return static_cast<std::uint32_t>(m_program.instructions.size()); }
    // Nothing is emitted or patched once compilation has failed.
    std::uint32_t emit(bytecode::Instruction);
    void patch(std::uint32_t index, std::uint32_t target);
    void set_look_end(std::uint32_t index, std::uint32_t end);
    std::uint32_t allocate_register();

    // Emits count alternatives: each but the last behind a Split, all
    // joining after the last.
    template<typename EmitAlternative>
    void emit_alternatives(std::size_t count, EmitAlternative const&);
    // A negative lookaround in the current direction, then any character.
    template<typename EmitBody>
    void emit_negated(EmitBody const&);

    void compile_disjunction(parser::Disjunction const&);
    void compile_alternative(parser::Alternative const&);
    bool compile_as_optional(parser::Disjunction const&);
    void compile_term(parser::Term const&);
    void compile_atom(parser::Atom const&);
    void compile_literal(std::uint32_t code_point);
    void emit_character(std::uint32_t code_point);
    void emit_code_points(std::uint32_t const* code_points, std::uint32_t count);
    void compile_property(parser::PropertyReference const&);
    void compile_string_property(parser::PropertyReference const&);
    void compile_lookaround(parser::Lookaround const&);
    void compile_modifier_group(parser::ModifierGroup const&);

    void compile_quantified(parser::Atom const&, parser::Quantifier const&);
    void emit_pass(parser::Atom const&, CaptureRegisters const& captures);
    void emit_counted_loop(parser::Atom const&, parser::Quantifier const&, bool needs_progress, CaptureRegisters const& captures);
    void emit_optional_copies(parser::Atom const&, parser::Quantifier const&, std::uint32_t rest, CaptureRegisters const& captures);
    void emit_unbounded_tail(parser::Atom const&, bool greedy, bool needs_progress, CaptureRegisters const& captures);
    std::uint32_t emit_tail_split(bool greedy);

    bool can_match_empty(parser::Atom const&);
    bool can_match_empty(parser::Disjunction const&);
    CaptureRegisters capture_registers(parser::Atom const&);
    void collect_capture_registers(parser::Atom const&, CaptureRegisters&);

    // Character classes and single-character matchers.
    void compile_class(parser::CharacterClass const&);
    void compile_plain_class(parser::ClassRanges const&, bool negated);
    std::optional<ak::Vector<bytecode::CharRange>> plain_class_ranges(parser::ClassRanges const&, bool negated) const;
    bool add_item_ranges(parser::ClassItem const&, bool negated, ak::Vector<bytecode::CharRange>&) const;
    void emit_class_items(parser::ClassRanges const&);
    void emit_class_item(parser::ClassItem const&);
    template<typename T>
    void emit_single_member(T const&);
    void compile_set_class(parser::SetExpression const&, bool negated);
    bool add_range_form(parser::CharacterClass const&, ak::Vector<bytecode::CharRange>&);
    bool add_range_form(parser::SetExpression const&, ak::Vector<bytecode::CharRange>&);
    bool add_plain_ranges(parser::ClassRanges const&, ak::Vector<bytecode::CharRange>&) const;
    void compile_general_form(parser::SetExpression const&);
    Lengths const& lengths(parser::SetExpression const&);
    Lengths operand_lengths(parser::ClassSetOperand const&);
    void compile_members(parser::SetExpression const&, std::uint32_t length);
    void compile_look_back(parser::ClassSetOperand const&, std::uint32_t length, bool positive);
    void compile_operand_members(parser::ClassSetOperand const&, std::uint32_t length);
    void compile_property_strings(parser::PropertyReference const&, std::uint32_t length);
    bool is_string_property(parser::PropertyReference const&) const;

    std::optional<bytecode::CharMatcher> char_matcher(parser::Atom const&);
    std::optional<bytecode::CharMatcher> plain_class_matcher(parser::ClassRanges const&, bool negated) const;
    std::optional<bytecode::CharMatcher> set_class_matcher(parser::CharacterClass const&);
    std::optional<bytecode::CharMatcher> operand_matcher(parser::ClassSetOperand const&);
    std::optional<bytecode::CharMatcher> union_matcher(parser::SetExpression const&);

    parser::ParsedPattern const& m_pattern;
    bytecode::Program m_program;
    std::uint32_t m_next_register{0};
    bool m_unicode{false};
    bool m_unicode_sets{false};
    bool m_ignore_case{false};
    bool m_multiline{false};
    bool m_dot_all{false};
    bool m_backward{false};
    std::optional<parser::ParseErrorKind> m_error;
    std::unordered_map<parser::SetExpression const*, Lengths> m_lengths;
    StackGuard m_stack_guard;
};

}
