/*
 * Turns a parsed pattern into bytecode by walking its tree once and appending to m_program.
 * compile() brackets the match with Save 0 and Save 1 and hands the root to compile_disjunction,
 * which goes down through alternatives, terms and atoms; groups, lookarounds and modifier groups
 * lead back into it. The flag members and m_backward describe the current point of the tree, so
 * whatever changes them for a body must put them back afterwards. Errors are not passed up the
 * calls: the first is kept in m_error, which turns emit and patch into no-ops until compile()
 * reports it.
 */
#include <LibUnicode/SecondHalf/unicode.h>
#include <VavIvizu/compiler/compiler.h>
#include <VavIvizu/compiler/emit_alternatives.h>
#include <VavIvizu/compiler/property_strings.h>
#include <VavIvizu/parser/code_points.h>
#include <algorithm>

namespace regex::compiler {

using namespace bytecode;
using parser::ParseErrorKind;

parser::ParseResult<Program> compile(parser::ParsedPattern const& pattern)
{
    return Compiler(pattern).compile();
}

// Keeps a reference to the pattern, which must outlive the compiler. Group 0 and each capturing
// group own two registers, so loop registers start behind them: with 2 groups the captures take 0
// to 5 and the first loop register is 6.
Compiler::Compiler(parser::ParsedPattern const& pattern)
    : m_pattern(pattern)
    , m_next_register(2 * (pattern.capture_count + 1))
    , m_unicode(pattern.flags.unicode_mode())
    , m_unicode_sets(pattern.flags.unicode_sets)
    , m_ignore_case(pattern.flags.ignore_case)
    , m_multiline(pattern.flags.multiline)
    , m_dot_all(pattern.flags.dot_all)
{
    // Most patterns compile to a few dozen instructions.
    m_program.instructions.reserve(64);
    m_program.group_names = pattern.group_names;
    m_program.capture_count = pattern.capture_count;
    // The program records the flags the pattern starts with. Modifier groups later change only the
    // compiler's own copies.
    m_program.unicode = m_unicode;
    m_program.unicode_sets = m_unicode_sets;
    m_program.ignore_case = m_ignore_case;
    m_program.multiline = m_multiline;
    m_program.dot_all = m_dot_all;
}

parser::ParseResult<Program> Compiler::compile()
{
    emit(Save{0});
    compile_disjunction(m_pattern.root);
    emit(Save{1});
    emit(Match{});
    // Must come before the program is handed out: after a failure it is cut short and may still
    // hold jumps with open targets.
    if (m_error)
        return parser::ParseError{.kind = *m_error};
    // Loops allocate registers while they are compiled, so the total is known only here.
    m_program.register_count = m_next_register;
    // Moves the member out, so a Compiler is good for one compile() call.
    return std::move(m_program);
}

void Compiler::fail(ParseErrorKind kind)
{
    // The first error wins, since later ones may only follow from it.
    if (!m_error)
        m_error = kind;
}

bool Compiler::stack_allows()
{
    if (m_stack_guard.is_nearly_exhausted())
        fail(ParseErrorKind::NestedTooDeeply);
    // Also false for an earlier error of another kind, so a recursive caller needs just this one
    // test before it descends.
    return !failed();
}

std::uint32_t Compiler::emit(Instruction instruction)
{
    // The index returned on failure refers to no instruction. Callers may still pass it to patch
    // or set_look_end, because both ignore it once failed() holds.
    if (failed())
        return here();
    if (m_program.instructions.size() >= max_program_size) {
        fail(ParseErrorKind::PatternTooLarge);
        return here();
    }
    return m_program.push(std::move(instruction));
}

void Compiler::patch(std::uint32_t index, std::uint32_t target)
{
    if (!failed())
        m_program.patch(index, target);
}

void Compiler::set_look_end(std::uint32_t index, std::uint32_t end)
{
    // The index must come from emitting a LookStart, as std::get throws for any other instruction.
    // After a failure it could lie one past the end, hence the test.
    if (!failed())
        std::get<LookStart>(m_program.instructions[index].value).end = end;
}

std::uint32_t Compiler::allocate_register()
{
    return m_next_register++;
}

void Compiler::compile_disjunction(parser::Disjunction const& disjunction)
{
    if (failed() || !stack_allows())
        return;
    auto const& alternatives = disjunction.alternatives;
    if (alternatives.size() == 2 && compile_as_optional(disjunction))
        return;
    emit_alternatives(alternatives.size(), [&](std::size_t i) { compile_alternative(alternatives[i]); });
}

void Compiler::compile_alternative(parser::Alternative const& alternative)
{
    // A lookbehind body is matched from right to left, so its terms are emitted last to first:
    // (?<=ab) gives b, then a.
    if (m_backward) {
        for (auto term = alternative.terms.rbegin(); term != alternative.terms.rend() && !failed(); ++term)
            compile_term(*term);
        return;
    }
    for (auto const& term : alternative.terms) {
        if (failed())
            return;
        compile_term(term);
    }
}

// a|a? and a?|a are one optional character: one loop instruction instead of
// two branches that try the same thing.
bool Compiler::compile_as_optional(parser::Disjunction const& disjunction)
{
    auto const& first = disjunction.alternatives[0].terms;
    auto const& second = disjunction.alternatives[1].terms;
    if (first.size() != 1 || second.size() != 1)
        return false;
    constexpr parser::Quantifier optional{.min = 0, .max = 1, .greedy = true};
    auto const plain_and_optional = [&](parser::Term const& a, parser::Term const& b) { return !a.quantifier && b.quantifier == optional; };
    if (!plain_and_optional(first[0], second[0]) && !plain_and_optional(second[0], first[0]))
        return false;
    auto const first_matcher = char_matcher(first[0].atom);
    if (!first_matcher)
        return false;
    auto const second_matcher = char_matcher(second[0].atom);
    // Both sides must accept the same characters, so a|b? is turned down here and compiled as an
    // ordinary alternation.
    if (!second_matcher || !(*first_matcher == *second_matcher))
        return false;
    compile_quantified(first[0].atom, optional);
    return true;
}

void Compiler::compile_term(parser::Term const& term)
{
    if (term.quantifier)
        compile_quantified(term.atom, *term.quantifier);
    else
        compile_atom(term.atom);
}

void Compiler::compile_atom(parser::Atom const& atom)
{
    std::visit(
        [&]<typename T>(T const& node) {
            if constexpr (std::is_same_v<T, parser::Char>) {
                compile_literal(node.code_point);
            } else if constexpr (std::is_same_v<T, parser::AnyChar>) {
                // The flag is fixed in the instruction as it is emitted, so a dot inside (?s:.)
                // differs from one outside the group.
                emit(AnyChar{m_dot_all});
            } else if constexpr (std::is_same_v<T, parser::CharacterClass>) {
                compile_class(node);
            } else if constexpr (std::is_same_v<T, parser::BuiltinClass>) {
                emit(BuiltinClass{node});
            } else if constexpr (std::is_same_v<T, parser::PropertyReference>) {
                compile_property(node);
            } else if constexpr (std::is_same_v<T, parser::Group>) {
                // Backward the matcher swaps the pair, so the order stays.
                emit(Save{2 * node.index});
                compile_disjunction(node.disjunction);
                emit(Save{2 * node.index + 1});
            } else if constexpr (std::is_same_v<T, parser::NonCapturingGroup>) {
                compile_disjunction(node.disjunction);
            } else if constexpr (std::is_same_v<T, parser::Lookaround>) {
                compile_lookaround(node);
            } else if constexpr (std::is_same_v<T, parser::Backreference>) {
                if (auto const* number = std::get_if<std::uint32_t>(&node.target))
                    emit(Backref{*number});
                else
                    emit(BackrefNamed{std::get<ak::String>(node.target)});
            } else if constexpr (std::is_same_v<T, parser::Assertion>) {
                switch (node.kind) {
                case parser::AssertionKind::Start:
                    emit(AssertStart{m_multiline});
                    break;
                case parser::AssertionKind::End:
                    emit(AssertEnd{m_multiline});
                    break;
                case parser::AssertionKind::WordBoundary:
                    emit(AssertWordBoundary{});
                    break;
                case parser::AssertionKind::NonWordBoundary:
                    emit(AssertNonWordBoundary{});
                    break;
                }
            } else {
                // Makes the build fail when the tree gains an atom type that has no branch here.
                static_assert(std::is_same_v<T, parser::ModifierGroup>);
                compile_modifier_group(node);
            }
        },
        atom.value);
}

// Outside unicode mode the subject is read in UTF-16 code units, so a
// supplementary character is its surrogate pair, read in the current
// direction.
void Compiler::compile_literal(std::uint32_t code_point)
{
    if (code_point < 0x10000 || m_unicode) {
        emit_character(code_point);
        return;
    }
    // For example, U+1F600 becomes D83D then DE00 going forward, and DE00 then D83D going
    // backward. The halves are emitted directly as Char, since surrogates have no case forms.
    auto const high = parser::high_surrogate_of(code_point);
    auto const low = parser::low_surrogate_of(code_point);
    emit(Char{m_backward ? low : high});
    emit(Char{m_backward ? high : low});
}

// Only a character with case forms needs canonicalising at run time: one
// whose full lowercase and uppercase mappings begin differently (U+00DF is
// one: its uppercase begins with S).
void Compiler::emit_character(std::uint32_t code_point)
{
    bool has_case = false;
    if (m_ignore_case && parser::is_scalar_value(code_point)) {
        // Setting bit 0x20 folds ASCII capitals onto small letters: K (0x4B) becomes k (0x6B) and
        // counts as a letter, while [ (0x5B) becomes 0x7B, just past z, and does not.
        if (code_point < 0x80)
            has_case = (code_point | 0x20) >= 'a' && (code_point | 0x20) <= 'z';
        else
            has_case = unicode::first_of_full_lowercase(code_point) != unicode::first_of_full_uppercase(code_point);
    }
    if (has_case)
        emit(CharNoCase{code_point, code_point});
    else
        emit(Char{code_point});
}

void Compiler::emit_code_points(std::uint32_t const* code_points, std::uint32_t count)
{
    // Callers pass the code points in reading order in both directions; going backward, three of
    // them are emitted as 2, 1, 0. Unlike compile_literal this does not split supplementary
    // characters into surrogates.
    for (std::uint32_t i = 0; i < count && !failed(); ++i)
        emit_character(code_points[m_backward ? count - 1 - i : i]);
}

void Compiler::compile_property(parser::PropertyReference const& property)
{
    // Strings can match only in a unicode_sets pattern and without negation; otherwise the
    // property is emitted as a plain UnicodeProperty.
    if (m_unicode_sets && !property.negated && is_string_property(property)) {
        compile_string_property(property);
        return;
    }
    emit(UnicodeProperty{UnicodePropertyData{.negated = property.negated, .name = property.name, .value = property.value}});
}

bool Compiler::is_string_property(parser::PropertyReference const& property) const
{
    return unicode::is_string_property(property.name);
}

void Compiler::compile_string_property(parser::PropertyReference const& property)
{
    auto const words = unicode::property_strings(property.name);
    auto entries = split_property_strings(words);
    // Longer strings come first, and the stable sort keeps the service's order among equals:
    // lengths 2, 4, 2 become 4, 2, 2 with the two short ones in their old order.
    std::stable_sort(entries.begin(), entries.end(), [](PropertyString const& a, PropertyString const& b) { return a.length > b.length; });
    ak::Vector<std::uint32_t> strings;
    for (auto const& entry : entries) {
        // The emitted list repeats length and code points for each string, without the leading
        // count that the service's list has.
        strings.push_back(entry.length);
        auto const first = words.begin() + static_cast<std::ptrdiff_t>(entry.offset);
        // The strings are stored in the order they will be read, so going backward 5, 6, 7 is
        // copied as 7, 6, 5.
        if (m_backward)
            strings.insert(strings.end(), std::make_reverse_iterator(first + entry.length), std::make_reverse_iterator(first));
        else
            strings.insert(strings.end(), first, first + entry.length);
    }
    emit(StringPropertyMatch{std::move(strings), UnicodePropertyData{.negated = false, .name = property.name, .value = property.value}});
}

void Compiler::compile_lookaround(parser::Lookaround const& lookaround)
{
    bool const forward = !parser::is_lookbehind(lookaround.kind);
    bool const positive = lookaround.kind == parser::LookaroundKind::Lookahead || lookaround.kind == parser::LookaroundKind::Lookbehind;
    auto const start = emit(LookStart{positive, forward, open_index});
    // Lookarounds of both directions can nest, so the outer direction is saved rather than
    // assumed: in (?<=a(?=b)c) the b is compiled forward, and a must then be compiled backward
    // again.
    bool const outer_backward = m_backward;
    m_backward = !forward;
    compile_disjunction(lookaround.disjunction);
    m_backward = outer_backward;
    emit(LookEnd{});
    // The end is the instruction after LookEnd, so this has to follow that emit.
    set_look_end(start, here());
}

void Compiler::compile_modifier_group(parser::ModifierGroup const& group)
{
    auto const& set = group.modifiers;
    // An empty result means the group does not mention the flag, and the value_or calls below then
    // keep the outer setting.
    auto const change = [](bool add, bool remove) -> std::optional<bool> {
        if (add)
            return true;
        if (remove)
            return false;
        return std::nullopt;
    };
    PushModifiers const push{change(set.add_ignore_case, set.remove_ignore_case), change(set.add_multiline, set.remove_multiline),
        change(set.add_dot_all, set.remove_dot_all)};
    emit(push);
    // The compiler's copies must cover the same stretch as the PushModifiers and PopModifiers
    // pair, because many choices are made while emitting: in (?i:a)b the a becomes CharNoCase and
    // the b, after the restore, a plain Char.
    bool const outer[] = {m_ignore_case, m_multiline, m_dot_all};
    m_ignore_case = push.ignore_case.value_or(m_ignore_case);
    m_multiline = push.multiline.value_or(m_multiline);
    m_dot_all = push.dot_all.value_or(m_dot_all);
    compile_disjunction(group.disjunction);
    m_ignore_case = outer[0];
    m_multiline = outer[1];
    m_dot_all = outer[2];
    emit(PopModifiers{});
}

}
