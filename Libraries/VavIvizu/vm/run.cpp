/*
 * Executes a compiled program on the text until it matches, runs out of alternatives or is
 * stopped. run chooses a loop, run_loop counts steps and passes each instruction to execute, and
 * the Outcome says whether to go on at state.pc, to backtrack or to leave with a status.
 * Instructions that have alternatives push entries, and a failure returns to the latest of them.
 * run_lookaround re-enters run on the same state with a raised backtrack floor, so the nested run
 * shares registers and step count but cannot use up the outer choices.
 */
#include <LibUnicode/SecondHalf/unicode.h>
#include <VavIvizu/vm/machine.h>
#include <algorithm>
#include <string_view>

// The dispatch loop and the instructions. The specialised loop serves
// programs outside unicode mode running forward: it may skip a Split whose
// preferred branch is bound to fail at once, and runs consecutive Save and
// ClearRegister instructions for one step.

namespace regex::vm {

using namespace bytecode;

namespace {

    // Continue requires that the instruction has already set pc. Fail leaves the repair of
    // position and pc to backtracking, and Return ends the current run, which may be a nested one.
    enum class Flow : std::uint8_t {
        Continue,
        Fail,
        Return,
    };

    struct Outcome {
        Flow flow{Flow::Continue};
        // Read only when flow is Return.
        VmStatus status{VmStatus::Matched};
    };

    constexpr Outcome proceed{Flow::Continue};
    constexpr Outcome failure{Flow::Fail};

    // The common tests without case folding, decided here.
    inline std::optional<bool> quick_test(Char const& test, std::uint32_t c, bool ignore_case)
    {
        // An empty result means undecided, not false: the caller then takes the full test, which
        // knows about case.
        if (ignore_case)
            return std::nullopt;
        return c == test.value;
    }
    inline std::optional<bool> quick_test(CharClass const& test, std::uint32_t c, bool ignore_case)
    {
        if (ignore_case)
            return std::nullopt;
        // The comparison with negated flips the answer for a negated class: a contained character
        // gives true != true, so false.
        return char_ranges_contain(test.ranges, c) != test.negated;
    }
    // Chosen for the tests without an overload of their own, which always take the full test.
    template<typename Test>
    std::optional<bool> quick_test(Test const&, std::uint32_t, bool)
    {
        return std::nullopt;
    }
    // Looks inside the variant, so that a loop over a literal or a class gets the same shortcut as
    // the plain instruction.
    inline std::optional<bool> quick_test(CharMatcher const& matcher, std::uint32_t c, bool ignore_case)
    {
        if (auto const* test = std::get_if<Char>(&matcher.value))
            return quick_test(*test, c, ignore_case);
        if (auto const* test = std::get_if<CharClass>(&matcher.value))
            return quick_test(*test, c, ignore_case);
        return std::nullopt;
    }

    template<typename Unit, typename Test>
    bool test_character(VmState<Unit> const& state, Test const& test, std::uint32_t c)
    {
        // The condition asks whether there is an answer, not whether it is true; a quick false is
        // returned as it is.
        if (auto const quick = quick_test(test, c, state.modifiers.ignore_case))
            return *quick;
        return passes(test, c, run_flags(state));
    }

    // Reads one character in the run's direction and steps over it by its width, so a pair counts
    // once. On a failure neither position nor pc has changed.
    template<typename Unit, typename Test>
    Outcome consume(VmState<Unit>& state, Test const& test)
    {
        auto const character = read_character(state, state.position, state.backward);
        if (!character || !test_character(state, test, character.code_point))
            return failure;
        state.position = moved(state, state.position, character.width);
        ++state.pc;
        return proceed;
    }

    template<typename Unit>
    void save(VmState<Unit>& state, std::uint32_t slot)
    {
        // Backward, a group's end is met first: the pair swaps so that
        // start <= end still.
        if (state.backward && slot < 2 * state.program->capture_count + 2)
            slot ^= 1;
        // A slot beyond the registers is ignored here, whereas write_register would panic on it.
        if (slot < state.scratch->registers.size())
            write_register(state, slot, static_cast<std::int32_t>(state.position));
    }

    template<typename Unit>
    void clear(VmState<Unit>& state, std::uint32_t slot)
    {
        // A value of -1 marks a register as unset; backreferences take a negative bound as a group
        // that did not take part.
        if (slot < state.scratch->registers.size())
            write_register(state, slot, -1);
    }

    // These two instructions consume no text and cannot fail, which is why the look-ahead may step
    // over them and the specialised loop may run them in a row.
    bool is_register_write(Instruction const& instruction)
    {
        return instruction.kind() == Instruction::Kind::Save || instruction.kind() == Instruction::Kind::ClearRegister;
    }

    // Leaves pc alone, so that the caller can advance it for a single write or for a whole row.
    template<typename Unit>
    void run_register_write(VmState<Unit>& state, Instruction const& instruction)
    {
        if (auto const* slot = std::get_if<Save>(&instruction.value))
            save(state, slot->reg);
        else
            clear(state, std::get<ClearRegister>(instruction.value).reg);
    }

    // Whether the preferred branch of a Split fails on its first characters
    // (at most four tests, case-sensitive, forward, one unit a character).
    template<typename Unit>
    bool preferred_branch_fails(VmState<Unit> const& state, std::uint32_t prefer)
    {
        // Walks the code from the preferred target without touching the state. True is a proof of
        // failure, false only means undecided. For Save, Char a, Char b on the text "ac", the Save
        // is skipped, a passes and b against c gives true.
        auto const& code = state.program->instructions;
        auto position = state.position;
        int tests = 0;
        for (auto i = prefer; i < code.size() && tests < 4; ++i) {
            auto const& instruction = code[i];
            // Not counted as a test, since it does not look at the text.
            if (is_register_write(instruction))
                continue;
            if (auto const* character = std::get_if<Char>(&instruction.value)) {
                // The end of the text fails a character test just as a wrong unit does.
                if (position >= state.length || state.input[position] != character->value)
                    return true;
            } else if (auto const* class_test = std::get_if<CharClass>(&instruction.value)) {
                if (position >= state.length || char_ranges_contain(class_test->ranges, state.input[position]) == class_test->negated)
                    return true;
            } else {
                // What follows a jump, split or assertion is not a straight line of characters, so
                // the look-ahead stops undecided.
                return false;
            }
            ++position;
            ++tests;
        }
        return false;
    }

    // One character of the subject and one of a captured text, as code points
    // on 16-bit input in unicode mode, else as units.
    template<typename Unit>
    ReadCharacter unit_or_pair_at(VmState<Unit> const& state, std::uint64_t position, std::uint64_t limit)
    {
        // The caller guarantees that position is below limit.
        std::uint32_t const unit = state.input[position];
        if constexpr (sizeof(Unit) == 2) {
            // The limit keeps a pair from being joined across the end of a capture: if the capture
            // ends after the high surrogate, that unit stands alone.
            if (state.program->unicode && parser::is_high_surrogate(unit) && position + 1 < limit) {
                std::uint32_t const low = state.input[position + 1];
                if (parser::is_low_surrogate(low))
                    return {parser::join_surrogates(unit, low), 2};
            }
        }
        return {unit, 1};
    }

    template<typename Unit>
    Outcome backreference(VmState<Unit>& state, std::uint32_t group)
    {
        auto const& registers = state.scratch->registers;
        auto const start_slot = std::uint64_t{2} * group;
        // A group that has not taken part matches the empty string, so the instruction succeeds
        // without moving. Group 2 uses slots 4 and 5, and both must be set.
        if (start_slot + 1 >= registers.size() || registers[start_slot] < 0 || registers[start_slot + 1] < 0) {
            ++state.pc;
            return proceed;
        }
        auto const start = static_cast<std::uint64_t>(registers[start_slot]);
        // An end before the start is treated as an empty capture, which keeps the loops below from
        // starting.
        auto const end = std::max<std::uint64_t>(start, static_cast<std::uint64_t>(registers[start_slot + 1]));
        if (end > state.length)
            return failure;
        auto compare_from = state.position;
        // Backward, the text to compare ends at the current position, so its start has to be found
        // first. A capture of 2 one-unit characters with the position at 6 gives compare_from 4,
        // and units 4 and 5 are then compared in forward order.
        if (state.backward) {
            // Step back over as many characters as the capture holds.
            for (auto p = start; p < end;) {
                auto const character = read_character(state, compare_from, true);
                // Too few characters lie before the position to hold the captured text.
                if (!character)
                    return failure;
                // The two sides advance by their own widths, because a character folded to another
                // may take a different number of units.
                compare_from -= character.width;
                p += unit_or_pair_at(state, p, end).width;
            }
        }
        auto const flags = run_flags(state);
        auto q = compare_from;
        for (auto p = start; p < end;) {
            // Checked before each read, since unit_or_pair_at does not test its position against
            // the end.
            if (q >= state.length)
                return failure;
            auto const captured = unit_or_pair_at(state, p, end);
            auto const subject = unit_or_pair_at(state, q, state.length);
            // Goes through the character test rather than comparing units, so that ignore_case in
            // force here applies to the captured text as well.
            if (!passes(Char{captured.code_point}, subject.code_point, flags))
                return failure;
            p += captured.width;
            q += subject.width;
        }
        if (state.backward) {
            // Read forward, the compared text must not reach beyond the position it was meant to
            // end at.
            if (q > state.position)
                return failure;
            // A backward run continues to the left of the compared text, a forward one to the
            // right of it.
            state.position = compare_from;
        } else {
            state.position = q;
        }
        ++state.pc;
        return proceed;
    }

    template<typename Unit>
    Outcome named_backreference(VmState<Unit>& state, std::string_view name)
    {
        auto const& registers = state.scratch->registers;
        // Several groups may carry one name. The first in the list with both bounds set is
        // compared; if none is set, the reference matches empty.
        for (auto const& [group_name, group] : state.program->group_names) {
            if (group_name != name)
                continue;
            auto const slot = std::uint64_t{2} * group;
            if (slot + 1 < registers.size() && registers[slot] >= 0 && registers[slot + 1] >= 0)
                return backreference(state, group);
        }
        ++state.pc;
        return proceed;
    }

    template<typename Unit>
    Outcome repeat_check(VmState<Unit>& state, RepeatCheck const& check)
    {
        // The loop cannot be bounded without its counter, so a bad index stops the program here,
        // unlike the tolerant register writes of save and clear.
        if (check.counter_reg >= state.scratch->registers.size())
            ak::panic("repeat counter register out of range");
        std::int64_t const count = state.scratch->registers[check.counter_reg];
        // The sum is formed in 64 bits and capped, so a counter at INT32_MAX stays there and does
        // not overflow.
        auto const next = static_cast<std::int32_t>(std::min<std::int64_t>(count + 1, INT32_MAX));
        // Below min the body is entered with no alternative recorded. For a loop of 2 to 3 passes,
        // counts 0 and 1 enter the body, count 2 has a choice and count 3 leaves.
        if (count < std::int64_t{check.min}) {
            write_register(state, check.counter_reg, next);
            state.pc = check.body;
        } else if (check.max && count >= std::int64_t{*check.max}) {
            ++state.pc;
        } else if (check.greedy) {
            // The choice goes first, so that the counter write after it is logged and undone when
            // the loop is left by backtracking.
            push_choice(state, state.pc + 1);
            write_register(state, check.counter_reg, next);
            state.pc = check.body;
        } else {
            // The lazy form leaves the loop first. The raised counter travels in the entry,
            // because the register must keep its value on the path that does not take another
            // pass.
            push_choice(state, check.body, check.counter_reg, next);
            ++state.pc;
        }
        return proceed;
    }

    // Stops a loop whose pass consumed nothing: the register holds the position noted at the
    // previous check, and finding the same position again fails this path. Without it a body that
    // can match empty would repeat at one place until the steps ran out.
    template<typename Unit>
    Outcome progress_check(VmState<Unit>& state, ProgressCheck const& check)
    {
        auto const& registers = state.scratch->registers;
        if (check.reg >= registers.size() || (check.counter_reg && *check.counter_reg >= registers.size()))
            ak::panic("progress register out of range");
        auto const position = static_cast<std::int32_t>(state.position);
        // The mandatory passes of a counted loop may match empty.
        bool const mandatory = check.counter_reg && std::int64_t{registers[*check.counter_reg]} <= std::int64_t{check.min};
        // repeat_check raises the counter on entry to the body, so with min 2 the passes numbered
        // 1 and 2 are the mandatory ones, hence the comparison by less or equal.
        if (!mandatory && registers[check.reg] == position) {
            for (auto const reg : check.clear_captures)
                clear(state, reg);
            return failure;
        }
        write_register(state, check.reg, position);
        ++state.pc;
        return proceed;
    }

    template<typename Unit>
    Outcome push_modifiers(VmState<Unit>& state, PushModifiers const& push)
    {
        // The modifiers in force are saved before any is changed, and the log entry lets
        // backtracking drop that saved copy again.
        state.scratch->modifier_stack.push_back(state.modifiers);
        log_modifier_change(state, ModifierLogEntry{});
        // An option the instruction does not mention keeps its current value, so nested groups
        // inherit from the outer one.
        if (push.ignore_case)
            state.modifiers.ignore_case = *push.ignore_case;
        if (push.multiline)
            state.modifiers.multiline = *push.multiline;
        if (push.dot_all)
            state.modifiers.dot_all = *push.dot_all;
        ++state.pc;
        return proceed;
    }

    template<typename Unit>
    Outcome pop_modifiers(VmState<Unit>& state)
    {
        auto& stack = state.scratch->modifier_stack;
        // With nothing saved, the modifiers stay as they are and the instruction still succeeds.
        if (!stack.empty()) {
            // A copy, as a reference to the top would dangle after pop_back. The same values go
            // into the log, from which undoing can rebuild the stack.
            auto const popped = stack.back();
            stack.pop_back();
            log_modifier_change(state, ModifierLogEntry{popped.ignore_case, popped.multiline, popped.dot_all});
            state.modifiers = popped;
        }
        ++state.pc;
        return proceed;
    }

    template<typename Unit>
    Outcome string_property_match(VmState<Unit>& state, StringPropertyMatch const& match)
    {
        // The strings lie end to end, each as its length followed by that many code points. In 2,
        // x, y, 1, z the first begins at index 0 and the second at index 3.
        auto const& words = match.strings;
        for (std::size_t i = 0; i < words.size();) {
            auto const length = words[i];
            // A length that reaches past the end of the list ends the scan before any code point
            // is read from it.
            if (length > words.size() - i - 1)
                break;
            auto position = state.position;
            // A string of length 0 does not count as a match, so it is passed over.
            bool matched = length > 0;
            for (std::uint32_t k = 0; k < length && matched; ++k) {
                auto const character = read_character(state, position, state.backward);
                matched = character && character.code_point == words[i + 1 + k];
                if (matched)
                    position = moved(state, position, character.width);
            }
            if (matched) {
                // The first string in list order that matches is final: no choice is pushed, so
                // backtracking does not come back for a later one.
                state.position = position;
                ++state.pc;
                return proceed;
            }
            i += 1 + std::size_t{length};
        }
        // Reached when no string matched; the property is then tried as a set of single
        // characters.
        auto const character = read_character(state, state.position, state.backward);
        if (!character || !property_matches_unnegated(*match.property, character.code_point))
            return failure;
        state.position = moved(state, state.position, character.width);
        ++state.pc;
        return proceed;
    }

    // Takes as many characters as it can at once and records the whole loop in at most one entry,
    // instead of one choice for each character taken.
    template<typename Unit, typename Loop>
    Outcome greedy_loop(VmState<Unit>& state, Loop const& loop)
    {
        auto const start = state.position;
        auto position = start;
        std::uint64_t count = 0;
        // One unit a character, forward, a literal or a class without case
        // folding: a plain scan.
        bool scanned = false;
        // Decides whether adding 1 to the position steps over exactly one character. On 16-bit
        // input in unicode mode a pair would break that.
        bool const units_are_characters = sizeof(Unit) == 1 || !state.program->unicode;
        if (units_are_characters && !state.backward && !state.modifiers.ignore_case) {
            // The scan ends at the text's end or after max characters, whichever is nearer: from
            // 10 with max 5 in a text of 12 the limit is 12.
            auto const limit = loop.max ? std::min<std::uint64_t>(state.length, start + *loop.max) : state.length;
            if (auto const* literal = std::get_if<Char>(&loop.matcher.value)) {
                while (position < limit && state.input[position] == literal->value)
                    ++position;
                scanned = true;
            } else if (auto const* class_test = std::get_if<CharClass>(&loop.matcher.value)) {
                while (position < limit && char_ranges_contain(class_test->ranges, state.input[position]) != class_test->negated)
                    ++position;
                scanned = true;
            }
            // Still 0 if the matcher was of another kind, in which case the general loop below
            // starts from the beginning.
            count = position - start;
        }
        // The general form reads whole characters in either direction and applies the modifiers;
        // it is skipped after a plain scan, even one that took nothing.
        while (!scanned && (!loop.max || count < *loop.max)) {
            auto const character = read_character(state, position, state.backward);
            if (!character || !test_character(state, loop.matcher, character.code_point))
                break;
            position = moved(state, position, character.width);
            ++count;
        }
        // Nothing has been written to the state yet, so a loop that is too short simply fails.
        if (count < loop.min)
            return failure;
        // Exactly min characters leave nothing to give back, so no entry is needed. Otherwise the
        // entry spans start to end and holds min, the bound below which the loop may not shrink;
        // its position replaces the one push_entry filled in.
        if (count > loop.min) {
            auto& entry = push_entry(state, BacktrackEntry::Kind::GreedyLoopChoice);
            entry.pc = state.pc;
            entry.min = loop.min;
            entry.position = start;
            entry.end = position;
        }
        state.position = position;
        ++state.pc;
        return proceed;
    }

    // Takes only the required characters and goes on with the rest of the program; more are taken
    // only after a failure there.
    template<typename Unit, typename Loop>
    Outcome lazy_loop(VmState<Unit>& state, Loop const& loop)
    {
        auto position = state.position;
        for (std::uint32_t i = 0; i < loop.min; ++i) {
            auto const character = read_character(state, position, state.backward);
            if (!character || !char_matcher_matches(state, loop.matcher, character.code_point))
                return failure;
            position = moved(state, position, character.width);
        }
        // Must precede push_entry, which copies the position: the entry has to start from the end
        // of the required characters.
        state.position = position;
        auto& entry = push_entry(state, BacktrackEntry::Kind::LazyLoopChoice);
        entry.pc = state.pc;
        // The count taken so far and max are kept together, so that resuming the loop can tell
        // whether another character is allowed.
        entry.taken = loop.min;
        entry.max = loop.max;
        ++state.pc;
        return proceed;
    }

    bool at_line_terminator(std::uint32_t unit) { return is_line_terminator(unit); }

    // Runs one instruction. Each path that returns proceed has set pc, either to the next
    // instruction or to a target, because run_loop does not advance it.
    template<typename Unit, bool Specialised>
    Outcome execute(VmState<Unit>& state, Instruction const& instruction)
    {
        auto const position = state.position;
        switch (instruction.kind()) {
        case Instruction::Kind::Char:
            return consume(state, std::get<Char>(instruction.value));
        case Instruction::Kind::CharNoCase:
            return consume(state, std::get<CharNoCase>(instruction.value));
        case Instruction::Kind::AnyChar:
            return consume(state, std::get<AnyChar>(instruction.value));
        case Instruction::Kind::CharClass:
            return consume(state, std::get<CharClass>(instruction.value));
        case Instruction::Kind::BuiltinClass:
            return consume(state, std::get<BuiltinClass>(instruction.value));
        case Instruction::Kind::UnicodeProperty:
            return consume(state, std::get<UnicodeProperty>(instruction.value));
        case Instruction::Kind::Jump:
            state.pc = std::get<Jump>(instruction.value).target;
            return proceed;
        case Instruction::Kind::Split: {
            auto const& split = std::get<Split>(instruction.value);
            if constexpr (Specialised) {
                // When the preferred branch is bound to fail, going straight to the other saves a
                // choice that would be popped at once. The look-ahead compares units exactly, so
                // it cannot be used while case is ignored.
                if (!state.modifiers.ignore_case && preferred_branch_fails(state, split.prefer)) {
                    state.pc = split.other;
                    return proceed;
                }
            }
            // The choice records the position before the preferred branch consumes anything, so
            // the other branch starts from the same place.
            push_choice(state, split.other);
            state.pc = split.prefer;
            return proceed;
        }
        case Instruction::Kind::Save:
        case Instruction::Kind::ClearRegister: {
            run_register_write(state, instruction);
            ++state.pc;
            if constexpr (Specialised) {
                auto const& code = state.program->instructions;
                // The bound is tested first, as the row of writes may reach the end of the code.
                while (state.pc < code.size() && is_register_write(code[state.pc])) {
                    run_register_write(state, code[state.pc]);
                    ++state.pc;
                }
            }
            return proceed;
        }
        case Instruction::Kind::AssertStart: {
            bool const multiline = std::get<AssertStart>(instruction.value).multiline || state.modifiers.multiline;
            // Position 0 is tested first, which keeps the read of the unit before it within the
            // text.
            if (position == 0 || (multiline && at_line_terminator(state.input[position - 1]))) {
                ++state.pc;
                return proceed;
            }
            return failure;
        }
        case Instruction::Kind::AssertEnd: {
            bool const multiline = std::get<AssertEnd>(instruction.value).multiline || state.modifiers.multiline;
            // Likewise the end is tested before the unit at the position is read.
            if (position == state.length || (multiline && at_line_terminator(state.input[position]))) {
                ++state.pc;
                return proceed;
            }
            return failure;
        }
        case Instruction::Kind::AssertWordBoundary:
        case Instruction::Kind::AssertNonWordBoundary: {
            auto const flags = run_flags(state);
            // Outside the text counts as no word character, so in "ab" positions 0 and 2 are
            // boundaries and position 1 is not.
            bool const before = position > 0 && is_word_character(state.input[position - 1], flags);
            bool const after = position < state.length && is_word_character(state.input[position], flags);
            bool const wanted = instruction.kind() == Instruction::Kind::AssertWordBoundary;
            if ((before != after) != wanted)
                return failure;
            ++state.pc;
            return proceed;
        }
        // Both end the run they are met in; for LookEnd that is the nested run, and run_lookaround
        // decides what the success means.
        case Instruction::Kind::Match:
        case Instruction::Kind::LookEnd:
            return Outcome{Flow::Return, VmStatus::Matched};
        case Instruction::Kind::Fail:
            return failure;
        case Instruction::Kind::Backref:
            return backreference(state, std::get<Backref>(instruction.value).group);
        case Instruction::Kind::BackrefNamed:
            return named_backreference(state, std::get<BackrefNamed>(instruction.value).name);
        case Instruction::Kind::RepeatStart: {
            auto const reg = std::get<RepeatStart>(instruction.value).counter_reg;
            if (reg < state.scratch->registers.size())
                write_register(state, reg, 0);
            ++state.pc;
            return proceed;
        }
        case Instruction::Kind::RepeatCheck:
            return repeat_check(state, std::get<RepeatCheck>(instruction.value));
        case Instruction::Kind::LookStart: {
            auto const& look = std::get<LookStart>(instruction.value);
            // Three results are possible: a target at which to go on, NoMatch, which backtracks
            // like any failed test, or a step limit or interrupt, which must end the run without
            // trying alternatives.
            auto const outcome = run_lookaround(state, look.positive, look.forward, look.end);
            if (outcome.continue_at) {
                state.pc = *outcome.continue_at;
                return proceed;
            }
            if (outcome.status == VmStatus::NoMatch)
                return failure;
            return Outcome{Flow::Return, outcome.status};
        }
        case Instruction::Kind::PushModifiers:
            return push_modifiers(state, std::get<PushModifiers>(instruction.value));
        case Instruction::Kind::PopModifiers:
            return pop_modifiers(state);
        case Instruction::Kind::Nop:
            ++state.pc;
            return proceed;
        case Instruction::Kind::StringPropertyMatch:
            return string_property_match(state, std::get<StringPropertyMatch>(instruction.value));
        case Instruction::Kind::ProgressCheck:
            return progress_check(state, std::get<ProgressCheck>(instruction.value));
        case Instruction::Kind::GreedyLoop:
            return greedy_loop(state, std::get<GreedyLoop>(instruction.value));
        case Instruction::Kind::LazyLoop:
            return lazy_loop(state, std::get<LazyLoop>(instruction.value));
        }
        return failure;
    }

    template<typename Unit, bool Specialised>
    VmStatus run_loop(VmState<Unit>& state)
    {
        auto const& code = state.program->instructions;
        for (;;) {
            // The threshold is the nearer of the step limit and the next interrupt poll, so an
            // ordinary step costs one comparison. The counter lives in the state, so steps of
            // nested lookarounds count as well.
            if (++state.steps >= state.threshold) {
                // Tested before the poll, so a spent budget is reported even if an interrupt is
                // pending.
                if (state.steps >= state.step_limit)
                    return VmStatus::StepLimit;
                if (interrupt_requested())
                    return VmStatus::Interrupted;
                // The threshold is rebuilt after each poll, or every later step would poll again.
                state.next_poll = state.steps + INTERRUPT_POLL_INTERVAL;
                state.threshold = std::min(state.step_limit, state.next_poll);
            }
            // Stays true when pc lies past the last instruction, so running off the end of the
            // code is a failure and not a match.
            bool failed = true;
            if (state.pc < code.size()) {
                auto const outcome = execute<Unit, Specialised>(state, code[state.pc]);
                if (outcome.flow == Flow::Return)
                    return outcome.status;
                failed = outcome.flow == Flow::Fail;
            }
            // A successful backtrack has put the state back at an alternative and the loop
            // continues there; otherwise the attempt is over.
            if (failed && !backtrack(state))
                return VmStatus::NoMatch;
        }
    }

}

template<typename Unit>
VmStatus run(VmState<Unit>& state)
{
    // An attempt past the end of the text reads nothing there.
    if (state.position > state.length)
        return VmStatus::NoMatch;
    // The specialised loop's look-ahead moves one unit forward for each character, which holds
    // only outside unicode mode and when not running backward.
    if (!state.program->unicode && !state.backward && !state.general_loop_only)
        return run_loop<Unit, true>(state);
    return run_loop<Unit, false>(state);
}

template<typename Unit>
LookaroundOutcome run_lookaround(VmState<Unit>& state, bool positive, bool forward, std::uint32_t end)
{
    // Each lookaround nests a run on this thread's stack: when it is nearly
    // spent the attempt gives up as if its budget were.
    if (state.stack_guard.is_nearly_exhausted())
        return {std::nullopt, VmStatus::StepLimit};
    auto& scratch = *state.scratch;
    auto const position = state.position;
    // The sizes serve as marks: everything added above them belongs to the nested run and can be
    // cut off or undone.
    auto const backtrack_length = scratch.backtrack_stack.size();
    auto const capture_log_length = scratch.capture_log.size();
    auto const modifier_log_length = scratch.modifier_log.size();
    auto const modifiers = state.modifiers;
    auto const floor = state.backtrack_floor;
    auto const backward = state.backward;

    // Backtracking inside the lookaround stops at this mark, so a failing body cannot resume a
    // choice made before it.
    state.backtrack_floor = backtrack_length;
    // Enters the body, which begins right after LookStart.
    ++state.pc;
    state.backward = !forward;
    ++state.lookaround_depth;
    auto const status = run(state);
    --state.lookaround_depth;
    // The outer floor and direction are put back whatever the result, and so is the position,
    // because a lookaround consumes no text.
    state.backtrack_floor = floor;
    state.backward = backward;
    state.position = position;
    // Drops the choices the body left behind, so a later failure cannot re-enter the lookaround
    // for a different way to match.
    scratch.backtrack_stack.resize(backtrack_length);

    // These end the whole attempt, so registers and modifiers are not rolled back.
    if (status == VmStatus::StepLimit || status == VmStatus::Interrupted)
        return {std::nullopt, status};
    bool const matched = status == VmStatus::Matched;
    // Captures set in a successful positive lookaround stay. Their log records stay too, so
    // backtracking to an earlier choice can still undo them.
    if (positive && matched)
        return {end, VmStatus::Matched};
    // A failed body, or a matched one in a negative lookaround, must leave no captures or modifier
    // changes behind.
    undo_captures(state, capture_log_length);
    undo_modifiers(state, modifier_log_length);
    state.modifiers = modifiers;
    // A negative lookaround succeeds because its body did not match, and goes on at end like a
    // successful positive one.
    if (!positive && !matched)
        return {end, VmStatus::Matched};
    return {std::nullopt, VmStatus::NoMatch};
}

// Both functions are templates defined in this source file, so the two unit types are instantiated
// here for callers elsewhere.
template VmStatus run(VmState<std::uint8_t>&);
template VmStatus run(VmState<std::uint16_t>&);
template LookaroundOutcome run_lookaround(VmState<std::uint8_t>&, bool, bool, std::uint32_t);
template LookaroundOutcome run_lookaround(VmState<std::uint16_t>&, bool, bool, std::uint32_t);

}
