/*
 * Pops entries off the scratch stack until one of them can be resumed, and leaves the state's
 * position, program counter, captures and modifiers ready for the matcher to go on. A plain choice
 * is restored as it was stored. A greedy entry asks next_greedy_end for a shorter run, and a lazy
 * entry tries to take one more character; both then continue at the instruction after the loop. A
 * loop with more to offer pushes itself again before going on, so it holds one stack slot however
 * many characters it covers. An entry with nothing left is dropped and the next older one is
 * tried.
 */
#include <VavIvizu/vm/machine.h>
#include <limits>

// Resuming the newest pending alternative. A greedy single-character loop
// keeps one entry for all its characters and gives them back one end
// position at a time, skipping ends at which what follows is bound to fail.

namespace regex::vm {

using namespace bytecode;

namespace {

    using parser::is_high_surrogate;
    using parser::is_low_surrogate;

    // Only 16-bit text under a unicode program treats a surrogate pair as one character; elsewhere
    // each unit is a character and position arithmetic is enough.
    template<typename Unit>
    bool reads_pairs(VmState<Unit> const& state)
    {
        return sizeof(Unit) == 2 && state.program->unicode;
    }

    // One character towards the start of a loop that consumed towards
    // `backward`: forward loops give back on their right, backward loops on
    // their left.
    template<typename Unit>
    std::optional<std::uint64_t> step_back(VmState<Unit> const& state, std::uint64_t end, bool backward)
    {
        auto const* input = state.input;
        if (!backward) {
            if (end == 0)
                return std::nullopt;
            // A pair is given back whole, so that the new end does not split it: with a high
            // surrogate at 3 and its low surrogate at 4, end 5 becomes 3, not 4.
            if (reads_pairs(state) && end >= 2 && is_low_surrogate(input[end - 1]) && is_high_surrogate(input[end - 2]))
                return end - 2;
            return end - 1;
        }
        // A backward loop gives back towards the end of the input, so here the length is the edge,
        // as 0 is for a forward loop.
        if (end >= state.length)
            return std::nullopt;
        if (reads_pairs(state) && end + 1 < state.length && is_high_surrogate(input[end]) && is_low_surrogate(input[end + 1]))
            return end + 2;
        return end + 1;
    }

    // The loop's start moved by min characters in its direction, within the
    // input.
    template<typename Unit>
    std::uint64_t minimum_end(VmState<Unit> const& state, BacktrackEntry const& entry)
    {
        auto const start = entry.position;
        bool const backward = entry.backward != 0;
        // One unit per character, so the minimum is plain arithmetic clamped to the input: start
        // 10 with min 3 gives 13 forwards and 7 backwards, and 12 forwards if the text is 12 long.
        // The comparison before the subtraction keeps the unsigned value from wrapping below 0.
        if (!reads_pairs(state))
            return backward ? (start > entry.min ? start - entry.min : 0) : std::min<std::uint64_t>(start + entry.min, state.length);
        auto end = start;
        // Characters may be one or two units wide here, so the distance is found by reading them
        // again from the loop's start.
        for (std::uint32_t i = 0; i < entry.min; ++i) {
            auto const character = read_character(state, end, backward);
            if (!character)
                break;
            end = backward ? end - character.width : end + character.width;
        }
        return end;
    }

    // The minimums of the loops right after this one that repeat the same
    // test: their characters must be left to them.
    std::uint64_t following_minimum(Program const& program, std::uint32_t pc, CharMatcher const& matcher)
    {
        std::uint64_t sum = 0;
        bool any_non_zero = false;
        // The walk ends at the first instruction that is not a loop with an equal matcher. Two
        // such loops with minimums 2 and 1 give 3.
        for (auto i = std::uint64_t{pc} + 1; i < program.instructions.size(); ++i) {
            auto const& instruction = program.instructions[i];
            std::uint32_t min = 0;
            if (auto const* greedy = std::get_if<GreedyLoop>(&instruction.value); greedy && greedy->matcher == matcher)
                min = greedy->min;
            else if (auto const* lazy = std::get_if<LazyLoop>(&instruction.value); lazy && lazy->matcher == matcher)
                min = lazy->min;
            else
                break;
            sum += min;
            any_non_zero |= min != 0;
            // A sum beyond 32 bits counts as no minimum at all, which turns the shortcut off and
            // leaves the caller its other ways of finding an end.
            if (sum > std::numeric_limits<std::uint32_t>::max())
                return 0;
        }
        return any_non_zero ? sum : 0;
    }

    // Finds the next shorter end for a greedy loop, or nullopt when none is left. It tries three
    // ways in order: leave room for following loops with the same test, jump to the literal
    // character that comes next, or give back one character.
    template<typename Unit>
    std::optional<std::uint64_t> next_greedy_end(VmState<Unit> const& state, BacktrackEntry const& entry, CharMatcher const& matcher)
    {
        bool const backward = entry.backward != 0;
        auto const end = entry.end;
        auto const minimum = minimum_end(state, entry);
        auto const past_minimum = [&](std::uint64_t candidate) { return backward ? candidate > minimum : candidate < minimum; };
        auto const& code = state.program->instructions;

        std::optional<std::uint64_t> candidate;
        if (auto const needed = following_minimum(*state.program, entry.pc, matcher); needed > 0) {
            std::uint64_t passing = 0;
            // Counts how many characters after the current end already pass the test, up to the
            // number needed; those need not be given back.
            for (auto position = end; passing < needed; ++passing) {
                auto const character = read_character(state, position, backward);
                if (!character || !char_matcher_matches(state, matcher, character.code_point))
                    break;
                position = backward ? position - character.width : position + character.width;
            }
            if (passing < needed) {
                auto position = end;
                // Gives back just the shortfall in one go. With 3 needed and none passing after
                // end 10, the candidate is 7; with 1 passing it is 8 (for characters of one unit).
                // Ends in between would leave the following loops short.
                for (auto i = passing; i < needed; ++i) {
                    auto const previous = step_back(state, position, backward);
                    if (!previous)
                        return std::nullopt;
                    position = *previous;
                }
                candidate = position;
            }
        }
        // Register writes between the loop and the character neither consume
        // nor fail.
        auto next_pc = std::uint64_t{entry.pc} + 1;
        while (next_pc < code.size() && code[next_pc].kind() == Instruction::Kind::Save)
            ++next_pc;
        // Skipped when case is ignored, because the units are compared as they stand and a case
        // variant of the character would be missed.
        if (!candidate && next_pc < code.size() && !entry.modifiers.ignore_case) {
            if (auto const* next = std::get_if<Char>(&code[next_pc].value)) {
                // The nearest end at which that character stands next.
                std::uint32_t units[2] = {next->value, 0};
                std::uint32_t unit_count = 1;
                // A character above U+FFFF takes two units in 16-bit text. In 8-bit text it stays
                // one value that no byte equals, so the search finds no end.
                if (next->value > 0xFFFF && sizeof(Unit) == 2) {
                    units[0] = parser::high_surrogate_of(next->value);
                    units[1] = parser::low_surrogate_of(next->value);
                    unit_count = 2;
                }
                auto const starts_at = [&](std::uint64_t p) {
                    if (p + unit_count > state.length)
                        return false;
                    for (std::uint32_t k = 0; k < unit_count; ++k) {
                        if (state.input[p + k] != units[k])
                            return false;
                    }
                    return true;
                };
                if (!backward) {
                    // Decrementing before the test leaves out the current end, which has already
                    // been tried, and includes the minimum: end 9 with minimum 4 tries 8 down to
                    // 4.
                    for (auto p = end; p > minimum;) {
                        --p;
                        if (starts_at(p))
                            return p;
                    }
                } else {
                    for (auto p = end + 1; p <= minimum; ++p) {
                        // Going backwards the next character lies to the left of the end, so it
                        // starts unit_count units before p. The first check keeps p - unit_count
                        // from wrapping.
                        if (p >= unit_count && starts_at(p - unit_count))
                            return p;
                    }
                }
                // No allowed end has the needed character beside it, so the whole loop entry is
                // given up instead of stepping through ends that must fail.
                return std::nullopt;
            }
        }
        if (!candidate)
            candidate = step_back(state, end, backward);
        // The candidates from the shortfall and from the single step have not been held against
        // the minimum yet; with minimum 4, a candidate of 3 ends the loop's choices.
        if (!candidate || past_minimum(*candidate))
            return std::nullopt;
        return candidate;
    }

}

// Returns true with the state ready to run on, or false once the stack is down to backtrack_floor.
// Entries below the floor are left untouched.
template<typename Unit>
bool backtrack(VmState<Unit>& state)
{
    auto& stack = state.scratch->backtrack_stack;
    auto const& code = state.program->instructions;
    while (stack.size() > state.backtrack_floor) {
        // The entry is copied, not referenced, because it is popped at once and the loop cases
        // push onto the same stack while still reading it.
        auto const entry = stack.back();
        stack.pop_back();
        undo_captures(state, entry.capture_log_length);
        switch (entry.kind) {
        case BacktrackEntry::Kind::Choice:
            state.pc = entry.pc;
            state.position = entry.position;
            // The register is written back only if the entry names one and its value has changed
            // since.
            if (entry.reg != no_register && entry.reg < state.scratch->registers.size() && state.scratch->registers[entry.reg] != entry.value)
                write_register(state, entry.reg, entry.value);
            state.modifiers = entry.modifiers;
            undo_modifiers(state, entry.modifier_log_length);
            return true;
        case BacktrackEntry::Kind::GreedyLoopChoice: {
            // Modifiers are restored before the next end is sought, since the matcher is tested
            // against this state.
            undo_modifiers(state, entry.modifier_log_length);
            state.modifiers = entry.modifiers;
            auto const& loop = code.at(entry.pc);
            auto const* greedy = std::get_if<GreedyLoop>(&loop.value);
            if (!greedy)
                ak::panic("a greedy loop choice that names no greedy loop");
            auto const next_end = next_greedy_end(state, entry, greedy->matcher);
            if (!next_end)
                continue;
            // At the minimum there is nothing more to give back, so the last end is resumed
            // without a new entry. Otherwise the entry returns with the shorter end and with log
            // lengths taken after the rollback above.
            if (*next_end != minimum_end(state, entry)) {
                auto& again = stack.emplace_back(entry);
                again.end = *next_end;
                again.capture_log_length = state.scratch->capture_log.size();
                again.modifier_log_length = state.scratch->modifier_log.size();
            }
            state.position = *next_end;
            state.pc = entry.pc + 1;
            return true;
        }
        case BacktrackEntry::Kind::LazyLoopChoice: {
            undo_modifiers(state, entry.modifier_log_length);
            state.modifiers = entry.modifiers;
            // An absent max means no limit. With max 3 and 2 taken, a third character is tried and
            // the new entry holds 3; when that one is popped, it is dropped here.
            if (entry.max && entry.taken >= *entry.max)
                continue;
            auto const* lazy = entry.pc < code.size() ? std::get_if<LazyLoop>(&code[entry.pc].value) : nullptr;
            if (!lazy)
                ak::panic("a lazy loop choice that names no lazy loop");
            auto const character = read_character(state, entry.position, state.backward);
            if (!character || !char_matcher_matches(state, lazy->matcher, character.code_point))
                continue;
            // The position moves before push_entry, because the new entry's position is not set
            // below and has to come from the state. The next resume reads on from there.
            state.position = moved(state, entry.position, character.width);
            auto& again = push_entry(state, BacktrackEntry::Kind::LazyLoopChoice);
            again.pc = entry.pc;
            again.taken = entry.taken + 1;
            again.max = entry.max;
            state.pc = entry.pc + 1;
            return true;
        }
        }
    }
    return false;
}

// The template body lives in this source file, so both unit widths are instantiated here for
// callers elsewhere to link against.
template bool backtrack(VmState<std::uint8_t>&);
template bool backtrack(VmState<std::uint16_t>&);

}
