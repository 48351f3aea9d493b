/*
 * Chooses and emits the code for a quantified atom. compile_quantified finds out whether the atom
 * has a single-character matcher, whether it can match empty and which capture registers it holds,
 * then picks a loop form from that and the bounds. The loop emitters repeat the atom through
 * emit_pass, and where progress matters they put a Save before the pass and a ProgressCheck after
 * it. The recursive tree walks check the stack as they go, so their answers count only while
 * failed() is false.
 */
#include <VavIvizu/compiler/compiler.h>
#include <VavIvizu/parser/code_points.h>

// Loop forms: a single-character atom becomes one loop instruction; any
// other atom is unrolled up to LIMIT copies, beyond which a counter register
// drives one copy. Each pass of a repeated atom restarts its captures unset,
// and a pass of an atom that can match empty must consume something.

namespace regex::compiler {

using namespace bytecode;

void Compiler::compile_quantified(parser::Atom const& atom, parser::Quantifier const& quantifier)
{
    // Outside unicode mode the pattern is read as UTF-16 code units, so a
    // quantifier after a supplementary character repeats its low surrogate
    // only; the high one stays even under {0}.
    if (auto const* character = std::get_if<parser::Char>(&atom.value); character && character->code_point > 0xFFFF && !m_unicode) {
        // With {2} this gives high, low, low going forward and low, low, high going backward. The
        // nested call cannot come back here, since a low surrogate is below 0x10000.
        auto const high = parser::high_surrogate_of(character->code_point);
        parser::Atom const low{parser::Char{parser::low_surrogate_of(character->code_point)}};
        if (!m_backward)
            emit(Char{high});
        compile_quantified(low, quantifier);
        if (m_backward)
            emit(Char{high});
        return;
    }
    // An unbounded max is an empty optional and never equals 0, so a* passes this test.
    if (quantifier.max == 0u)
        return;
    if (auto matcher = char_matcher(atom)) {
        // A fixed count leaves nothing to backtrack over, so a{3} is simply three copies and
        // greediness plays no part. An unbounded max never equals min, so a{3,} becomes a loop
        // instruction.
        if (quantifier.max == quantifier.min && quantifier.min <= LIMIT) {
            for (std::uint32_t i = 0; i < quantifier.min && !failed(); ++i)
                compile_atom(atom);
        } else if (quantifier.greedy) {
            emit(GreedyLoop{std::move(*matcher), quantifier.min, quantifier.max});
        } else {
            emit(LazyLoop{std::move(*matcher), quantifier.min, quantifier.max});
        }
        return;
    }

    bool const needs_progress = can_match_empty(atom);
    auto const captures = capture_registers(atom);
    // Running short of stack in either walk leaves a cautious true or a partial register run,
    // which must not be used.
    if (failed())
        return;
    // Without a max only the mandatory copies are unrolled, so min alone is held against LIMIT.
    auto const bound = quantifier.max.value_or(quantifier.min);
    if (bound > LIMIT) {
        emit_counted_loop(atom, quantifier, needs_progress, captures);
        return;
    }
    for (std::uint32_t i = 0; i < quantifier.min && !failed(); ++i) {
        // The first copy has no earlier pass of this loop whose captures it would have to drop.
        if (i > 0)
            emit_pass(atom, captures);
        else
            compile_atom(atom);
    }
    if (!quantifier.max) {
        emit_unbounded_tail(atom, quantifier.greedy, needs_progress, captures);
        return;
    }
    auto const rest = *quantifier.max - quantifier.min;
    if (rest == 0)
        return;
    if (needs_progress) {
        emit_optional_copies(atom, quantifier, rest, captures);
        return;
    }
    // The mandatory copies are already emitted, so the counter covers only the optional rest:
    // (?:ab){2,5} has two copies behind it and loops with a minimum of 0 and a maximum of 3.
    auto const counter = allocate_register();
    emit(RepeatStart{counter});
    // here() is still the index of the RepeatCheck itself, so the body at +2 lies just past the
    // exit Jump. Anything inserted between them would break that target.
    auto const check = emit(RepeatCheck{counter, 0, rest, here() + 2, quantifier.greedy});
    auto const exit = emit(Jump{});
    emit_pass(atom, captures);
    emit(Jump{check});
    patch(exit, here());
}

void Compiler::emit_pass(parser::Atom const& atom, CaptureRegisters const& captures)
{
    // Without this, (?:(a)|b)* on "ab" would still report the a from the first pass after the
    // second one matched b.
    for (std::uint32_t i = 0; i < captures.count && !failed(); ++i)
        emit(ClearRegister{captures.first + i});
    compile_atom(atom);
}

// The mandatory passes may consume nothing; the progress check knows them by
// the counter.
void Compiler::emit_counted_loop(parser::Atom const& atom, parser::Quantifier const& quantifier, bool needs_progress,
    CaptureRegisters const& captures)
{
    auto const counter = allocate_register();
    std::optional<std::uint32_t> progress;
    if (needs_progress)
        progress = allocate_register();
    emit(RepeatStart{counter});
    // The body again starts two instructions on, behind the exit Jump. The whole quantifier goes
    // into the check, as no copies were unrolled before it; an empty max leaves the loop
    // unbounded.
    auto const check = emit(RepeatCheck{counter, quantifier.min, quantifier.max, here() + 2, quantifier.greedy});
    auto const exit = emit(Jump{});
    // Sits inside the loop, so that each pass records its own starting position.
    if (progress)
        emit(Save{*progress});
    emit_pass(atom, captures);
    if (progress)
        emit(ProgressCheck{*progress, captures.list(), counter, quantifier.min});
    emit(Jump{check});
    patch(exit, here());
}

std::uint32_t Compiler::emit_tail_split(bool greedy)
{
    // The first target is preferred: greedy enters the body first, lazy leaves first. The slot
    // holding open_index is the way out, which the caller must patch.
    return greedy ? emit(Split{here() + 1, open_index}) : emit(Split{open_index, here() + 1});
}

// Each optional copy can be skipped on its own, and each checks its own
// progress.
void Compiler::emit_optional_copies(parser::Atom const& atom, parser::Quantifier const& quantifier, std::uint32_t rest,
    CaptureRegisters const& captures)
{
    for (std::uint32_t i = 0; i < rest && !failed(); ++i) {
        // Every copy gets a register of its own. {1,3} leaves a rest of 2, so two guarded copies
        // follow the mandatory one.
        auto const progress = allocate_register();
        auto const split = emit_tail_split(quantifier.greedy);
        emit(Save{progress});
        emit_pass(atom, captures);
        emit(ProgressCheck{progress, captures.list()});
        patch(split, here());
    }
}

void Compiler::emit_unbounded_tail(parser::Atom const& atom, bool greedy, bool needs_progress, CaptureRegisters const& captures)
{
    auto const split = emit_tail_split(greedy);
    if (needs_progress) {
        auto const progress = allocate_register();
        emit(Save{progress});
        emit_pass(atom, captures);
        // Needs no counter, unlike the counted loop: mandatory passes were emitted as separate
        // copies before the tail.
        emit(ProgressCheck{progress, captures.list()});
    } else {
        emit_pass(atom, captures);
    }
    // Returns to the Split, so going on or leaving is decided anew after each pass.
    emit(Jump{split});
    patch(split, here());
}

bool Compiler::can_match_empty(parser::Atom const& atom)
{
    // The value hardly matters here, as the error is set and compile_quantified stops on it.
    if (!stack_allows())
        return true;
    switch (atom.kind()) {
    case parser::Atom::Kind::Char:
    case parser::Atom::Kind::AnyChar:
    case parser::Atom::Kind::BuiltinClass:
    case parser::Atom::Kind::UnicodeProperty:
        return false;
    case parser::Atom::Kind::Class: {
        // A unicode_sets class may hold the empty string (\q{}).
        auto const& character_class = std::get<parser::CharacterClass>(atom.value);
        auto const* expression = std::get_if<parser::SetExpression>(&character_class.contents);
        if (!expression || character_class.negated)
            return false;
        auto const& class_lengths = lengths(*expression);
        // Looking at the front alone relies on lengths() listing the shortest length first.
        return !class_lengths.empty() && class_lengths.front() == 0;
    }
    case parser::Atom::Kind::Lookaround:
    case parser::Atom::Kind::Backreference:
    case parser::Atom::Kind::Assertion:
        // Lookarounds and assertions consume nothing, and a backreference can refer to a group
        // that captured nothing.
        return true;
    case parser::Atom::Kind::Group:
        return can_match_empty(std::get<parser::Group>(atom.value).disjunction);
    case parser::Atom::Kind::NonCapturingGroup:
        return can_match_empty(std::get<parser::NonCapturingGroup>(atom.value).disjunction);
    case parser::Atom::Kind::ModifierGroup:
        return can_match_empty(std::get<parser::ModifierGroup>(atom.value).disjunction);
    }
    return true;
}

bool Compiler::can_match_empty(parser::Disjunction const& disjunction)
{
    for (auto const& alternative : disjunction.alternatives) {
        // An alternative without terms leaves this true, so (?:a|) can match empty.
        bool all_terms = true;
        for (auto const& term : alternative.terms) {
            if ((term.quantifier && term.quantifier->min == 0) || can_match_empty(term.atom))
                continue;
            all_terms = false;
            break;
        }
        if (all_terms)
            return true;
    }
    return false;
}

ak::Vector<std::uint32_t> CaptureRegisters::list() const
{
    ak::Vector<std::uint32_t> registers(count);
    for (std::uint32_t i = 0; i < count; ++i)
        registers[i] = first + i;
    return registers;
}

// Groups are numbered in the order they open, so the pre-order walk meets
// the atom's groups as one run of consecutive numbers: their registers are
// one run too.
CaptureRegisters Compiler::capture_registers(parser::Atom const& atom)
{
    CaptureRegisters registers;
    // Only a lookaround that is itself the repeated atom gets no registers; one nested deeper is
    // walked with the rest.
    if (atom.kind() != parser::Atom::Kind::Lookaround)
        collect_capture_registers(atom, registers);
    return registers;
}

void Compiler::collect_capture_registers(parser::Atom const& atom, CaptureRegisters& registers)
{
    if (!stack_allows())
        return;
    parser::Disjunction const* inner = nullptr;
    if (auto const* group = std::get_if<parser::Group>(&atom.value)) {
        // A count of 0 marks the first group met, which has the lowest number. If ((a)(b)) opens
        // as group 3, first is 6 and count ends at 6, covering registers 6 to 11.
        if (registers.count == 0)
            registers.first = 2 * group->index;
        registers.count += 2;
        inner = &group->disjunction;
    } else if (auto const* group = std::get_if<parser::NonCapturingGroup>(&atom.value)) {
        inner = &group->disjunction;
    } else if (auto const* lookaround = std::get_if<parser::Lookaround>(&atom.value)) {
        inner = &lookaround->disjunction;
    } else if (auto const* group = std::get_if<parser::ModifierGroup>(&atom.value)) {
        inner = &group->disjunction;
    }
    if (!inner)
        return;
    for (auto const& alternative : inner->alternatives) {
        for (auto const& term : alternative.terms)
            collect_capture_registers(term.atom, registers);
    }
}

}
